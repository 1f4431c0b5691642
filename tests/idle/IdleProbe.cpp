// A small VST3 host that measures what one idle plug-in instance costs: it
// loads a bundle through JUCE's VST3 hosting, plays silence through it at the
// pace of a real audio device (no notes), optionally opens its editor and
// clicks in it, then reads the CPU time and the wake-ups of every thread of
// its own process over a measured stretch and prints them as JSON.
//
// tools/idle-cost.py runs it for Kelmora and for the do-nothing reference
// plug-in built beside it, and puts the two side by side; see that script
// for the usual use. Options:
//   --plugin PATH        the .vst3 bundle (required)
//   --editor             open the editor in a window on the display
//   --size WxH           ask the editor for this size (through the plug-in's own size check)
//   --design-width W     clicks are given for an editor W wide; they are scaled to its real width
//   --click X,Y[,right]  click at X,Y of the editor after it opened (repeatable, in order)
//   --sample FILE        Kelmora: restore a state that names this sample before measuring
//   --settle S           seconds to wait before measuring (default 5)
//   --seconds S          seconds measured (default 20)
//   --rate HZ, --block N the audio pace (default 48000 Hz, 512 frames)
//   --no-audio           prepare the plug-in but process nothing (a host whose transport
//                        and device are stopped: nothing the audio moves changes)
//
// Lines on standard output: "measure-start" and "measure-end" around the
// measured stretch (the script measures the display server in between), then
// one line of JSON.

#include "host/HostStateBytes.h"
#include "host/HostX11.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>
#include <unistd.h>

namespace
{
struct Options
{
    juce::String plugin;
    bool editor = false;
    int width = 0, height = 0;
    int designWidth = 0;
    struct Click { int x, y; bool right; };
    std::vector<Click> clicks;
    juce::String sample;
    double settle = 5.0, seconds = 20.0, rate = 48000.0;
    int block = 512;
    bool audio = true;
};

bool parse (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        auto next = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };

        if (a == "--plugin")            o.plugin = next();
        else if (a == "--editor")       o.editor = true;
        else if (a == "--no-audio")     o.audio = false;
        else if (a == "--sample")       o.sample = next();
        else if (a == "--settle")       o.settle = next().getDoubleValue();
        else if (a == "--seconds")      o.seconds = next().getDoubleValue();
        else if (a == "--rate")         o.rate = next().getDoubleValue();
        else if (a == "--block")        o.block = next().getIntValue();
        else if (a == "--design-width") o.designWidth = next().getIntValue();
        else if (a == "--size")
        {
            const auto v = juce::StringArray::fromTokens (next(), "x", "");
            o.width = v[0].getIntValue();
            o.height = v[1].getIntValue();
        }
        else if (a == "--click")
        {
            const auto v = juce::StringArray::fromTokens (next(), ",", "");
            o.clicks.push_back ({ v[0].getIntValue(), v[1].getIntValue(), v[2].trim() == "right" });
        }
        else
        {
            std::cerr << "unknown option " << a << "\n";
            return false;
        }
    }
    return o.plugin.isNotEmpty() && o.seconds > 0.0 && o.block > 0 && o.rate > 0.0;
}

//==============================================================================
// Per-thread counters of this process, from /proc.
struct ThreadCounters
{
    juce::String name;
    double cpuSeconds = 0.0;      // time on a CPU (schedstat, nanoseconds)
    long long voluntary = 0;      // went to sleep and was woken again
    long long involuntary = 0;    // preempted
};

std::map<int, ThreadCounters> readThreads()
{
    std::map<int, ThreadCounters> threads;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        ThreadCounters t;
        // The main thread is the host's message thread; unnamed threads of a
        // plug-in carry the process's name, so that one is told apart.
        const bool main = folder.getFileName().getIntValue() == (int) ::getpid();
        t.name = main ? juce::String ("message thread") : folder.getChildFile ("comm").loadFileAsString().trim();
        t.cpuSeconds = juce::StringArray::fromTokens (folder.getChildFile ("schedstat").loadFileAsString(), " ", "")[0]
                           .getLargeIntValue() * 1.0e-9;
        for (const auto& line : juce::StringArray::fromLines (folder.getChildFile ("status").loadFileAsString()))
        {
            if (line.startsWith ("voluntary_ctxt_switches:"))
                t.voluntary = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
            else if (line.startsWith ("nonvoluntary_ctxt_switches:"))
                t.involuntary = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        }
        threads[folder.getFileName().getIntValue()] = t;
    }
    return threads;
}

//==============================================================================
// The host's audio device: one thread that asks for a block of silence, no
// notes, at the pace the rate and block size give.
class AudioPace
{
public:
    AudioPace (juce::AudioPluginInstance& p, double rate, int block)
        : plugin (p), buffer (2, block),
          period (std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (block / rate)))
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioPace()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        juce::Thread::setCurrentThreadName ("probe audio");
        auto next = std::chrono::steady_clock::now();
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            midi.clear();
            plugin.processBlock (buffer, midi);
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioPluginInstance& plugin;
    juce::AudioBuffer<float> buffer;
    const std::chrono::steady_clock::duration period;
    std::atomic<bool> stop { false };
    std::thread thread;
};

// Clicks through the display's test extension, as a user's mouse would.
bool clickAt (juce::Point<int> screen, bool right)
{
    static void* xtst = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    static void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (xtst == nullptr || x11 == nullptr)
        return false;

    using OpenDisplay = void* (*) (const char*);
    using Motion = int (*) (void*, int, int, int, unsigned long);
    using Button = int (*) (void*, unsigned int, int, unsigned long);
    using Flush = int (*) (void*);
    static auto* display = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay")) (nullptr);
    auto motion = reinterpret_cast<Motion> (dlsym (xtst, "XTestFakeMotionEvent"));
    auto button = reinterpret_cast<Button> (dlsym (xtst, "XTestFakeButtonEvent"));
    auto flush = reinterpret_cast<Flush> (dlsym (x11, "XFlush"));
    if (display == nullptr || motion == nullptr || button == nullptr || flush == nullptr)
        return false;

    motion (display, -1, screen.x, screen.y, 0);
    flush (display);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    button (display, right ? 3u : 1u, 1, 0);
    flush (display);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    button (display, right ? 3u : 1u, 0, 0);
    flush (display);
    return true;
}

// Kelmora's state with its sample named by path: the restore loads it.
void restoreWithSample (juce::AudioPluginInstance& plugin, const juce::File& sample)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto bytes = componentBytes (hostState);
    auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    if (! tree.isValid())
        return;
    tree.setProperty ("samplePath", sample.getFullPathName(), nullptr);
    while (tree.getChildWithName ("ASSETS").isValid())
        tree.removeChild (tree.getChildWithName ("ASSETS"), nullptr);
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    const auto state = withComponentBytes (hostState, stream.getMemoryBlock());
    plugin.setStateInformation (state.getData(), (int) state.getSize());
}

void pump (double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

juce::var report (const std::map<int, ThreadCounters>& before, const std::map<int, ThreadCounters>& after, double seconds)
{
    juce::Array<juce::var> threads;
    double cpu = 0.0, wakeups = 0.0;
    for (const auto& [tid, end] : after)
    {
        const auto found = before.find (tid);
        const ThreadCounters start = found != before.end() ? found->second : ThreadCounters {};
        auto* t = new juce::DynamicObject();
        t->setProperty ("tid", tid);
        t->setProperty ("name", end.name);
        t->setProperty ("cpu_percent", 100.0 * (end.cpuSeconds - start.cpuSeconds) / seconds);
        t->setProperty ("wakeups_per_s", (double) (end.voluntary - start.voluntary) / seconds);
        t->setProperty ("preempted_per_s", (double) (end.involuntary - start.involuntary) / seconds);
        t->setProperty ("new", found == before.end());
        cpu += 100.0 * (end.cpuSeconds - start.cpuSeconds) / seconds;
        wakeups += (double) (end.voluntary - start.voluntary) / seconds;
        threads.add (juce::var (t));
    }
    auto* r = new juce::DynamicObject();
    r->setProperty ("threads", threads);
    r->setProperty ("thread_count", (int) after.size());
    r->setProperty ("ended_threads", (int) std::count_if (before.begin(), before.end(), [&] (const auto& b) { return after.count (b.first) == 0; }));
    r->setProperty ("cpu_percent", cpu);
    r->setProperty ("wakeups_per_s", wakeups);
    return juce::var (r);
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::cerr << "usage: KelmoraIdleProbe --plugin BUNDLE [--editor] [--size WxH] [--design-width W]"
                     " [--click X,Y[,right]]... [--sample FILE] [--settle S] [--seconds S] [--rate HZ] [--block N] [--no-audio]\n";
        return 2;
    }

    nameWindowManagerAtoms();
    ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI juce;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, options.plugin);
    if (found.isEmpty())
    {
        std::cerr << "no plug-in in " << options.plugin << "\n";
        return 1;
    }

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], options.rate, options.block, error);
    if (plugin == nullptr)
    {
        std::cerr << "could not load " << options.plugin << ": " << error << "\n";
        return 1;
    }

    plugin->enableAllBuses();
    plugin->setPlayConfigDetails (0, 2, options.rate, options.block);
    plugin->prepareToPlay (options.rate, options.block);
    if (options.sample.isNotEmpty())
        restoreWithSample (*plugin, juce::File (options.sample));

    juce::Rectangle<int> editorSize;
    {
        std::unique_ptr<AudioPace> pace;
        if (options.audio)
            pace = std::make_unique<AudioPace> (*plugin, options.rate, options.block);

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::unique_ptr<juce::DocumentWindow> window;
        if (options.editor)
        {
            editor.reset (plugin->createEditorIfNeeded());
            if (editor == nullptr)
            {
                std::cerr << "the plug-in made no editor\n";
                return 1;
            }
            window = std::make_unique<juce::DocumentWindow> ("idle probe", juce::Colours::black, 0);
            window->setTitleBarHeight (0);
            window->setContentNonOwned (editor.get(), true);
            window->setTopLeftPosition (0, 0);
            window->setVisible (true);
            pump (1.0);
            if (options.width > 0 && options.height > 0)
            {
                editor->setSize (options.width, options.height);
                pump (0.5);
            }
            editorSize = editor->getBounds();

            const double scale = options.designWidth > 0 ? editor->getWidth() / (double) options.designWidth : 1.0;
            for (const auto& click : options.clicks)
            {
                const auto at = editor->getScreenPosition()
                                + juce::Point<int> (juce::roundToInt (click.x * scale), juce::roundToInt (click.y * scale));
                if (! clickAt (at, click.right))
                    std::cerr << "could not click: no XTest on this display\n";
                pump (0.4);
            }
        }

        pump (options.settle);

        const auto before = readThreads();
        std::cout << "measure-start" << std::endl;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        pump (options.seconds);
        const double measured = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
        const auto after = readThreads();
        std::cout << "measure-end" << std::endl;

        auto result = report (before, after, measured);
        auto* object = result.getDynamicObject();
        object->setProperty ("plugin", plugin->getName());
        object->setProperty ("editor", options.editor);
        object->setProperty ("editor_width", editorSize.getWidth());
        object->setProperty ("editor_height", editorSize.getHeight());
        object->setProperty ("seconds", measured);
        std::cout << juce::JSON::toString (result, true) << std::endl;

        if (window != nullptr)
            window->clearContentComponent();
        editor.reset();
        window.reset();
    }

    plugin->releaseResources();
    plugin.reset();
    return 0;
}

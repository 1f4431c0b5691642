// The do-nothing instrument the idle measurement compares Kelmora with: built
// by the same framework the same way, with an empty processor and an editor
// that has a 20 Hz timer doing nothing. What the framework itself costs while
// idle (its message-thread polling, the host's own threads) then shows in both
// and cancels.

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
class ReferenceEditor final : public juce::AudioProcessorEditor,
                              private juce::Timer
{
public:
    explicit ReferenceEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
    {
        setResizable (true, false);
        setResizeLimits (400, 300, 3200, 2400);
        setSize (1280, 940);
        startTimerHz (20);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff04060e)); }

private:
    void timerCallback() override {}
};

class ReferenceProcessor final : public juce::AudioProcessor
{
public:
    ReferenceProcessor()
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)) {}

    const juce::String getName() const override { return "Kelmora Idle Reference"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        buffer.clear();
        midi.clear();
    }
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override { return new ReferenceEditor (*this); }
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ReferenceProcessor();
}

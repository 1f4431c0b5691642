#pragma once

// What the framework and the code write to the log while a test runs, from
// any thread (a thread stopped by force, for one, is reported there).

#include <juce_core/juce_core.h>

#include <mutex>

namespace KelmoraTest
{

/** Takes the log's messages for its lifetime and gives the log back after. */
class LogCapture final : public juce::Logger
{
public:
    LogCapture() : previous (juce::Logger::getCurrentLogger())
    {
        juce::Logger::setCurrentLogger (this);
    }

    ~LogCapture() override
    {
        juce::Logger::setCurrentLogger (previous);
    }

    juce::String text() const
    {
        const std::scoped_lock lock (mutex);
        return captured;
    }

    /** Whether the framework reported a thread killed because it did not end in time. */
    bool sawThreadKilled() const { return text().contains ("killing thread by force"); }

private:
    void logMessage (const juce::String& message) override
    {
        const std::scoped_lock lock (mutex);
        captured << message << "\n";
    }

    juce::Logger* previous;
    mutable std::mutex mutex;
    juce::String captured;

    JUCE_DECLARE_NON_COPYABLE (LogCapture)
};

} // namespace KelmoraTest

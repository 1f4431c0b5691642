#pragma once

#include "core/NameBytes.h"
#include "ui/FileDialog.h"
#include "ui/controls/ControlPageHost.h"
#include "ui/controls/PageLife.h"
#include "ui/controls/ParameterControls.h"
#include "ui/controls/QuickMod.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Kelmora
{
/** The REVERB page: the reverb's parameters for the algorithmic or the
    convolution engine, and the place to pick the convolution's impulse
    response: from the factory list, from a file chooser ("LOAD USER IR"),
    or by dropping one audio file on the page. Loading, measuring and
    clearing are the instrument's; the page calls them, shows what is loaded
    and, while it shows, follows the engine choice on a 10 Hz tick. */
class ReverbTab : public juce::Component,
                  public juce::FileDragAndDropTarget
{
public:
    /** One factory impulse response as the list shows it. */
    struct FactoryEntry
    {
        juce::String contentId, title, category;
    };

    /** What the page needs of the instrument's impulse-response document.
        Every function may be empty: an empty action does nothing and an
        empty getter gives an empty value. */
    struct ImpulseResponses
    {
        std::function<std::vector<FactoryEntry>()> factoryList;          ///< in registry order
        std::function<bool (const juce::String& contentId)> loadFactory;
        std::function<bool (const NameBytes::Named&)> loadFile;           ///< a user file, no stored reference; or its refusal
        std::function<void()> clear;
        std::function<juce::File()> loadedFile;                           ///< empty when none
        std::function<juce::String()> currentName;                        ///< title, file name, or "No IR loaded"
        std::function<juce::String()> currentContentId;                   ///< empty for a user file or none
        std::function<juce::File()> userFolder;                           ///< where LOAD USER IR starts
        std::function<int()> activeLength;                                ///< samples the convolution uses; 0 none yet
        std::function<bool()> hasResponse;                                ///< the convolution holds one
    };

    ReverbTab (juce::AudioProcessorValueTreeState& state, const ControlPageHost& host, ImpulseResponses impulseResponses);
    ~ReverbTab() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows the controls of the engine in use, then lays out. */
    void updateVisibility();
    /** Makes the list show what is loaded. */
    void selectCurrentImpulseResponse();
    /** The status line's text for what is loaded now. */
    juce::String statusText() const;
    void openImpulseResponseChooser();

    /** Where the file dialog's answer goes: a chosen file that exists, or
        the reason a chosen one is refused; nothing when the page is gone or
        the dialog was cancelled. */
    static void impulseResponseChosen (juce::Component::SafePointer<ReverbTab> page, const std::optional<NameBytes::Named>& answer);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    ParameterToggle enabledSwitch;
    LabeledCombo engineList;
    LabeledCombo modelList;
    LabeledSlider sizeKnob;
    LabeledSlider dampingKnob;
    LabeledSlider widthKnob;
    LabeledSlider mixKnob;
    ParameterToggle trimSwitch;
    ParameterToggle matchSwitch;
    ParameterToggle cpuSaverSwitch;
    LabeledSlider levelKnob;
    ModulationQuickButton sizeMod;
    ModulationQuickButton dampingMod;
    ModulationQuickButton widthMod;
    ModulationQuickButton mixMod;
    ModulationQuickButton levelMod;
    juce::Label heading;
    juce::ComboBox impulseList;
    juce::TextButton loadButton { "LOAD USER IR" };
    juce::TextButton clearButton { "CLEAR IR" };
    juce::Label status;

    /** LOAD USER IR's file dialog. */
    FileDialog& getFileDialog() noexcept { return fileDialog; }

private:
    void poll();
    void populateImpulseResponses();
    void impulseResponsePicked();
    void selectConvolution();
    void loadUserFile (const NameBytes::Named& named);

    ImpulseResponses responses;
    std::vector<FactoryEntry> factory;
    const std::atomic<float>* engineValue = nullptr;
    const std::atomic<float>* cpuSaverValue = nullptr;
    int shownConvolution = -1;
    FileDialog fileDialog;

    PageLife life { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbTab)
};
} // namespace Kelmora

/*
 * Shows the reverb page, with one set of controls for the algorithmic engine and another for
 * convolution, and passes impulse-response requests to the callbacks in responses. Picking a
 * factory entry, choosing a file or dropping one first switches the engine to convolution and then
 * asks for the load. The results are not returned to the page: poll reads the engine parameter and
 * the callbacks again and updates visibility, the list and the status line. updateVisibility
 * decides which set is shown, and resized lays the page out from that, so a change of engine must
 * go through both.
 */
#include "ui/controls/ReverbTab.h"

#include "core/NameBytes.h"
#include "core/ParamIDs.h"
#include "core/ParameterTable.h"
#include "ui/KelmTheme.h"
#include "ui/controls/ControlTabs.h"
#include "ui/controls/PageSupport.h"

namespace Kelmora
{
namespace
{
using namespace PageSupport;

// Item ids are this base plus the index in factory, so id 1003 means factory[3]. The base keeps
// them clear of id 0, which a ComboBox uses for no selection and for free text such as a user
// file's name.
constexpr int firstFactoryId = 1000;
// An item id, not a choice index: LabeledCombo gives choice i the id i + 1, so 2 stands for choice
// 1. It has to follow any change in the order of the engine names.
constexpr int convolutionItem = 2;

constexpr const char* cpuSaverTooltip =
    "Reduces convolution load for very long IR files by capping the processed tail to eight seconds while preserving "
    "the IR sample rate and pitch. Disable for the full original IR tail.";
constexpr const char* emptyStatus = "Choose a factory IR, load a user IR, or drop one on this tab.";
constexpr const char* chooserTitle = "Load a convolution impulse response";
// The same five file types in two notations, wildcards for the file chooser and bare extensions
// for the drop test. A new type belongs in both.
constexpr const char* audioPatterns = "*.wav;*.wave;*.aif;*.aiff;*.flac";
constexpr const char* audioExtensions = "wav;wave;aif;aiff;flac";

// Calls an optional callback, or gives the fallback when none is set, so the page also works with
// some or no callbacks connected. Without a given fallback the result is a default value: an empty
// string, list or file.
template <typename Result, typename Function>
Result callOr (const Function& f, Result otherwise = {})
{
    return f != nullptr ? f() : otherwise;
}
} // namespace

//==============================================================================
ReverbTab::ReverbTab (juce::AudioProcessorValueTreeState& state, const ControlPageHost& host, ImpulseResponses impulseResponses)
    : enabledSwitch (state, ParamIDs::layer1::reverb::enabled, "Reverb enabled"),
      engineList (state, ParamIDs::layer1::reverb::engine, "Engine", items (ParameterLayout::reverbEngineNames), {}),
      modelList (state, ParamIDs::layer1::reverb::model, "Algorithm", items (ParameterLayout::reverbModelNames), {}),
      sizeKnob (state, ParamIDs::layer1::reverb::size, "Size"),
      dampingKnob (state, ParamIDs::layer1::reverb::damping, "Damping"),
      widthKnob (state, ParamIDs::layer1::reverb::width, "Width"),
      mixKnob (state, ParamIDs::layer1::reverb::mix, "Wet / dry"),
      trimSwitch (state, ParamIDs::layer1::reverb::trim, "Trim silence"),
      matchSwitch (state, ParamIDs::layer1::reverb::normalise, "Match IR level"),
      cpuSaverSwitch (state, ParamIDs::layer1::reverb::cpuSaver, "IR CPU saver"),
      levelKnob (state, ParamIDs::layer1::reverb::level, "IR level"),
      sizeMod (modButtonFor (host, sizeKnob)),
      dampingMod (modButtonFor (host, dampingKnob)),
      widthMod (modButtonFor (host, widthKnob)),
      mixMod (modButtonFor (host, mixKnob)),
      levelMod (modButtonFor (host, levelKnob)),
      responses (std::move (impulseResponses))
{
    // Both engine sets are added here as visible; updateVisibility below hides the one not in use.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &enabledSwitch, &engineList, &modelList, &sizeKnob, &dampingKnob, &widthKnob, &mixKnob, &trimSwitch,
             &matchSwitch, &cpuSaverSwitch, &levelKnob, &sizeMod, &dampingMod, &widthMod, &mixMod, &levelMod,
             &heading, &impulseList, &loadButton, &clearButton, &status })
        addAndMakeVisible (c);

    cpuSaverSwitch.setTooltip (cpuSaverTooltip);

    heading.setText ("Impulse response", juce::dontSendNotification);
    KelmTheme::setColour (heading, juce::Label::textColourId, juce::Colour (0xffd7eaff));
    heading.setJustificationType (juce::Justification::centredLeft);

    KelmTheme::setColour (status, juce::Label::textColourId, juce::Colour (0xff91a9c9));
    status.setJustificationType (juce::Justification::centredLeft);
    status.setFont (juce::Font (13.0f));

    // Read once. Indices into this list are built into the item ids, so replacing it later would
    // also mean calling populateImpulseResponses again.
    factory = callOr<std::vector<FactoryEntry>> (responses.factoryList);
    populateImpulseResponses();

    // Connected after the list is filled, and the list's other updates in this page are silent, so
    // this handler answers the user's picks and not the page's own changes.
    impulseList.onChange = [this] { impulseResponsePicked(); };
    loadButton.onClick = [this] { openImpulseResponseChooser(); };
    clearButton.onClick = [this]
    {
        if (responses.clear != nullptr)
            responses.clear();

        // Empties the display at once instead of waiting for poll. No notification is sent, so
        // impulseResponsePicked does not run.
        impulseList.setSelectedId (0, juce::dontSendNotification);
    };

    // The pointers to the raw values are kept, so a poll reads the parameters without looking them
    // up by name.
    engineValue = state.getRawParameterValue (ParamIDs::layer1::reverb::engine);
    cpuSaverValue = state.getRawParameterValue (ParamIDs::layer1::reverb::cpuSaver);

    // The same three steps as in poll, done once here so that the page is right before the first
    // tick. The raw value pointers must be set by now, since both the visibility and the status
    // text read them.
    updateVisibility();
    selectCurrentImpulseResponse();
    status.setText (statusText(), juce::dontSendNotification);
    life.follow (10, [this] { poll(); });
}

ReverbTab::~ReverbTab()
{
    // The list is a member and outlives this body, so its handler is cut before the members it
    // uses are destroyed.
    impulseList.onChange = nullptr;
}

void ReverbTab::populateImpulseResponses()
{
    impulseList.clear (juce::dontSendNotification);
    impulseList.setTextWhenNothingSelected ("Select factory IR");

    juce::String category;

    for (size_t i = 0; i < factory.size(); ++i)
    {
        const auto& entry = factory[i];

        // A heading is added where the category differs from the previous entry's, so entries of
        // one category must stand together. Categories A, A, B give heading A, items 1000 and
        // 1001, a separator, heading B and item 1002; an A after that would get a second heading.
        if (i == 0 || entry.category != category)
        {
            if (i > 0)
                impulseList.addSeparator();

            impulseList.addSectionHeading (entry.category);
            category = entry.category;
        }

        impulseList.addItem (entry.title, firstFactoryId + (int) i);
    }
}

void ReverbTab::impulseResponsePicked()
{
    const int position = impulseList.getSelectedId() - firstFactoryId;

    // An empty selection has id 0, which gives -1000 and is ignored. The test also keeps the index
    // below within the list.
    if (position < 0 || position >= (int) factory.size())
        return;

    selectConvolution();

    if (responses.loadFactory != nullptr)
        responses.loadFactory (factory[(size_t) position].contentId);
}

void ReverbTab::selectConvolution()
{
    // Synchronously, so the engine parameter reads Convolution before the load.
    engineList.combo.setSelectedId (convolutionItem, juce::sendNotificationSync);
    // Shows the convolution controls right away, without waiting for the next poll.
    updateVisibility();
}

void ReverbTab::loadUserFile (const NameBytes::Named& named)
{
    // Shared by the file chooser and by drops. The list is left alone here:
    // selectCurrentImpulseResponse shows the file once loadedFile reports it.
    selectConvolution();

    if (responses.loadFile != nullptr)
        responses.loadFile (named);
}

//==============================================================================
void ReverbTab::poll()
{
    // The engine parameter can change without a click on this page, for instance through host
    // automation, so the page compares its state on each tick and does not rely on its own
    // handlers.
    updateVisibility();
    selectCurrentImpulseResponse();
    status.setText (statusText(), juce::dontSendNotification);
}

void ReverbTab::updateVisibility()
{
    const bool convolution = choiceAt<ReverbEngine> (choiceOf (engineValue)) == ReverbEngine::convolution;

    // Makes repeated polls cheap: the components are touched and laid out again only when the
    // engine changes between convolution and the rest.
    if ((int) convolution == shownConvolution)
        return;

    shownConvolution = (int) convolution;

    // The reverb switch, the engine list and the mix knob with its button are in neither list, as
    // both engines use them.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &modelList, &sizeKnob, &dampingKnob, &widthKnob,
                                                                        &sizeMod, &dampingMod, &widthMod })
        c->setVisible (! convolution);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &trimSwitch, &matchSwitch, &cpuSaverSwitch,
                                                                        &levelKnob, &levelMod, &heading, &impulseList,
                                                                        &loadButton, &clearButton, &status })
        c->setVisible (convolution);

    // The component's size has not changed, so JUCE would not ask for a layout by itself. It must
    // follow the visibility changes, because resized reads them.
    resized();
}

void ReverbTab::selectCurrentImpulseResponse()
{
    // Only differences are written: the list repaints on every text it is given.
    const auto contentId = callOr<juce::String> (responses.currentContentId);

    // A factory response is tried first, then a user file, then nothing. An id that matches no
    // entry falls through to the file test.
    if (contentId.isNotEmpty())
    {
        for (size_t i = 0; i < factory.size(); ++i)
        {
            if (factory[i].contentId == contentId)
            {
                if (impulseList.getSelectedId() != firstFactoryId + (int) i)
                    impulseList.setSelectedId (firstFactoryId + (int) i, juce::dontSendNotification);

                return;
            }
        }
    }

    const auto file = callOr<juce::File> (responses.loadedFile);

    // A file that has since been moved or deleted counts as none, and the list goes back to its
    // empty text. The name is shown without its extension: Hall.wav becomes "USER: Hall".
    if (file.existsAsFile())
    {
        const auto text = "USER: " + file.getFileNameWithoutExtension();

        // Free text leaves the list without a selected id, so both the id and the text are
        // compared to tell whether this name is already showing.
        if (impulseList.getSelectedId() != 0 || impulseList.getText() != text)
            impulseList.setText (text, juce::dontSendNotification);

        return;
    }

    if (impulseList.getSelectedId() != 0 || impulseList.getText().isNotEmpty())
        impulseList.setSelectedId (0, juce::dontSendNotification);
}

juce::String ReverbTab::statusText() const
{
    const bool present = callOr<bool> (responses.hasResponse, false);
    const int length = callOr<int> (responses.activeLength, 0);

    // Both must hold: a response that is present but has length 0 is reported as preparing, and a
    // length without a response gives the empty prompt. A finished one reads like "Hall  |  active
    // IR 96000 samples".
    if (length > 0 && present)
    {
        auto text = callOr<juce::String> (responses.currentName) + "  |  active IR " + juce::String (length) + " samples";

        // Follows the switch alone, so the note also appears for a response shorter than eight
        // seconds.
        if (isOn (cpuSaverValue))
            text << "  |  CPU saver: 8 s tail cap";

        return text;
    }

    if (present)
        return callOr<juce::String> (responses.currentName) + "  |  preparing";

    return emptyStatus;
}

//==============================================================================
void ReverbTab::openImpulseResponseChooser()
{
    // Starts in the folder of the loaded file while that file still exists, otherwise in the user
    // folder.
    const auto loaded = callOr<juce::File> (responses.loadedFile);
    const auto start = loaded.existsAsFile() ? loaded.getParentDirectory() : callOr<juce::File> (responses.userFolder);

    // The answer arrives through a callback, possibly after the page is gone, so the page is
    // passed as a SafePointer and not as a captured this.
    fileDialog.open ({ chooserTitle, start, audioPatterns },
                     [page = juce::Component::SafePointer<ReverbTab> (this)] (const std::optional<NameBytes::Named>& answer)
                     { impulseResponseChosen (page, answer); });
}

void ReverbTab::impulseResponseChosen (juce::Component::SafePointer<ReverbTab> page, const std::optional<NameBytes::Named>& answer)
{
    // Cancelled, or gone since it was chosen.
    if (auto* p = page.getComponent(); p != nullptr && answer.has_value() && (! answer->ok() || answer->file.existsAsFile()))
        p->loadUserFile (*answer);
}

bool ReverbTab::isInterestedInFileDrag (const juce::StringArray& files)
{
    // The extension as the path's bytes hold it: a name the plug-in cannot
    // use is taken too, so that the page can say why it refuses it.
    return files.size() == 1 && NameBytes::hasExtension (NameBytes::bytesOf (files[0]), audioExtensions);
}

void ReverbTab::filesDropped (const juce::StringArray& files, int, int)
{
    // Whether the file exists and decodes is the instrument's to say, on its status line.
    if (isInterestedInFileDrag (files))
        loadUserFile (NameBytes::named (files[0]));
}

//==============================================================================
void ReverbTab::paint (juce::Graphics& g)
{
    paintPanel (g, *this);
}

void ReverbTab::resized()
{
    // Below a height of 270 the margins and cells shrink. At 240 the margin is 12, which leaves
    // 216, and the header then takes 52 of it.
    const bool compact = getHeight() < 270;
    auto area = getLocalBounds().reduced (pick (compact, 12, 18));
    const int innerWidth = area.getWidth();

    auto header = area.removeFromTop (juce::jmin (pick (compact, 52, 58), area.getHeight()));
    enabledSwitch.setBounds (takeLeft (header, pick (compact, 136, 156)));
    engineList.setBounds (takeLeft (header, pick (compact, 190, 210)).reduced (4));

    // The level knob's visibility, set by updateVisibility, tells which engine is shown. That
    // keeps the layout in step with the components on screen.
    if (! levelKnob.isVisible())
    {
        modelList.setBounds (takeLeft (header, pick (compact, 190, 210)).reduced (4));

        // The strip for the MOD buttons is cut off before the knobs are centred, so the row above
        // cannot cover it.
        const auto strip = area.removeFromBottom (juce::jmin (28, area.getHeight()));
        const std::vector<juce::Component*> row { &sizeKnob, &dampingKnob, &widthKnob, &mixKnob };
        layoutCentredRow (row, area, 230, 230);
        layoutButtonsBelowControls (row, { &sizeMod, &dampingMod, &widthMod, &mixMod }, strip, 214);

        // The other engine's components get empty bounds, so none keeps a place from the earlier
        // layout.
        for (juce::Component* c : std::initializer_list<juce::Component*> { &heading, &impulseList, &loadButton, &clearButton,
                                                                            &trimSwitch, &matchSwitch, &cpuSaverSwitch,
                                                                            &status, &levelKnob, &levelMod })
            c->setBounds ({});

        return;
    }

    trimSwitch.setBounds (takeLeft (header, pick (compact, 108, 122)).reduced (2));
    matchSwitch.setBounds (takeLeft (header, pick (compact, 130, 148)).reduced (2));
    cpuSaverSwitch.setBounds (takeLeft (header, pick (compact, 116, 134)).reduced (2));
    // The status line takes what the switches leave of the header, less 6 pixels on either side,
    // and shrinks to nothing on a narrow page.
    status.setBounds (header.getX() + 6, header.getY(), juce::jmax (0, header.getWidth() - 12), header.getHeight());

    // The impulse-response row: heading, list, LOAD USER IR, CLEAR IR.
    auto row = area.removeFromTop (juce::jmin (pick (compact, 52, 58), area.getHeight()));
    const int rowTop = row.getY(), rowHeight = row.getHeight();
    heading.setBounds (row.removeFromLeft (juce::jmin (pick (compact, 112, 132), innerWidth)).reduced (2));

    // Half of what the heading leaves, up to 370. On a page 1000 wide in the larger layout, the
    // margins leave 964 and the heading 832; half is 416, so the cap of 370 applies.
    const auto listCell = takeLeft (row, juce::jmin (row.getWidth() / 2, 370));
    impulseList.setBounds (listCell.getX() + 2, rowTop + 8, juce::jmax (0, listCell.getWidth() - 4), juce::jmax (0, rowHeight - 16));

    const auto loadCell = takeLeft (row, pick (compact, 116, 138));
    // Placed from the list's actual right edge. The list ends 2 pixels inside its cell, so adding
    // 4 starts the button 2 pixels into its own, and the width less 4 leaves the same gap at the
    // far side. The clear button below continues the pattern.
    loadButton.setBounds (impulseList.getRight() + 4, rowTop + 6, juce::jmax (0, loadCell.getWidth() - 4), juce::jmax (0, rowHeight - 12));

    const auto clearCell = takeLeft (row, pick (compact, 82, 96));
    clearButton.setBounds (loadButton.getRight() + 4, rowTop + 6, juce::jmax (0, clearCell.getWidth() - 4), juce::jmax (0, rowHeight - 12));

    // The knobs share what is left under the response row, with the MOD strip again reserved
    // first. The mix knob appears in this row too, so its place changes with the engine.
    const auto strip = area.removeFromBottom (juce::jmin (28, area.getHeight()));
    const std::vector<juce::Component*> knobs { &levelKnob, &mixKnob };
    layoutCentredRow (knobs, area, 250, 244);
    layoutButtonsBelowControls (knobs, { &levelMod, &mixMod }, strip, 230);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &modelList, &sizeKnob, &dampingKnob, &widthKnob,
                                                                        &sizeMod, &dampingMod, &widthMod })
        c->setBounds ({});
}
} // namespace Kelmora

// What outlives the editor's MIDI parts: menus still on the screen and
// controllers still arriving. Run under AddressSanitizer (see the README)
// these show no use after free.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "core/ContentPaths.h"
#include "support/MidiEditorRig.h"
#include "support/MidiMapTestSupport.h"

#include <functional>

using namespace KelmoraTest;
namespace ParamIDs = Kelmora::ParamIDs;

namespace
{
juce::Component* openMenuWindow()
{
    return findOnDesktop<juce::Component> ([] (juce::Component& c) { return c.getName() == "menu"; });
}

juce::TextButton& pageButton (MidiEditorRig& rig, const juce::String& text)
{
    return *findComponent<juce::TextButton> (rig.page(), [&] (juce::TextButton& b) { return b.getButtonText() == text && b.isShowing(); });
}
} // namespace

TEST (MidiEditorLifetime, MenuChoicesAfterTheEditorClosedDoNothing)
{
    struct Case
    {
        const char* name;
        std::function<void (MidiEditorRig&)> openMenu;
    };

    const Case cases[] = {
        { "scope menu", [] (MidiEditorRig& rig) { rig.click (pageButton (rig, "SCOPE: INSTANCE")); } },
        { "load menu",
          [] (MidiEditorRig& rig)
          {
              writeMapFile (Kelmora::ContentPaths::midiMaps().getChildFile ("Late.kmmidimap"), { slotElement (0, 9, ParamIDs::layer1::output::pan) });
              rig.click (pageButton (rig, "LOAD MAP"));
          } },
        { "SET menu", [] (MidiEditorRig& rig) { rig.click (rig.page().getRow (0).setButton); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiEditorRig rig;
        rig.openSettings();
        auto& map = rig.map();
        const auto scopeBefore = map.library().scope();
        const int generation = map.model().generation();

        c.openMenu (rig);
        auto* menu = openMenuWindow();
        ASSERT_NE (menu, nullptr);
        juce::Component::SafePointer<juce::Component> menuWindow (menu);
        const auto lastItem = menu->getNumChildComponents() - 1;
        auto* item = lastItem >= 0 ? menu->getChildComponent (lastItem) : nullptr;
        juce::Component::SafePointer<juce::Component> safeItem (item);

        rig.harness.closeEditor();

        // The user picks an item of the menu, if it is still on the screen.
        juce::Thread::sleep (300);

        if (auto* stillThere = safeItem.getComponent(); stillThere != nullptr && stillThere->isShowing())
            rig.harness.mouse.click (*stillThere, stillThere->getLocalBounds().getCentre());

        // Whatever the click posted comes round on the message loop; then any
        // menu left is dismissed and waited out.
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (runMessageLoopUntil ([] { return openMenuWindow() == nullptr; }));
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());

        EXPECT_EQ (map.library().scope(), scopeBefore);
        EXPECT_EQ (map.model().generation(), generation);
        EXPECT_EQ (map.learn().armedSlot(), -1);
        EXPECT_EQ (openMenuWindow(), nullptr);
    }
}

TEST (MidiEditorLifetime, ClosingTheEditorWhileALearnIsArmedWritesNoSlot)
{
    MidiEditorRig rig;
    auto& map = rig.map();
    auto& pan = *rig.processor().getParameterState().getParameter (ParamIDs::layer1::output::pan);
    const float panBefore = pan.getValue();

    rig.rightClick (rig.knob ("PAN").slider);
    ASSERT_EQ (map.learn().armedParameter(), ParamIDs::layer1::output::pan);

    // The audio thread has taken the controller, the window has not yet stored it.
    rig.controller (1, 74, 100);
    rig.harness.closeEditor();

    EXPECT_EQ (map.learn().armedSlot(), -1);
    juce::String id;
    int cc = -1, channel = 0;
    EXPECT_FALSE (map.learn().pollResult (id, cc, channel));
    EXPECT_EQ (map.model().mappingCount(), 0);

    // Later controllers move nothing either.
    rig.controller (1, 74, 10);
    EXPECT_EQ (map.model().mappingCount(), 0);
    EXPECT_FLOAT_EQ (pan.getValue(), panBefore);

    // A window opened again finds no learn and no notice.
    rig.harness.open (1280, 940);
    EXPECT_EQ (map.learn().armedSlot(), -1);
    EXPECT_FALSE (rig.editor().getOverlays()->getLearnController()->getNoticeLabel().isVisible());
}

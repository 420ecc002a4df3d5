// The parameter menu: its entries for parameters with and without beat and
// pitch sets, and what choosing them does to a real processor's parameter.

#include "ControlTestSupport.h"
#include "KnobMenuTestSupport.h"

#include "shared/Notices.h"
#include "shell/AP_Editor.h"
#include "ui/KW_Slider.h"
#include "ui/ParameterContextMenu.h"
#include "ui/ParameterPanels.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace controltest;
using orvane::test::runMessageLoopUntil;
namespace Ids = ParameterMenuIds;

/** One top-level row of a menu, as the user sees it. */
struct Row
{
    // The label exactly as the menu holds it, trailing spaces included, so comparisons such as "C
    // " and "B " must match them too.
    juce::String text;
    // The item ID that the menu returns when the row is chosen and that
    // handleParameterContextMenuResult takes as its first argument.
    int id;
    // Each flag records only whether the item has that part. A ticked state, a submenu pointer, an
    // image pointer or a custom component counts when it is set or non-null.
    bool ticked, hasSubMenu, hasImage, isCustom;
};

// Walks only the top level of the menu, because the iterator is built without recursive search.
// Submenus have to be fetched with subMenu and passed in again.
std::vector<Row> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<Row> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Dropping separators keeps row counts and indices such as [13] and [3] tied to real
        // entries only.
        if (item.isSeparator)
            continue;
        rows.push_back ({ item.text, item.itemID, item.isTicked, item.subMenu != nullptr, item.image != nullptr,
                          item.customComponent != nullptr });
    }
    return rows;
}

// Returns the submenu of the first top-level item whose text matches exactly. It returns nullptr
// if no item matches or the match has no submenu. The pointer belongs to the menu and is valid
// only while that menu lives.
const juce::PopupMenu* subMenu (const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == name)
            return it.getItem().subMenu.get();
    return nullptr;
}

// Collects the labels of ticked top-level rows in menu order. It is empty when nothing is ticked.
juce::StringArray tickedIn (const juce::PopupMenu& menu)
{
    juce::StringArray ticked;
    for (const auto& row : rowsOf (menu))
        if (row.ticked)
            ticked.add (row.text);
    return ticked;
}

// Collects the labels of all top-level rows in menu order, separators excluded.
juce::StringArray namesOf (const juce::PopupMenu& menu)
{
    juce::StringArray names;
    for (const auto& row : rowsOf (menu))
        names.add (row.text);
    return names;
}

// Each test gets a fresh product, so parameter state changed in one test does not carry into the
// next through this member.
class ParameterMenu : public ::testing::Test
{
protected:
    std::unique_ptr<ControlsProduct> product = makeControlsProduct();
};

TEST_F (ParameterMenu, EntriesFollowTheParametersRangeSets)
{
    struct Case
    {
        const char* name;
        MidiParam* param;
        juce::StringArray topLevel;
    };
    // Every parameter's menu leads to its editor.
    const char* const editorItem = "Edit Range & MIDI...";
    // Each expected list is compared element by element with EXPECT_EQ, so both the set of entries
    // and their order are checked.
    const Case cases[] = {
        { "plain", &product->level, { "Learn", "Mods", "Invert", editorItem } },
        { "beat set", &product->rate, { "Learn", "Quantization", "Mods", "Invert", editorItem } },
        { "pitch set with a root", &product->pitch, { "Learn", "Quantization", "Base Key", "Mods", "Invert", editorItem } },
        { "both sets", &product->both, { "Learn", "Beat Quantization", "Pitch Quantization", "Mods", "Invert", editorItem } },
        { "crossfade", &product->crossfade, { "Learn", "Mods", "Hamster Style (inverted)", editorItem } },
    };

    for (const auto& c : cases)
    {
        // False asks for the ordinary menu. Passing true further down adds the diagnostic rows at
        // the top.
        const auto menu = createParameterContextMenu (c.param, false);
        const auto rows = rowsOf (menu);
        juce::StringArray names;
        for (const auto& row : rows)
            names.add (row.text);
        EXPECT_EQ (names, c.topLevel) << c.name;

        for (const auto& row : rows)
        {
            // contains("Quantization") matches the single "Quantization" entry and the split "Beat
            // Quantization" and "Pitch Quantization" entries alike.
            if (row.text == "Learn" || row.text.contains ("Quantization"))
            {
                EXPECT_TRUE (row.hasSubMenu && row.hasImage) << c.name << ": " << row.text << " has its icon";
            }
            if (row.text == "Base Key")
            {
                EXPECT_FALSE (row.hasImage) << c.name;
            }
            if (row.text == "Mods")
            {
                EXPECT_EQ (row.id, Ids::mixMods);
                EXPECT_TRUE (row.isCustom);
            }
            if (row.text == "Invert")
            {
                EXPECT_EQ (row.id, Ids::invert);
                EXPECT_TRUE (row.isCustom);
            }
            if (row.text == editorItem)
            {
                EXPECT_EQ (row.id, Ids::parameterEditor);
            }
        }

        // The Learn submenu must hold exactly these three actions, so it must list no learned
        // entries for any of these parameters.
        const auto* learn = subMenu (menu, "Learn");
        ASSERT_NE (learn, nullptr);
        EXPECT_EQ (namesOf (*learn), juce::StringArray ({ "Add Midi Trigger", "Add Keyboard Trigger", "Clear Triggers" }));
    }

    // Developer accounts see the diagnostics on top.
    product->both.getValueObject()->debugFlag = true;
    // The debug flag was set just before, so the sixth diagnostic row, the debug toggle, must show
    // as ticked.
    const auto developer = rowsOf (createParameterContextMenu (&product->both, true));
    ASSERT_GE (developer.size(), 6u);
    const int expectedIds[] = { Ids::nameInfo, Ids::rangeInfo, Ids::unitsInfo, Ids::skewInfo, Ids::valueInfo, Ids::debugToggle };
    for (size_t i = 0; i < std::size (expectedIds); ++i)
        EXPECT_EQ (developer[i].id, expectedIds[i]);
    EXPECT_EQ (developer[0].text, "Both(Both)");
    EXPECT_TRUE (developer[5].ticked);
    // Only the prefix is checked for the units row, so its value text can change freely.
    EXPECT_TRUE (developer[2].text.startsWith ("units: "));

    // A parameter called "Crossfade" offers the plain inverted item instead.
    product->crossfade.setInverted (true);
    // The second-to-last row sits just before the editor item. Here it is a plain tickable item,
    // not the custom Invert control, and it shares the invert ID.
    const auto crossfade = rowsOf (createParameterContextMenu (&product->crossfade, false));
    ASSERT_GE (crossfade.size(), 2u);
    const auto& hamster = crossfade[crossfade.size() - 2];
    EXPECT_EQ (hamster.text, "Hamster Style (inverted)");
    EXPECT_EQ (hamster.id, Ids::invert);
    EXPECT_TRUE (hamster.ticked);
    EXPECT_FALSE (hamster.isCustom);
}

TEST_F (ParameterMenu, QuantisationAndBaseKeyTicks)
{
    // The second argument picks the beat menu (false) or the pitch menu (true), and the first is
    // the index to tick. Beat index 0 ticks "none" and index 4 ticks "triplets".
    EXPECT_EQ (tickedIn (createQuantisationMenu (0, false)), juce::StringArray ({ "none" }));
    EXPECT_EQ (tickedIn (createQuantisationMenu (4, false)), juce::StringArray ({ "triplets" }));
    EXPECT_EQ (tickedIn (createQuantisationMenu (1257, true)), juce::StringArray ({ "min blue" }));
    EXPECT_EQ (tickedIn (createQuantisationMenu (669, true)), juce::StringArray ({ "maj blue" }));
    // In the pitch menu, index 1 also ticks "none", so "none" is not tied to index 0 there.
    EXPECT_EQ (tickedIn (createQuantisationMenu (1, true)), juce::StringArray ({ "none" }));

    const auto pitchMenu = createQuantisationMenu (1, true);
    // The pitch menu has 18 top-level rows, and the 14th, index 13, is "locrian".
    EXPECT_EQ (rowsOf (pitchMenu).size(), 18u);
    EXPECT_EQ (rowsOf (pitchMenu)[13].text, "locrian");

    // "locrian" is the set 0 1 3 5 6 8 10 (1387); 2773 would be Lydian.
    int locrianMask = 0;
    // Sets one bit per semitone: 1 + 2 + 8 + 32 + 64 + 256 + 1024 = 1387.
    for (int semitone : { 0, 1, 3, 5, 6, 8, 10 })
        locrianMask |= 1 << semitone;
    ASSERT_EQ (locrianMask, 1387);
    // The row's own ID is used, so the test checks that the ID the menu gives the row decodes back
    // to this mask. A null third argument means no component to place panels against.
    handleParameterContextMenuResult (rowsOf (pitchMenu)[13].id, &product->pitch, nullptr);
    EXPECT_EQ (product->pitch.getValueObject()->getPitchQIndex(), locrianMask);
    // The mask read back from the parameter ticks "locrian" again, closing the round trip.
    EXPECT_EQ (tickedIn (createQuantisationMenu (locrianMask, true)), juce::StringArray ({ "locrian" }));
    // Pins the raw ID of the fourth beat row.
    EXPECT_EQ (rowsOf (createQuantisationMenu (0, false))[3].id, 50004);

    // Root note 11 is the last of the twelve keys, so the Base Key submenu must tick its final
    // row.
    product->pitch.setRootNote (11);
    const auto menu = createParameterContextMenu (&product->pitch, false);
    const auto* keys = subMenu (menu, "Base Key");
    ASSERT_NE (keys, nullptr);
    const auto keyRows = rowsOf (*keys);
    ASSERT_EQ (keyRows.size(), 12u);
    EXPECT_EQ (keyRows[0].text, "C ");
    EXPECT_EQ (keyRows[11].text, "B ");
    // Key row IDs are baseKeyBase plus the key number, so row 11 carries baseKeyBase + 11.
    EXPECT_EQ (keyRows[11].id, Ids::baseKeyBase + 11);
    EXPECT_EQ (tickedIn (*keys), juce::StringArray ({ "B " }));
}

TEST_F (ParameterMenu, ChoicesChangeTheParameter)
{
    // References keep each step acting on the product's own parameters, so later checks see
    // earlier choices.
    auto& rate = product->rate;
    auto& pitch = product->pitch;
    auto& level = product->level;

    // A beat choice is encoded as beatGridBase plus the index. Index 3 sets units to "meas", and
    // the rebuilt Quantization submenu then ticks "straight".
    handleParameterContextMenuResult (Ids::beatGridBase + 3, &rate, nullptr);
    EXPECT_EQ (rate.getValueObject()->getQIndex(), 3);
    EXPECT_EQ (rate.getUnits(), "meas");
    EXPECT_EQ (tickedIn (*subMenu (createParameterContextMenu (&rate, false), "Quantization")), juce::StringArray ({ "straight" }));

    // A pitch choice carries the whole scale mask: pitchScaleBase + 1257 stores 1257 and sets
    // units to "semis".
    handleParameterContextMenuResult (Ids::pitchScaleBase + 1257, &pitch, nullptr);
    EXPECT_EQ (pitch.getValueObject()->getPitchQIndex(), 1257);
    EXPECT_EQ (pitch.getUnits(), "semis");

    // The keys 11, 0 and 5 cover both ends of the range and a move back down from 11.
    for (int k : { 11, 0, 5 })
    {
        handleParameterContextMenuResult (Ids::baseKeyBase + k, &pitch, nullptr);
        EXPECT_EQ (pitch.getValueObject()->getRangeSet (ParameterValueObject::Pitch).rootNote, k);
    }

    // Invert: the host sees the mirrored value, the real value stays.
    level.setRealValue (12.0f);
    // The normalized value from before inverting. Once inverted, getValue must return 1 minus this
    // while the real value stays at 12.
    const auto hostValue = level.getValue();
    handleParameterContextMenuResult (Ids::invert, &level, nullptr);
    EXPECT_TRUE (level.isInverted());
    EXPECT_NEAR (level.getValue(), 1.0f - hostValue, 1.0e-6f);
    EXPECT_NEAR (level.getRealValue(), 12.0f, 1.0e-4f);
    // A second invert toggles the state back, so invert is a toggle rather than a set.
    handleParameterContextMenuResult (Ids::invert, &level, nullptr);
    EXPECT_FALSE (level.isInverted());

    // Clearing first means the check below sees only notices raised by this key-trigger choice.
    // flushPending has to run before getRecorded can show the notice.
    Notices::clearRecorded();
    handleParameterContextMenuResult (Ids::addKeyTrigger, &level, nullptr);
    EXPECT_TRUE (level.isKeyLearning());
    Notices::flushPending();
    EXPECT_TRUE (Notices::getRecorded().contains ("Press any key to map it to this parameter"));
    // Clear Triggers also ends the key-learning state that Add Keyboard Trigger started.
    handleParameterContextMenuResult (Ids::clearTriggers, &level, nullptr);
    EXPECT_FALSE (level.isKeyLearning());

    // Dismissed, unknown, a null parameter: nothing.
    handleParameterContextMenuResult (0, &level, nullptr);
    handleParameterContextMenuResult (Ids::invert, nullptr, nullptr);
    handleParameterContextMenuResult (123456, &level, nullptr);
    EXPECT_FALSE (level.isInverted());
}

TEST_F (ParameterMenu, LearnedEntriesNeverTriggerAnAction)
{
    auto& level = product->level;
    // Maps controllers 1 to 11 on channel 1, each at value 64, giving eleven learned entries.
    for (int cc = 1; cc <= 11; ++cc)
        level.addMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, cc, 64)));

    const auto menu = createParameterContextMenu (&level, false);
    const auto* learn = subMenu (menu, "Learn");
    ASSERT_NE (learn, nullptr);

    // Learned entries use IDs at or above learnedEntryBase, one per mapping, hence eleven.
    juce::Array<int> entryIds;
    for (const auto& row : rowsOf (*learn))
        if (row.id >= Ids::learnedEntryBase)
            entryIds.add (row.id);
    ASSERT_EQ (entryIds.size(), 11);

    // Choosing any learned entry must leave the value, the invert state, the learn state and the
    // map size exactly as they were.
    const auto value = level.getValue();
    for (int id : entryIds)
    {
        handleParameterContextMenuResult (id, &level, nullptr);
        EXPECT_FALSE (level.isInverted()) << id;
        EXPECT_FALSE (level.isMidiLearning()) << id;
        EXPECT_EQ (level.getValue(), value) << id;
        EXPECT_EQ (level.getMidiMap().size(), 11) << id;
    }
}

TEST_F (ParameterMenu, MidiLearnChosenInTheMenuMapsAControllerThatThenMovesTheParameter)
{
    // Opens real windows and menus, so it is skipped without a display.
    if (! orvane::test::haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    EditorShowing showing;
    auto& level = product->level;
    level.setRealValue (-24.0f);
    // Prepares the processor so the processBlock calls below run on a prepared product.
    product->prepareToPlay (48000.0, 256);

    KnobInWindow shown (level);
    ASSERT_TRUE (shown.window.waitUntilShowing());

    // Right click: one menu opens. The keyboard walks it as a user would:
    // into "Learn" and onto its first entry, "Add Midi Trigger".
    juce::Component* menuWindow = nullptr;
    // rightClick reports the opened menu window. Down highlights the first row, "Learn", and Right
    // opens its submenu.
    ASSERT_TRUE (shown.rightClick (menuWindow));
    menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));

    // The submenu is the newest window on the desktop, its first entry lit.
    auto& desktop = juce::Desktop::getInstance();
    // The newest desktop component should be the submenu. The two checks rule out the main menu
    // and the knob.
    auto* learnWindow = desktop.getComponent (desktop.getNumComponents() - 1);
    ASSERT_NE (learnWindow, menuWindow);
    ASSERT_NE (learnWindow, &shown.knob);
    // Return picks the highlighted first entry, and the loop then waits for MIDI learning to
    // start.
    learnWindow->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return level.isMidiLearning(); }, 20000));

    // A controller arrives on the audio thread and is learned...
    const auto sendController = [&] (int value)
    {
        // processBlock runs on a separate thread like audio does. Joining before the lambda
        // returns keeps the captured references valid.
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            buffer.clear();
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, value), 0);
            product->processBlock (buffer, midi);
        });
        audio.join();
    };
    // Controller 21 at value 20 arrives while learning, so it becomes the mapping.
    sendController (20);
    // (Learned triggers are kept in the shared settings: a test before this
    // one in the same process may have left one of its own.)
    const auto learnedController = [&]
    {
        for (auto* entry : level.getMidiMap())
            if (entry->message.isControllerOfType (21))
                return true;
        return false;
    };
    ASSERT_TRUE (runMessageLoopUntil (learnedController, 20000));
    // Learning stops after the first controller is mapped.
    EXPECT_FALSE (level.isMidiLearning());

    // ...and then moves the parameter.
    sendController (127);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return std::abs (level.getValue() - 1.0f) < 1.0e-4f; }, 20000));
    sendController (0);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return level.getValue() < 1.0e-4f; }, 20000));
}

//==============================================================================
// The panels the menu opens, through stand-ins registered the way the
// modulation editor and the parameter editor register themselves.

struct StandIn : juce::Component
{
    // The 200-pixel width explains the 100-pixel left offset checked below. made counts live
    // instances, so the tests can confirm they were destroyed.
    explicit StandIn (MidiParam& p) : param (&p) { setSize (200, 120); ++made; }
    ~StandIn() override { --made; }
    // The weak reference becomes null if the parameter is destroyed, so the tests read the
    // parameter through get().
    juce::WeakReference<MidiParam> param;
    static inline int made = 0;
    static inline StandIn* last = nullptr;
};

juce::Component* makeViewer (InternalPlugin&, MidiParam& p)
{
    // Records the new panel in last so tests can find it. The caller, or whatever window adopts
    // it, owns it.
    return StandIn::last = new StandIn (p);
}

juce::Component* makeEditor (MidiParam& p)
{
    return StandIn::last = new StandIn (p);
}

class MenuPanels : public ParameterMenu
{
protected:
    void SetUp() override
    {
        if (! orvane::test::haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        ParameterPanels::setLinkViewerMaker (&makeViewer);
        ParameterPanels::setParameterEditorMaker (&makeEditor);
        StandIn::last = nullptr;
    }

    // Unregisters the makers and deletes any panel a test left in last. Tests that delete a panel
    // reset last first so it is not deleted twice.
    void TearDown() override
    {
        ParameterPanels::setLinkViewerMaker (nullptr);
        ParameterPanels::setParameterEditorMaker (nullptr);
        delete StandIn::last;
        StandIn::last = nullptr;
    }
};

TEST_F (MenuPanels, LinkViewerOpensOnlyInsideAnEditorBelowTheKnobOrAtTheMouse)
{
    EditorShowing showing;
    auto& level = product->level;

    // Outside an editor: nothing opens.
    {
        // A knob with no enclosing editor: neither the knob's handler nor the free handler opens a
        // viewer.
        KW_Slider loose (&level);
        loose.setSize (80, 98);
        KW_Slider::handleMenuResult (Ids::mixMods, &loose);
        handleParameterContextMenuResult (Ids::mixMods, &level, &loose);
        EXPECT_EQ (StandIn::last, nullptr);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (product->createEditor());
    // The cast reaches AP_Editor's content component, where the knob is added.
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    auto knob = std::make_unique<KW_Slider> (&level);
    frame->getContent()->addAndMakeVisible (*knob);
    knob->setBounds (20, 20, 80, 98);
    orvane::test::TestWindow window (*editor);
    ASSERT_TRUE (window.waitUntilShowing());
    Mouse mouse (*editor);

    // Ctrl-click: below the knob, centred on it, as a temporary window.
    mouse.click (mouse.centreOf (*knob), juce::ModifierKeys::ctrlModifier);
    ASSERT_NE (StandIn::last, nullptr);
    const auto anchor = knob->getScreenBounds();
    EXPECT_EQ (StandIn::last->getScreenPosition(), juce::Point<int> (anchor.getCentreX() - 100, anchor.getBottom() + 2));
    EXPECT_TRUE (StandIn::last->isOnDesktop());
    EXPECT_EQ (StandIn::last->param.get(), &level);
    // Deleting and clearing last means the next check sees a newly made panel.
    delete StandIn::last;
    StandIn::last = nullptr;

    // The knob's menu: the same place. The free handler: at the mouse.
    KW_Slider::handleMenuResult (Ids::mixMods, knob.get());
    ASSERT_NE (StandIn::last, nullptr);
    EXPECT_EQ (StandIn::last->getY(), anchor.getBottom() + 2);
    delete StandIn::last;
    StandIn::last = nullptr;

    // With the mouse at (300, 300), the free handler places the viewer at (290, 290), 10 pixels up
    // and left of the pointer.
    juce::Desktop::setMousePosition ({ 300, 300 });
    mouse.move (editor->getLocalPoint (nullptr, juce::Point<int> (300, 300)));
    handleParameterContextMenuResult (Ids::mixMods, &level, knob.get());
    ASSERT_NE (StandIn::last, nullptr);
    EXPECT_EQ (StandIn::last->getScreenPosition(), juce::Point<int> (290, 290));

    // Tells the product the editor is going away before the unique_ptr deletes it at scope end.
    product->editorBeingDeleted (editor.get());
}

TEST_F (MenuPanels, KnobOnlyResultsLinkAndDebugAndBothHandlersOpenTheParameterEditor)
{
    EditorShowing showing;
    auto& both = product->both;
    KW_Slider knob (&both);
    knob.setSize (80, 98);

    // The owner's parameters as a submenu; choosing one shares its value.
    knob.owner = product.get();
    const auto menu = knob.createContextMenu();
    const auto* links = subMenu (menu, "Parameter");
    ASSERT_NE (links, nullptr);
    const int levelIndex = product->indexOfParam (&product->level);
    bool listed = false;
    for (const auto& row : rowsOf (*links))
        listed = listed || row.id == Ids::parameterLinkBase + levelIndex;
    EXPECT_TRUE (listed);

    KW_Slider::handleMenuResult (Ids::parameterLinkBase + levelIndex, &knob);
    // Linking makes both parameters hold the same value object, compared here by pointer.
    EXPECT_EQ (both.getValueObject(), product->level.getValueObject());

    // The debug flag belongs to the knob's handler only.
    const bool flag = both.getValueObject()->debugFlag.load();
    // The free handler ignores the debug toggle, and the knob's handler flips it.
    handleParameterContextMenuResult (Ids::debugToggle, &both, &knob);
    EXPECT_EQ (both.getValueObject()->debugFlag.load(), flag);
    KW_Slider::handleMenuResult (Ids::debugToggle, &knob);
    EXPECT_NE (both.getValueObject()->debugFlag.load(), flag);

    // 13 opens the parameter editor in a floating window over a dimmed
    // screen, from the knob's handler and from the free one (the graph's).
    for (const bool knobHandler : { true, false })
    {
        if (knobHandler)
            KW_Slider::handleMenuResult (Ids::parameterEditor, &knob);
        else
            handleParameterContextMenuResult (Ids::parameterEditor, &both, &knob);
        ASSERT_NE (StandIn::last, nullptr) << knobHandler;
        EXPECT_EQ (StandIn::last->param.get(), &both);
        auto* settingsWindow = StandIn::last->getParentComponent();
        ASSERT_NE (settingsWindow, nullptr);
        EXPECT_EQ (settingsWindow->getParentComponent()->getName(), "Screen");
        delete settingsWindow->getParentComponent(); // the Screen, with the window and the editor
        StandIn::last = nullptr;
        EXPECT_EQ (StandIn::made, 0);
    }
}
} // namespace

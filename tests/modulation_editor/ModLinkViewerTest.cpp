// The link viewer on its own window: layout by the number of links, depth
// edits reaching the right link, and links or parameters going away while it
// is open.

#include "ModEditorFixture.h"

#include "parameters/MidiParam.h"
#include "parameters/ParameterValueObject.h"
#include "modulation/ModulationFunctions.h"
#include "modulation_editor/BlankModUI.h"
#include "modulation_editor/ModLinkViewer.h"
#include "ui/KW_Slider.h"

#include <atomic>
#include <thread>

namespace
{
using namespace orvane::test;

float depthOf (AutoMod& mod, MidiParam* p)
{
    const ModLinkLock::ScopedLockType sl (mod.links.getLock());
    for (auto& link : mod.links)
        if (link.param.get() != nullptr && link.param->getValueObject() == p->getValueObject())
            return link.scalar;
    return -1.0f;
}

class ViewerOnScreen : public ProcessorWithWindow<ModLinkViewer>
{
protected:
    AutoMod::Ptr addMod (int type)
    {
        return eq->addMod (type);
    }

    void show (ModLinkViewer* v)
    {
        ASSERT_TRUE (showAlone (v));
        ASSERT_TRUE (pump ([&] { return juce::Time::getApproximateMillisecondCounter() > 500; }));
    }

    std::unique_ptr<ModLinkViewer>& viewer = shown;
};

TEST_F (ViewerOnScreen, ItsSizeAndPlacesFollowTheNumberOfLinkedModulators)
{
    auto* freq = eq->getBandParameter (0, 0);

    {
        show (new ModLinkViewer (eq.get(), freq));
        EXPECT_EQ (viewer->getTitle().getText(), "MODS");
        EXPECT_EQ (viewer->getNumDepthSliders(), 0);
        EXPECT_EQ (viewer->getBounds().getWidth(), 80);
        EXPECT_EQ (viewer->getBounds().getHeight(), 156);
        EXPECT_EQ (viewer->getAddButton().getBounds().getCentre(), viewer->getLocalBounds().getCentre());
        saveSnapshot (*viewer, "viewer_empty");
        window.reset();
        viewer.reset();
    }

    const int kinds[] = { lfoMod, adsrMod, sequencerMod };
    juce::ReferenceCountedArray<AutoMod> mods;
    for (int k : kinds)
    {
        auto m = addMod (k);
        ASSERT_NE (m, nullptr);
        toggleModLink (freq, m, false);
        mods.add (m);
    }
    { const ModLinkLock::ScopedLockType sl (mods[1]->links.getLock()); mods[1]->links.getReference (0).scalar = -0.25f; }

    show (new ModLinkViewer (eq.get(), freq));
    ASSERT_EQ (viewer->getNumDepthSliders(), 3);
    EXPECT_GE (viewer->getWidth(), 142);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (viewer->getDepthSlider (i)->getX(), 10 + 28 * i);
        EXPECT_EQ (viewer->getDepthSlider (i)->getModulator(), mods[i].get());
    }
    EXPECT_EQ (viewer->getAddButton().getX(), 96);
    EXPECT_DOUBLE_EQ (viewer->getDepthSlider (1)->getValue(), -25.0);
    saveSnapshot (*viewer, "viewer_three_links");

    // A double click returns a depth to 0: the link stays, inactive.
    auto* second = viewer->getDepthSlider (1);
    const auto p = juce::Point<float> (12.0f, 40.0f);
    const auto t = juce::Time::currentTimeMillis();
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    deliverMouse (*second, p, left, t);
    deliverMouse (*second, p, {}, t + 20);
    deliverMouse (*second, p, left, t + 60);
    deliverMouse (*second, p, {}, t + 80);
    ASSERT_TRUE (pump ([&] { return second->getValue() == 0.0; }));
    EXPECT_EQ (depthOf (*mods[1], freq), 0.0f);
    EXPECT_EQ (freq->getValueObject()->linkCount, 3);
}

TEST_F (ViewerOnScreen, AModulatorsRowsEditTheLinkOfTheirOwnParameter)
{
    auto lfo = addMod (lfoMod);
    ASSERT_NE (lfo, nullptr);
    auto* freq1 = eq->getBandParameter (0, 0);
    auto* freq2 = eq->getBandParameter (1, 0);
    toggleModLink (freq1, lfo, false);
    toggleModLink (freq2, lfo, false);

    show (new ModLinkViewer (eq.get(), lfo));
    ASSERT_EQ (viewer->getNumDepthSliders(), 2);
    ASSERT_EQ (viewer->getNumParameterControls(), 2);
    EXPECT_EQ (viewer->getParameterControl (1)->getParameter(), freq2);

    // The first link goes away while the viewer is open; the second row
    // still edits band 2's link, and no link to band 1 comes back.
    toggleModLink (freq1, lfo, true);
    ASSERT_EQ (depthOf (*lfo, freq1), -1.0f);
    viewer->getDepthSlider (1)->setValue (-80.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (depthOf (*lfo, freq2), -0.8f);
    EXPECT_EQ (depthOf (*lfo, freq1), -1.0f);
    { const ModLinkLock::ScopedLockType sl (lfo->links.getLock()); EXPECT_EQ (lfo->links.size(), 1); }

    // Its own row brings its link back at the new depth.
    viewer->getDepthSlider (0)->setValue (30.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (depthOf (*lfo, freq1), 0.3f);
    EXPECT_EQ (freq1->getValueObject()->linkCount, 1);
}

TEST_F (ViewerOnScreen, ALinkWhoseParameterIsGoneIsSkipped)
{
    auto lfo = addMod (lfoMod);
    ASSERT_NE (lfo, nullptr);
    auto gone = std::make_unique<MidiParam> ("Gone", juce::NormalisableRange<float> (0.0f, 1.0f));
    toggleModLink (eq->getBandParameter (0, 0), lfo, false);
    {
        const ModLinkLock::ScopedLockType sl (lfo->links.getLock());
        lfo->links.add ({ gone.get(), 0.5f });
    }

    auto* paramViewer = new ModLinkViewer (eq.get(), gone.get());
    gone.reset();
    show (paramViewer);
    viewer->rebuild(); // its parameter is gone: nothing is listed any more
    EXPECT_EQ (viewer->getNumDepthSliders(), 0);
    window.reset();
    viewer.reset();

    show (new ModLinkViewer (eq.get(), lfo));
    EXPECT_EQ (viewer->getNumDepthSliders(), 1);
    EXPECT_EQ (viewer->getNumParameterControls(), 1);
}

// The depth sliders draw their modulator's present output while another
// thread runs the audio, as a host's audio thread does (this is the case
// that a thread sanitizer build watches).
TEST_F (ViewerOnScreen, DrawsItsModulatorsWhileAnotherThreadRunsTheAudio)
{
    auto* freq = eq->getBandParameter (0, 0);
    juce::ReferenceCountedArray<AutoMod> mods;
    for (int k : { lfoMod, sequencerMod, envFollowerMod })
    {
        auto m = addMod (k);
        ASSERT_NE (m, nullptr);
        toggleModLink (freq, m, false);
        mods.add (m);
    }
    show (new ModLinkViewer (eq.get(), freq));
    ASSERT_EQ (viewer->getNumDepthSliders(), 3);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (5);
        while (! stop)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f));
            midi.clear();
            eq->processBlock (buffer, midi);
            ++blocks;
            std::this_thread::yield();
        }
    });

    // Repaints all along, and a depth edit from the viewer in the middle.
    const bool ran = runMessageLoopUntil ([&]
    {
        viewer->repaint();
        if (blocks > 100 && viewer->getDepthSlider (0)->getValue() != 80.0)
            viewer->getDepthSlider (0)->setValue (80.0, juce::sendNotificationSync);
        return blocks > 400;
    }, 20000);
    stop = true;
    audio.join();

    EXPECT_TRUE (ran) << blocks.load() << " blocks";
    EXPECT_FLOAT_EQ (depthOf (*mods[0], freq), 0.8f);
    EXPECT_EQ (freq->getValueObject()->linkCount, 3);
}

/** A viewer as the knobs and the strip open it: its own temporary window on
    the desktop, owning and deleting itself. */
class ViewerOnDesktop : public ViewerOnScreen
{
protected:
    void TearDown() override
    {
        if (open != nullptr)
            delete open.getComponent();
        ViewerOnScreen::TearDown();
    }

    void openAt (ModLinkViewer* v, juce::Point<int> topLeft)
    {
        open = v;
        v->setTopLeftPosition (topLeft);
        v->setVisible (true);
        v->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        ASSERT_TRUE (pump ([&] { return open->isShowing() && open->getPeer() != nullptr; }));
    }

    /** Delivers a pointer move to `target`'s centre (the X pointer goes there too). */
    void pointerOnto (juce::Component& target)
    {
        const auto local = open->getLocalPoint (&target, target.getLocalBounds().getCentre());
        deliverPointerEvent (*open->getPeer(), local.toFloat(), {});
    }

    juce::Component::SafePointer<ModLinkViewer> open;
};

// The pointer comes straight onto a depth slider (never crossing the viewer's
// own background) and leaves again: the viewer fades and deletes itself a
// little over three seconds later.
TEST_F (ViewerOnDesktop, ClosesItselfOnceThePointerLeftEvenWhenItOnlyEverTouchedADepthSlider)
{
    auto lfo = addMod (lfoMod);
    ASSERT_NE (lfo, nullptr);
    auto* freq = eq->getBandParameter (0, 0);
    toggleModLink (freq, lfo, false);

    openAt (new ModLinkViewer (eq.get(), freq), { 200, 200 });
    ASSERT_EQ (open->getNumDepthSliders(), 1);

    pointerOnto (*open->getDepthSlider (0));
    deliverPointerEvent (*open->getPeer(), { -150.0f, -150.0f }, {});
    EXPECT_TRUE (runMessageLoopUntil ([&] { return open == nullptr; }, 15000)) << "the viewer stayed open";
}

// A control of the modulator-centric viewer holds the keyboard focus and
// another window takes it: the viewer deletes itself.
TEST_F (ViewerOnDesktop, ClosesItselfWhenItsFocusedControlLosesTheFocusToAnotherWindow)
{
    auto lfo = addMod (lfoMod);
    ASSERT_NE (lfo, nullptr);
    toggleModLink (eq->getBandParameter (0, 0), lfo, false);

    juce::TextEditor elsewhere;
    elsewhere.setSize (200, 40);
    TestWindow other (elsewhere, { 500, 400 });
    ASSERT_TRUE (other.waitUntilShowing());

    openAt (new ModLinkViewer (eq.get(), lfo), { 200, 200 });
    ASSERT_EQ (open->getNumParameterControls(), 1);
    auto* control = open->getParameterControl (0);
    control->grabKeyboardFocus();
    ASSERT_TRUE (pump ([&] { return control->hasKeyboardFocus (false); }));

    elsewhere.grabKeyboardFocus();
    ASSERT_TRUE (pump ([&] { return elsewhere.hasKeyboardFocus (false); }));
    EXPECT_TRUE (pump ([&] { return open == nullptr; })) << "the viewer stayed open";
}

juce::StringArray namesOf (const juce::PopupMenu& menu)
{
    juce::StringArray names;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        names.add (it.getItem().text);
    return names;
}

/** The newest desktop window (an open popup menu), or null. */
juce::Component* topDesktopWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    return desktop.getNumComponents() > 0 ? desktop.getComponent (desktop.getNumComponents() - 1) : nullptr;
}

// Two meta knobs are told apart in the "add" menu by the names their panel
// shows, and the item chosen on screen links the modulator it names.
TEST_F (ViewerOnDesktop, TheAddMenuNamesEachModulatorAsItsPanelShowsIt)
{
    auto lfo = addMod (lfoMod);
    ASSERT_NE (lfo, nullptr);
    while (eq->metaModulators.size() < 2)
        ASSERT_NE (eq->addMetaMod(), nullptr);
    auto* freq = eq->getBandParameter (0, 0);

    openAt (new ModLinkViewer (eq.get(), freq), { 200, 200 });
    juce::ReferenceCountedArray<AutoMod> offered;
    const auto names = namesOf (open->makeAddModMenu (offered));
    ASSERT_EQ (names.size(), offered.size());
    EXPECT_FALSE (names.contains ("META")) << names.joinIntoString (", ");
    for (int j = 0; j < eq->metaModulators.size(); ++j)
    {
        const int at = offered.indexOf (eq->metaModulators[j]);
        ASSERT_GE (at, 0) << j;
        EXPECT_EQ (names[at], "Meta " + juce::String (j + 1));
        EXPECT_EQ (ModLinkViewer::getPanelName (*eq, *eq->metaModulators[j]), names[at]);
    }
    EXPECT_EQ (names[offered.indexOf (lfo.get())], "LFO");

    // On screen: a click on "add" opens the menu; "Meta 2" is chosen there.
    auto& add = open->getAddButton();
    const auto addCentre = open->getLocalPoint (&add, add.getLocalBounds().getCentre()).toFloat();
    deliverPointerEvent (*open->getPeer(), addCentre, juce::ModifierKeys::leftButtonModifier);
    deliverPointerEvent (*open->getPeer(), addCentre, {});
    juce::Component* menuWindow = nullptr;
    ASSERT_TRUE (pump ([&]
    {
        menuWindow = topDesktopWindow();
        return menuWindow != nullptr && menuWindow != open.getComponent() && menuWindow->isShowing();
    }));
    runMessageLoopUntil ([] { return false; }, 300);
    saveSnapshot (*menuWindow, "viewer_add_menu");

    juce::Component* meta2 = nullptr;
    for (auto* child : menuWindow->getChildren())
        if (auto* handler = child->getAccessibilityHandler())
            if (handler->getTitle() == "Meta 2")
                meta2 = child;
    ASSERT_NE (meta2, nullptr) << "no item titled Meta 2";
    const auto itemCentre = menuWindow->getLocalPoint (meta2, meta2->getLocalBounds().getCentre()).toFloat();
    deliverPointerEvent (*menuWindow->getPeer(), itemCentre, {});
    deliverPointerEvent (*menuWindow->getPeer(), itemCentre, juce::ModifierKeys::leftButtonModifier);
    deliverPointerEvent (*menuWindow->getPeer(), itemCentre, {});
    ASSERT_TRUE (pump ([&] { return open != nullptr && open->getNumDepthSliders() == 1; }));
    EXPECT_EQ (open->getDepthSlider (0)->getModulator(), eq->metaModulators[1].get());
}

// Placed partly off the screen (a knob at the screen's left edge centres it
// on itself), the viewer moves itself onto the screen's work area.
TEST_F (ViewerOnDesktop, KeepsItselfOnTheScreen)
{
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    struct Case { const char* name; juce::Point<int> topLeft; };
    const Case cases[] = {
        { "left edge", { area.getX() - 5, 200 } },
        { "right edge", { area.getRight() - 30, 200 } },
        { "bottom", { 200, area.getBottom() - 40 } },
    };
    for (const auto& c : cases)
    {
        openAt (new ModLinkViewer (eq.get(), eq->getBandParameter (0, 0)), c.topLeft);
        EXPECT_TRUE (area.contains (open->getScreenBounds())) << c.name << ": " << open->getScreenBounds().toString();
        delete open.getComponent();
    }

    // Growing (links added while it is open) keeps it there too.
    auto* freq = eq->getBandParameter (0, 0);
    openAt (new ModLinkViewer (eq.get(), freq), { area.getRight() - 80, 200 });
    for (int k : { lfoMod, adsrMod, sequencerMod })
        toggleModLink (freq, addMod (k), false);
    open->rebuild();
    ASSERT_EQ (open->getNumDepthSliders(), 3);
    EXPECT_TRUE (area.contains (open->getScreenBounds())) << open->getScreenBounds().toString();
}

TEST (TypeChooser, ItsSixButtonsFormACentredGridAndOutsideAStripDoNothing)
{
    auto mod = juce::ReferenceCountedObjectPtr<AutoMod> (new AutoMod());
    BlankModUI chooser (mod);
    chooser.setSize (200, 100);

    const juce::Rectangle<int> expected[] = { { 24, 0, 48, 48 }, { 76, 0, 48, 48 }, { 128, 0, 48, 48 },
                                              { 24, 52, 48, 48 }, { 76, 52, 48, 48 }, { 128, 52, 48, 48 } };
    const char* labels[] = { "adsr", "lfo", "Audio", "env fol", "Seq", "Curve" };
    ASSERT_EQ (chooser.getNumSelectors(), 6);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (chooser.getSelector (i)->getBounds(), expected[i]) << i;
        EXPECT_EQ (chooser.getSelector (i)->getButtonText(), labels[i]);
    }

    chooser.getSelector (1)->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (mod->modType.load(), blankMod);
}
} // namespace

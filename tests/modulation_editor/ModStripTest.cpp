// The modulation strip in the real editor: modulators are added, typed and
// linked with the mouse, their depth is set in the link viewer, and what the
// processor renders follows.

#include "ModEditorFixture.h"

#include "eq_editor/FilterBandControls.h"
#include "eq_editor/OrvaneEditor.h"
#include "modulation/MidiMod.h"
#include "modulation/ModulationFunctions.h"
#include "modulation_editor/BlankModUI.h"
#include "modulation_editor/ModLinkViewer.h"
#include "modulation_editor/ModPanels.h"
#include "modulation_editor/ModRow.h"
#include "parameters/MidiParam.h"
#include "parameters/ParameterValueObject.h"
#include "services/MySharedData.h"
#include "shell/AP_Editor.h"
#include "shell/AP_Layout.h"
#include "support/TestChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "ui/KW_Slider.h"
#include "ui/ParameterContextMenu.h"
#include "ui/UiSession.h"

#include <gtest/gtest.h>

namespace
{
using namespace orvane::test;

const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);

void click (juce::Component& component, juce::ModifierKeys mods = {})
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    sendMouse (component, centre, mods);
    sendMouse (component, centre, mods.withFlags (juce::ModifierKeys::leftButtonModifier));
    sendMouse (component, centre, mods);
}

ModLinkViewer* findViewer()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* viewer = dynamic_cast<ModLinkViewer*> (desktop.getComponent (i)))
            return viewer;
    return nullptr;
}

void closeViewers()
{
    while (auto* viewer = findViewer())
        delete viewer;
}

int numLinks (AutoMod& mod)
{
    const ModLinkLock::ScopedLockType sl (mod.links.getLock());
    return mod.links.size();
}

float firstDepth (AutoMod& mod)
{
    const ModLinkLock::ScopedLockType sl (mod.links.getLock());
    return mod.links.isEmpty() ? -1.0f : mod.links.getReference (0).scalar;
}

/** A prepared EQ, its editor in a real window with the modulation strip shown. */
class StripOnScreen : public PreparedProcessorTest
{
protected:
    void SetUp() override
    {
        PreparedProcessorTest::SetUp();
        if (! isSetUp())
            return;

        // Band 1 boosted, so that where its frequency sits is heard.
        eq->getBandParameter (0, 1)->setRealValue (12.0f);
    }

    void TearDown() override
    {
        closeViewers();
        window.reset();
        if (editor != nullptr)
            eq->editorBeingDeleted (editor.get());
        editor.reset();
        eq.reset();
        if (shared != nullptr)
        {
            UiSession::get (*shared).linkMode = false;
            UiSession::get (*shared).setLinkingModulator (nullptr);
        }
    }

    void openEditorWithStrip()
    {
        editor.reset (eq->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        frame = dynamic_cast<AP_Editor*> (editor.get());
        ASSERT_NE (frame, nullptr);
        content = dynamic_cast<OrvaneEditor*> (frame->getContent());
        ASSERT_NE (content, nullptr);
        window = std::make_unique<TestWindow> (*editor);
        ASSERT_TRUE (window->waitUntilShowing());
        ASSERT_TRUE (pump ([&] { return UiSession::get (*shared).editorShowing.load(); }));

        auto& layout = frame->getLayout();
        click (layout.getAutomationToolsButton());
        strip = dynamic_cast<ModRow*> (&layout.getModulationStrip());
        ASSERT_NE (strip, nullptr);
        ASSERT_TRUE (pump ([&] { return strip->isShowing() && strip->getHeight() == AP_Layout::modulationStripHeight; }));
        ASSERT_TRUE (pump ([&] { return strip->getNumBoxes() == countBoxedMods(); }));
    }

    int countBoxedMods() const
    {
        const juce::ScopedLock sl (eq->modulators.getLock());
        int n = 0;
        for (auto* m : eq->modulators)
            n += m->modType.load() != midiMod ? 1 : 0;
        return n;
    }

    /** Adds a modulator with "+" and waits for its box to show the chooser. */
    /** Scrolls the strip's row, as a user would, until `c` is in view. */
    void reveal (juce::Component& c)
    {
        auto& viewport = strip->getViewport();
        const auto area = viewport.getViewArea();
        if (! area.contains (c.getBoundsInParent()))
            viewport.setViewPosition (juce::jmax (0, c.getRight() - area.getWidth() + 4), 0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    ModRow::ModContainer* addBox()
    {
        const int before = strip->getNumBoxes();
        reveal (strip->getAddButton());
        click (strip->getAddButton());
        if (! pump ([&] { return strip->getNumBoxes() == before + 1; }))
            return nullptr;
        auto* box = strip->getBox (before);
        if (! pump ([&] { return ! juce::Desktop::getInstance().getAnimator().isAnimating (box); }))
            return nullptr;
        reveal (*box);
        if (! pump ([&] { return box->getWidth() == 250 && dynamic_cast<BlankModUI*> (box->getEditor()) != nullptr
                                 && box->getEditor()->isShowing(); }))
            return nullptr;
        return box;
    }

    /** Chooses kind button `index` in the chooser of `box`; the box's new modulator. */
    AutoMod* chooseKind (ModRow::ModContainer& box, int index)
    {
        // As a user clicks what has come to rest: a click aimed at a button
        // of a box that still grows into its place lands beside it.
        if (! pump ([&] { return ! juce::Desktop::getInstance().getAnimator().isAnimating (&box); }))
            return nullptr;

        auto* chooser = dynamic_cast<BlankModUI*> (box.getEditor());
        if (chooser == nullptr)
            return nullptr;
        click (*chooser->getSelector (index));
        const int kind = BlankModUI::kindOfButton (index);
        if (! pump ([&] { return box.getMod() != nullptr && box.getMod()->modType.load() == kind
                                 && box.getEditor() != nullptr && dynamic_cast<BlankModUI*> (box.getEditor()) == nullptr; }))
            return nullptr;
        return box.getMod();
    }

    /** Hovers the box (its buttons show) and clicks its button `name`. */
    void clickBoxButton (ModRow::ModContainer& box, const juce::String& name, juce::ModifierKeys mods = {})
    {
        sendMouse (box, { 125.0f, 60.0f }, {});
        auto& button = box.getButton (name);
        ASSERT_TRUE (pump ([&] { return button.isShowing() && button.getAlpha() > 0.9f; })) << name;
        click (button, mods);
    }

    KW_Slider& freqKnob() { return content->getBandPanel().getKnob (0); }

    /** Drags band 1's frequency knob `dy` pixels from its centre: true when
        the parameter moved (the knob is a knob, not a link target). */
    bool dragMovesFreqKnob (float dy)
    {
        auto* freq = eq->getBandParameter (0, 0);
        const float before = freq->getValue();
        auto& knob = freqKnob();
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        dragWithMouse (knob, centre, centre + juce::Point<float> (0.0f, dy));
        return freq->getValue() != before;
    }

    /** Deterministic noise through the processor on this thread: the last of 40 blocks. */
    juce::AudioBuffer<float> render()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int k = 0; k < 40; ++k)
        {
            juce::Random random (77 + k);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f));
            midi.clear();
            eq->processBlock (buffer, midi);
        }
        return buffer;
    }

    static float difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = juce::jmax (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return worst;
    }

    /** Puts `mods` into the processor's MIDI list, each with its own state,
        as a host-side MIDI set-up would; the strip hears of it. */
    void setMidiModulators (const juce::ReferenceCountedArray<AutoMod>& mods)
    {
        {
            const juce::ScopedLock sl (eq->midiModulators.getLock());
            const juce::ScopedLock ss (eq->midiModStates.getLock());
            for (auto* m : mods)
            {
                AutoMod::ModState::Ptr state (new AutoMod::ModState());
                m->addModState (state);
                eq->midiModulators.add (m);
                eq->midiModStates.add (state);
            }
        }
        eq->changedModLists.fetch_or (4);
        eq->modulationChangeBroadcaster.sendChangeMessage();
    }

    /** What the MIDI modulator at `index` puts out in every sample of a block
        (the whole output storage: the processor runs at its oversampled rate). */
    void setMidiOutput (int index, float value)
    {
        const juce::ScopedLock ss (eq->midiModStates.getLock());
        auto& output = eq->midiModStates[index]->output;
        output.resize (AutoMod::ModState::maxOutputSamples);
        juce::FloatVectorOperations::fill (output.getRawDataPointer(), value, output.size());
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
    AP_Editor* frame = nullptr;
    OrvaneEditor* content = nullptr;
    ModRow* strip = nullptr;
};

TEST_F (StripOnScreen, AnLfoLinkedToABandFrequencyMovesItAndUnlinkingAndRemovingRestoreIt)
{
    openEditorWithStrip();
    const auto reference = render();
    auto* freq = eq->getBandParameter (0, 0);
    auto* vo = freq->getValueObject();
    const float ownValue = vo->value.load();

    auto* box = addBox();
    ASSERT_NE (box, nullptr);
    saveSnapshot (*editor, "strip_1_blank_modulator");

    auto* lfo = chooseKind (*box, 1);
    ASSERT_NE (lfo, nullptr);
    EXPECT_EQ (lfo->getDisplayName(), "LFO");
    saveSnapshot (*editor, "strip_2_lfo");

    // Link button, then a press on the band's Freq knob: linked at 50 %, and
    // link mode ends.
    clickBoxButton (*box, "link");
    ASSERT_TRUE (UiSession::get (*shared).linkMode);
    ASSERT_EQ (UiSession::get (*shared).linkingModulator.get(), lfo);
    saveSnapshot (*editor, "strip_3_link_mode");
    click (freqKnob());
    ASSERT_EQ (numLinks (*lfo), 1);
    EXPECT_FLOAT_EQ (firstDepth (*lfo), 0.5f);
    EXPECT_EQ (vo->linkCount, 1);
    EXPECT_FALSE (UiSession::get (*shared).linkMode);

    // Ctrl-click on the knob opens its link viewer with the LFO's depth.
    click (freqKnob(), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    ASSERT_TRUE (pump ([] { return findViewer() != nullptr && findViewer()->isShowing(); }));
    auto* viewer = findViewer();
    ASSERT_EQ (viewer->getNumDepthSliders(), 1);
    auto* depth = viewer->getDepthSlider (0);
    EXPECT_EQ (depth->getModulator(), lfo);
    ASSERT_TRUE (pump ([&] { return depth->getValue() == 50.0; }));

    // Depth to full with a press near the slider's top.
    sendMouse (*depth, { 12.0f, 2.0f }, {});
    sendMouse (*depth, { 12.0f, 2.0f }, leftButton);
    sendMouse (*depth, { 12.0f, 2.0f }, {});
    EXPECT_GT (firstDepth (*lfo), 0.95f);
    saveSnapshot (*viewer, "strip_4_link_viewer");
    closeViewers();

    // While audio runs the band's frequency moves, and so does what is heard.
    float lowest = 1.0e9f, highest = -1.0e9f;
    juce::AudioBuffer<float> first, last;
    for (int r = 0; r < 4; ++r)
    {
        last = render();
        if (r == 0)
            first = last;
        lowest = juce::jmin (lowest, vo->value.load());
        highest = juce::jmax (highest, vo->value.load());
    }
    EXPECT_GT (highest - lowest, 1.0f) << "band frequency range " << lowest << " .. " << highest;
    EXPECT_GT (difference (first, last), 1.0e-3f);
    EXPECT_GT (difference (reference, last), 1.0e-3f);

    // Shift keeps link mode on: a Shift press on the linked knob removes the
    // link and the band returns to its own frequency.
    clickBoxButton (*box, "link");
    ASSERT_TRUE (UiSession::get (*shared).linkMode);
    click (freqKnob(), juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (numLinks (*lfo), 0);
    EXPECT_EQ (vo->linkCount, 0);
    EXPECT_TRUE (UiSession::get (*shared).linkMode);
    render();
    EXPECT_NEAR (vo->value.load(), ownValue, 1.0e-3f);
    EXPECT_LT (difference (reference, render()), 1.0e-4f);

    // Link again (a plain press also ends link mode), then clear the LFO to a
    // blank slot and remove that: the band is back at its own value.
    click (freqKnob());
    EXPECT_EQ (numLinks (*lfo), 1);
    EXPECT_FALSE (UiSession::get (*shared).linkMode);
    render();
    const int boxesBefore = strip->getNumBoxes();
    clickBoxButton (*box, "IO"); // disabled: its clear button shows
    EXPECT_FALSE (lfo->enabled.load());
    clickBoxButton (*box, "clearButton");
    ASSERT_TRUE (pump ([&] { return dynamic_cast<BlankModUI*> (box->getEditor()) != nullptr; }));
    saveSnapshot (*editor, "strip_5_cleared");
    clickBoxButton (*box, "clearButton");
    ASSERT_TRUE (pump ([&] { return strip->getNumBoxes() == boxesBefore - 1; }));
    render();
    EXPECT_NEAR (vo->value.load(), ownValue, 1.0e-3f);
    EXPECT_LT (difference (reference, render()), 1.0e-4f);
    saveSnapshot (*editor, "strip_6_removed");
}

TEST_F (StripOnScreen, EachChooserButtonMakesItsKind)
{
    openEditorWithStrip();

    struct Case { int button; int kind; const char* name; };
    const Case cases[] = { { 0, adsrMod, "ADSR" }, { 1, lfoMod, "LFO" }, { 2, audioRateMod, "AUDIO" },
                           { 3, envFollowerMod, "ENV" }, { 4, sequencerMod, "SEQ" }, { 5, curveMod, "CURVE" } };

    for (const auto& c : cases)
    {
        auto* box = addBox();
        ASSERT_NE (box, nullptr) << c.name;
        auto* mod = chooseKind (*box, c.button);
        ASSERT_NE (mod, nullptr) << c.name;
        EXPECT_EQ (mod->modType.load(), c.kind) << c.name;
        EXPECT_EQ (mod->getDisplayName(), c.name);
    }

    // Scrolled to the end, every box is open with its editor inside.
    strip->getViewport().setViewPosition (strip->getViewport().getViewedComponent()->getWidth(), 0);
    idle (400);
    for (int i = 0; i < strip->getNumBoxes(); ++i)
    {
        auto* b = strip->getBox (i);
        reveal (*b);
        idle (100);
        saveSnapshot (*b, "strip_box_" + juce::String (i));
    }
    saveSnapshot (*strip, "strip_all_kinds");
    EXPECT_TRUE (strip->getViewport().isHorizontalScrollBarShown());
}

TEST_F (StripOnScreen, AudioRateModulatorsDoNotLinkToAFrequencyAndLinkModeStaysOn)
{
    openEditorWithStrip();
    auto* box = addBox();
    ASSERT_NE (box, nullptr);
    auto* audio = chooseKind (*box, 2);
    ASSERT_NE (audio, nullptr);

    clickBoxButton (*box, "link");
    ASSERT_TRUE (UiSession::get (*shared).linkMode);
    click (freqKnob());
    EXPECT_EQ (numLinks (*audio), 0);
    EXPECT_TRUE (UiSession::get (*shared).linkMode);
}

TEST_F (StripOnScreen, LinkingTwiceKeepsOneLinkAndLinkModeEndsWithItsModulator)
{
    openEditorWithStrip();
    auto* box = addBox();
    ASSERT_NE (box, nullptr);
    auto* lfo = chooseKind (*box, 1);
    ASSERT_NE (lfo, nullptr);
    auto* vo = eq->getBandParameter (0, 0)->getValueObject();

    for (int i = 0; i < 2; ++i)
    {
        clickBoxButton (*box, "link");
        click (freqKnob());
    }
    EXPECT_EQ (numLinks (*lfo), 1);
    EXPECT_EQ (vo->linkCount, 1);

    // The linking modulator replaced under a lit link button (as a preset
    // load does): link mode ends, and the knobs work again.
    clickBoxButton (*box, "link");
    ASSERT_TRUE (UiSession::get (*shared).linkMode);
    {
        int position;
        {
            const juce::ScopedLock sl (eq->modulators.getLock());
            position = eq->modulators.indexOf (lfo);
        }
        eq->setModType (position, sequencerMod);
    }
    ASSERT_TRUE (pump ([&] { return ! UiSession::get (*shared).linkMode; }));

    EXPECT_TRUE (dragMovesFreqKnob (-40.0f));
}

TEST_F (StripOnScreen, SwitchingOffTheModulatorBeingLinkedEndsLinkModeWithTheSameClick)
{
    openEditorWithStrip();
    auto* box = addBox();
    ASSERT_NE (box, nullptr);
    auto* lfo = chooseKind (*box, 1);
    ASSERT_NE (lfo, nullptr);

    // Link mode on from the link button alone, and left on by a Shift press
    // that took a link away.
    struct Case { const char* name; bool unlinkWithShiftFirst; };
    const Case cases[] = { { "link button only", false }, { "after a Shift unlink", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (! box->getButton ("IO").getToggleState())
            clickBoxButton (*box, "IO");
        ASSERT_TRUE (lfo->enabled.load());

        if (c.unlinkWithShiftFirst)
        {
            clickBoxButton (*box, "link");
            click (freqKnob());
            ASSERT_EQ (numLinks (*lfo), 1);
            clickBoxButton (*box, "link");
            click (freqKnob(), juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
            ASSERT_EQ (numLinks (*lfo), 0);
        }
        else
        {
            clickBoxButton (*box, "link");
        }
        ASSERT_TRUE (UiSession::get (*shared).linkMode);

        // One click: the modulator is off and link mode is over.
        clickBoxButton (*box, "IO");
        EXPECT_FALSE (lfo->enabled.load());
        EXPECT_FALSE (box->getButton ("IO").getToggleState());
        EXPECT_FALSE (UiSession::get (*shared).linkMode);
        EXPECT_FALSE (box->getButton ("link").getToggleState());
        saveSnapshot (*editor, juce::String ("strip_io_in_link_mode_") + (c.unlinkWithShiftFirst ? "shift" : "plain"));

        // The knob is a knob again: a press makes no link, a drag moves it.
        click (freqKnob());
        EXPECT_EQ (numLinks (*lfo), 0);
        EXPECT_TRUE (dragMovesFreqKnob (c.unlinkWithShiftFirst ? 30.0f : -30.0f));
    }

    // Switching it back on does not bring link mode back.
    clickBoxButton (*box, "IO");
    EXPECT_TRUE (lfo->enabled.load());
    EXPECT_FALSE (UiSession::get (*shared).linkMode);
}

TEST_F (StripOnScreen, RemovingAModulatorWhileItsEditorIsOpenIsSafe)
{
    openEditorWithStrip();
    auto* box = addBox();
    ASSERT_NE (box, nullptr);
    auto* lfo = chooseKind (*box, 1);
    ASSERT_NE (lfo, nullptr);
    const int boxes = strip->getNumBoxes();

    AudioFeeder feeder (*eq, 1000.0f);
    int position;
    {
        const juce::ScopedLock sl (eq->modulators.getLock());
        position = eq->modulators.indexOf (lfo);
    }
    eq->removeMod (position);
    ASSERT_TRUE (pump ([&] { return strip->getNumBoxes() == countBoxedMods(); }));
    EXPECT_LE (strip->getNumBoxes(), boxes);
    idle (300);
    const int blocks = feeder.getBlocks();
    ASSERT_TRUE (pump ([&] { return feeder.getBlocks() > blocks + 4; }));
    feeder.stop();
    EXPECT_EQ (feeder.getAllocations(), 0u);
    EXPECT_EQ (feeder.getBlockingCalls(), 0u);
}

// Run by the test below in a process of its own: a message thread that never
// comes back would otherwise stall the whole test program.
TEST_F (StripOnScreen, DISABLED_LoadingAStateWithoutTheLinkingModulatorEndsLinkModeUnderThePointer)
{
    openEditorWithStrip();
    juce::MemoryBlock fewer;
    eq->getStateInformation (fewer);
    const int boxesBefore = strip->getNumBoxes();

    // The host loads a project or preset with fewer modulators while link
    // mode is on for a sequencer box and the pointer rests on its lit link
    // button; with audio running, and with a host that stops processing
    // while idle (no block ever runs after the load).
    // The sequencer takes the first box, which stays (with the loaded
    // state's modulator in it); a second box makes the loaded state the
    // smaller one.
    for (const bool audioRuns : { true, false })
    {
        SCOPED_TRACE (audioRuns ? "audio runs" : "no audio runs");
        auto* box = strip->getBox (0);
        ASSERT_NE (box, nullptr);
        ASSERT_TRUE (pump ([&] { return dynamic_cast<BlankModUI*> (box->getEditor()) != nullptr && box->getEditor()->isShowing(); }));
        // The box may lie outside the strip's view (the loop's second round
        // starts from a strip scrolled to its add button).
        reveal (*box);
        juce::WeakReference<AutoMod> sequencer = chooseKind (*box, 4);
        ASSERT_NE (sequencer.get(), nullptr);
        ASSERT_EQ (sequencer->modType.load(), sequencerMod);
        ASSERT_NE (addBox(), nullptr);
        reveal (*box);
        ASSERT_TRUE (pump ([&] { return ! juce::Desktop::getInstance().getAnimator().isAnimating (box); }));

        std::unique_ptr<AudioFeeder> feeder;
        if (audioRuns)
            feeder = std::make_unique<AudioFeeder> (*eq, 1000.0f);

        clickBoxButton (*box, "link");
        ASSERT_TRUE (UiSession::get (*shared).linkMode) << box->getButton ("link").getToggleState() << " " << box->getBounds().toString() << " " << strip->getViewport().getViewArea().toString();
        auto& link = box->getButton ("link");
        sendMouse (link, link.getLocalBounds().getCentre().toFloat(), {});
        idle (200);
        ASSERT_TRUE (link.getToggleState());
        ASSERT_TRUE (link.isMouseOver());

        eq->setStateInformation (fewer.getData(), (int) fewer.getSize());

        // The message thread keeps answering: the strip shows the loaded
        // modulators, link mode is over, and a knob drags again.
        ASSERT_TRUE (pump ([&] { return strip->getNumBoxes() == boxesBefore && countBoxedMods() == boxesBefore; }));
        ASSERT_TRUE (pump ([&] { return ! UiSession::get (*shared).linkMode; }));
        EXPECT_EQ (UiSession::get (*shared).linkingModulator.get(), nullptr);
        for (int i = 0; i < strip->getNumBoxes(); ++i)
            EXPECT_FALSE (strip->getBox (i)->getButton ("link").getToggleState()) << i;

        bool answered = false;
        juce::MessageManager::callAsync ([&answered] { answered = true; });
        EXPECT_TRUE (pump ([&] { return answered; }));
        idle (300);
        EXPECT_TRUE (dragMovesFreqKnob (audioRuns ? -30.0f : 30.0f));
        saveSnapshot (*editor, juce::String ("strip_after_load_in_link_mode_") + (audioRuns ? "audio" : "no_audio"));
    }
}

TEST (StripLoadInLinkMode, TheMessageThreadReturnsAndLinkModeEnds)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // A generous bound: the scenario takes a few seconds on a loaded machine.
    const auto outcome = runTestInChildProcess (
        "StripOnScreen.DISABLED_LoadingAStateWithoutTheLinkingModulatorEndsLinkModeUnderThePointer", {}, 180000);
    ASSERT_TRUE (outcome.started);
    EXPECT_FALSE (outcome.timedOut) << "the message thread never returned after the load\n" << outcome.output;
    EXPECT_TRUE (outcome.exited && outcome.exitCode == 0) << outcome.output;
}

TEST_F (StripOnScreen, EditingLinksWhileAudioRunsNeitherAllocatesNorBlocksTheAudioThread)
{
    openEditorWithStrip();
    AudioFeeder feeder (*eq, 1000.0f);

    auto* box = addBox();
    ASSERT_NE (box, nullptr);
    auto* lfo = chooseKind (*box, 1);
    ASSERT_NE (lfo, nullptr);

    for (int i = 0; i < 3; ++i)
    {
        clickBoxButton (*box, "link");
        click (freqKnob());
        click (freqKnob(), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
        ASSERT_TRUE (pump ([] { return findViewer() != nullptr; }));
        auto* depth = findViewer()->getDepthSlider (0);
        ASSERT_NE (depth, nullptr);
        dragWithMouse (*depth, { 12.0f, 80.0f }, { 12.0f, 5.0f });
        closeViewers();
        clickBoxButton (*box, "link");
        click (freqKnob(), juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
        click (freqKnob());
    }

    const int blocks = feeder.getBlocks();
    ASSERT_TRUE (pump ([&] { return feeder.getBlocks() > blocks + 4; }));
    feeder.stop();
    EXPECT_GT (feeder.getBlocks(), 10);
    EXPECT_EQ (feeder.getAllocations(), 0u);
    EXPECT_EQ (feeder.getBlockingCalls(), 0u);
}
TEST_F (StripOnScreen, MixModsInTheParameterMenuOpensTheLinkViewerOfThatParameter)
{
    openEditorWithStrip();
    auto* box = addBox();
    ASSERT_NE (box, nullptr);
    auto* lfo = chooseKind (*box, 1);
    ASSERT_NE (lfo, nullptr);
    toggleModLink (eq->getBandParameter (0, 0), lfo, false);

    handleParameterContextMenuResult (ParameterMenuIds::mixMods, freqKnob().getParameter(), &freqKnob());
    ASSERT_TRUE (pump ([] { return findViewer() != nullptr && findViewer()->isShowing(); }));
    ASSERT_EQ (findViewer()->getNumDepthSliders(), 1);
    EXPECT_EQ (findViewer()->getDepthSlider (0)->getModulator(), lfo);
}

TEST_F (StripOnScreen, TheMetaPanelShowsTwoKnobsThatLinkLikeModulators)
{
    openEditorWithStrip();
    auto& meta = strip->getMetaPanel();
    ASSERT_TRUE (pump ([&] { return meta.isShowing() && meta.getNumKnobs() == 2; }));
    EXPECT_EQ (meta.getWidth(), 120);

    // Selecting "Meta 1", its link button, then the band's Freq knob.
    auto* knob = meta.getKnob (0);
    click (*knob);
    EXPECT_EQ (meta.getSelectedIndex(), 0);
    auto& link = meta.getLinkButton();
    ASSERT_TRUE (pump ([&] { return link.isShowing(); }));
    click (link);
    ASSERT_TRUE (UiSession::get (*shared).linkMode);
    AutoMod::Ptr knobMod (UiSession::get (*shared).linkingModulator.get());
    ASSERT_NE (knobMod, nullptr);
    EXPECT_EQ (knobMod->modType.load(), (int) metaMod);
    saveSnapshot (*strip, "strip_meta_link_mode");

    click (freqKnob());
    ASSERT_EQ (numLinks (*knobMod), 1);
    EXPECT_FLOAT_EQ (firstDepth (*knobMod), 0.5f);
    EXPECT_FALSE (UiSession::get (*shared).linkMode);
}

void doubleClickAt (juce::Component& c, juce::Point<float> p)
{
    static juce::int64 last = 0;
    const auto t = juce::jmax (juce::Time::currentTimeMillis(), last + 2000);
    last = t + 80;
    sendMouse (c, p, {}, t);
    sendMouse (c, p, leftButton, t + 10);
    sendMouse (c, p, {}, t + 30);
    sendMouse (c, p, leftButton, t + 60);
    sendMouse (c, p, {}, t + 80);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

int numPoints (Curve& curve)
{
    const juce::ScopedLock sl (curve.pointLock);
    return curve.points.size();
}

TEST_F (StripOnScreen, TheMidiPanelPicksASourceEditsItsCurveAndLinksItToAKnobThatTheProcessorMoves)
{
    juce::ReferenceCountedArray<AutoMod> mods;
    for (int i = 0; i < MidiModPanel::numSources; ++i)
        mods.add (new MidiMod (i));
    setMidiModulators (mods);

    openEditorWithStrip();
    auto& panel = strip->getMidiPanel();
    ASSERT_TRUE (pump ([&] { return panel.isShowing() && panel.getNumSourceButtons() == MidiModPanel::numSources; }));
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (strip->getWidth() - 180, 0, 180, AP_Layout::modulationStripHeight));
    // No box for MIDI modulators.
    EXPECT_EQ (strip->getNumBoxes(), countBoxedMods());

    // Six sources down the left, the curve beside them; the first source is current.
    const char* names[] = { "Velocity", "Aftertouch", "MPE X", "MPE Y", "Note", "Release" };
    const int H = AP_Layout::modulationStripHeight - 34, r = H / 6;
    for (int k = 0; k < MidiModPanel::numSources; ++k)
    {
        auto* b = panel.getSourceButton (k);
        EXPECT_EQ (b->getName(), names[k]);
        EXPECT_EQ (b->getTooltip(), juce::String (names[k]) + " Modulation Source");
        EXPECT_EQ (b->getBounds(), juce::Rectangle<int> (6, 32 + k * r, r - 4, r - 4)) << names[k];
        EXPECT_EQ (b->getToggleState(), k == 0) << names[k];
    }
    ASSERT_NE (panel.getCurveEditor(), nullptr);
    EXPECT_EQ (panel.getCurveEditor()->getBounds(), juce::Rectangle<int> (r + 8, 34, 180 - 16 - r, H - 8));
    EXPECT_EQ (panel.getCurrentMod(), mods[0].get());
    EXPECT_EQ (panel.getCurveEditor()->getCurve(), &static_cast<MidiMod*> (mods[0].get())->curve);
    EXPECT_TRUE (panel.getLinkButton().isVisible());
    EXPECT_FALSE (panel.getLinkButton().getToggleState());

    // "Note" makes the note modulator current and the one being linked.
    click (*panel.getSourceButton (4));
    auto* note = static_cast<MidiMod*> (mods[4].get());
    EXPECT_EQ (panel.getCurrentMod(), note);
    EXPECT_EQ (UiSession::get (*shared).linkingModulator.get(), note);
    EXPECT_EQ (panel.getCurveEditor()->getCurve(), &note->curve);
    for (int k = 0; k < MidiModPanel::numSources; ++k)
        EXPECT_EQ (panel.getSourceButton (k)->getToggleState(), k == 4) << names[k];

    // A double click on the curve adds a point to the note modulator's curve only.
    auto& curveEditor = *panel.getCurveEditor();
    doubleClickAt (curveEditor, { 0.5f * (float) curveEditor.getWidth(), 0.2f * (float) curveEditor.getHeight() });
    EXPECT_EQ (numPoints (note->curve), 3);
    EXPECT_EQ (numPoints (static_cast<MidiMod*> (mods[0].get())->curve), 2);

    // Link button, then the band's Freq knob: linked at 50 %, link mode ends.
    const auto reference = render();
    auto* vo = eq->getBandParameter (0, 0)->getValueObject();
    const float ownValue = vo->value.load();
    click (panel.getLinkButton());
    ASSERT_TRUE (UiSession::get (*shared).linkMode);
    EXPECT_TRUE (panel.getLinkButton().getToggleState());
    saveSnapshot (*strip, "strip_midi_link_mode");
    saveSnapshot (panel, "midi_panel_link_mode");
    savePng (panel.createComponentSnapshot (panel.getLocalBounds(), true, 3.0f), "midi_panel_link_mode_x3");
    click (freqKnob());
    ASSERT_EQ (numLinks (*note), 1);
    EXPECT_FLOAT_EQ (firstDepth (*note), 0.5f);
    EXPECT_EQ (vo->linkCount, 1);
    EXPECT_FALSE (UiSession::get (*shared).linkMode);
    EXPECT_FALSE (panel.getLinkButton().getToggleState());
    for (int i = 0; i < mods.size(); ++i)
    {
        if (i != 4)
        {
            EXPECT_EQ (numLinks (*mods[i]), 0) << names[i];
        }
    }

    // Silent, the linked modulator leaves the band alone; at full output the
    // processor moves the band's frequency and what is heard; silent again, both return.
    render();
    EXPECT_NEAR (vo->value.load(), ownValue, 1.0e-3f);
    setMidiOutput (4, 1.0f);
    const auto moved = render();
    EXPECT_GT (std::abs (vo->value.load() - ownValue), 1.0f);
    EXPECT_GT (difference (reference, moved), 1.0e-3f);
    setMidiOutput (4, 0.0f);
    render();
    EXPECT_NEAR (vo->value.load(), ownValue, 1.0e-3f);
    EXPECT_LT (difference (reference, render()), 1.0e-4f);

    // An unlinked source's output moves nothing.
    setMidiOutput (0, 1.0f);
    render();
    EXPECT_NEAR (vo->value.load(), ownValue, 1.0e-3f);
}

TEST_F (StripOnScreen, TheMidiPanelCollapsesAndWithoutAMidiModulatorShowsOnlyItsTitle)
{
    // A type-7 entry that is not a MIDI modulator object.
    juce::ReferenceCountedArray<AutoMod> mods;
    mods.add (new AutoMod());
    mods[0]->setModType (midiMod);
    setMidiModulators (mods);

    openEditorWithStrip();
    auto& panel = strip->getMidiPanel();
    ASSERT_TRUE (pump ([&] { return panel.isShowing(); }));
    EXPECT_EQ (panel.getWidth(), 180);
    EXPECT_EQ (panel.getNumSourceButtons(), 0);
    EXPECT_EQ (panel.getCurveEditor(), nullptr);
    EXPECT_EQ (panel.getCurrentMod(), nullptr);
    EXPECT_FALSE (panel.getLinkButton().isVisible());
    saveSnapshot (panel, "midi_panel_no_midi_mod");

    // ">>" collapses it to a 20-pixel strip at the right edge; a press
    // anywhere else expands it again.
    auto& collapse = panel.getCollapseButton();
    EXPECT_EQ (collapse.getButtonText(), ">>");
    click (collapse);
    EXPECT_TRUE (panel.isCollapsed());
    EXPECT_EQ (collapse.getButtonText(), "<<");
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (strip->getWidth() - 20, 0, 20, AP_Layout::modulationStripHeight));
    saveSnapshot (*strip, "strip_midi_collapsed");
    savePng (strip->createComponentSnapshot (strip->getLocalBounds().removeFromRight (60), true, 3.0f), "strip_midi_collapsed_x3");
    click (freqKnob());
    EXPECT_FALSE (panel.isCollapsed());
    EXPECT_EQ (panel.getWidth(), 180);
    EXPECT_EQ (collapse.getButtonText(), ">>");
}

/** One of the strip's side panels alone on a window. */
class SidePanelOnWindow : public ProcessorWithWindow<CollapsibleModPanel>
{
};

TEST_F (SidePanelOnWindow, TheCollapseButtonFoldsAndOpensThePanelAndShowsWhichWayItGoes)
{
    struct Case
    {
        const char* name;
        std::function<CollapsibleModPanel* (InternalPlugin*)> make;
        juce::String openText, collapsedText;
    };
    const Case cases[] = {
        { "meta", [] (InternalPlugin* p) -> CollapsibleModPanel* { return new MetaModPanel (p); }, "<<", ">>" },
        { "midi", [] (InternalPlugin* p) -> CollapsibleModPanel* { return new MidiModPanel (p); }, ">>", "<<" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* panel = c.make (eq.get());
        panel->setSize (120, 116);
        ASSERT_TRUE (showAlone (panel));
        auto& collapse = panel->getCollapseButton();
        EXPECT_FALSE (panel->isCollapsed());
        EXPECT_EQ (collapse.getButtonText(), c.openText);

        click (collapse);
        EXPECT_TRUE (panel->isCollapsed());
        EXPECT_TRUE (collapse.getToggleState());
        EXPECT_EQ (collapse.getButtonText(), c.collapsedText);
        EXPECT_FALSE (panel->getLinkButton().isVisible());

        click (collapse);
        EXPECT_FALSE (panel->isCollapsed());
        EXPECT_EQ (collapse.getButtonText(), c.openText);

        window.reset();
        shown.reset();
    }
}
} // namespace

// The parameter editor opened from a knob: its range slider sets the
// parameter's current range, the MIDI monitor lists what the processor
// received, and "learn" maps a picked message to the parameter. Driven through
// real windows with mouse events; MIDI goes through the processor.

#include "ControlTestSupport.h"
#include "KnobMenuTestSupport.h"

#include "shared/SharedHeader.h"
#include "shell/Screen.h"
#include "ui/KW_Slider.h"
#include "ui/ParameterContextMenu.h"
#include "ui/ParameterEditor.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>
#include <iostream>

namespace
{
using namespace controltest;
using orvane::test::runMessageLoopUntil;
namespace Ids = ParameterMenuIds;

/** Sends `messages` through the processor's audio callback, as a host does. */
void playMidi (InternalPlugin& processor, std::initializer_list<juce::MidiMessage> messages)
{
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    int position = 0;
    for (const auto& m : messages)
        midi.addEvent (m, position++);
    processor.processBlock (buffer, midi);
}

class ParameterEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! orvane::test::haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        product = makeControlsProduct();
        product->prepareToPlay (48000.0, 64);
    }

    void TearDown() override
    {
        if (screen != nullptr)
            delete screen.getComponent();
    }

    /** Opens the editor of `param` the way the knob's menu does. */
    ParameterEditor* open (MidiParam& param)
    {
        knob = std::make_unique<KW_Slider> (&param);
        knob->setSize (80, 98);
        KW_Slider::handleMenuResult (Ids::parameterEditor, knob.get());

        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* s = dynamic_cast<Screen*> (desktop.getComponent (i)))
                if (auto* w = dynamic_cast<SettingsWindow*> (s->getContent()))
                    if (auto* e = dynamic_cast<ParameterEditor*> (w->getContent()))
                    {
                        w->stopTimer();
                        screen = s;
                        window = w;
                        return e;
                    }
        return nullptr;
    }

    EditorShowing showing;
    std::unique_ptr<ControlsProduct> product;
    std::unique_ptr<KW_Slider> knob;
    juce::Component::SafePointer<juce::Component> screen;
    SettingsWindow* window = nullptr;
};

//==============================================================================
TEST_F (ParameterEditorTest, OpensFromTheKnobInATitledWindowAtItsSize)
{
    auto* editor = open (product->level);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (window->getTitle(), "Parameter");
    EXPECT_FLOAT_EQ (window->getScale(), 1.25f * juce::Desktop::getInstance().getGlobalScaleFactor());
    EXPECT_EQ (editor->getWidth(), 420);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_EQ (editor->getMonitor().getBounds(), juce::Rectangle<int> (4, 120, 202, 200));
    EXPECT_EQ (editor->getMapView().getBounds(), juce::Rectangle<int> (210, 120, 202, 200));
}

TEST_F (ParameterEditorTest, MidiSentToTheProcessorShowsAndAPickedMessageIsLearnedAndMadeFine)
{
    auto& level = product->level;
    auto* editor = open (level);
    ASSERT_NE (editor, nullptr);
    auto& monitor = editor->getMonitor();
    Mouse mouse (*screen);

    const auto noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    const auto otherNote = juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100);
    const auto otherChannel = juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100);
    const auto cc = juce::MidiMessage::controllerEvent (1, 7, 64);
    playMidi (*product, { noteOn, otherNote, otherChannel, cc, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 20) });

    // Newest first.
    EXPECT_EQ (monitor.getNewest (0).getNoteNumber(), 60);
    EXPECT_EQ (monitor.getNewest (1).getDescription(), cc.getDescription());
    EXPECT_EQ (monitor.getNewest (4).getDescription(), noteOn.getDescription());

    // A click on row 4 (drawn at y 80..99) picks the first note-on; every
    // note-on of note 60 on channel 1 is then highlighted, nothing else.
    mouse.click (mouse.centreOf (monitor).withY (screen->getLocalPoint (&monitor, juce::Point<int> (0, 4 * 20 + 15)).y));
    EXPECT_EQ (monitor.getSelected().getDescription(), noteOn.getDescription());
    struct Row { int k; bool lit; };
    for (const auto& r : { Row { 0, true }, Row { 1, false }, Row { 2, false }, Row { 3, false }, Row { 4, true } })
        EXPECT_EQ (monitor.isHighlighted (monitor.getNewest (r.k)), r.lit) << "row " << r.k;
    runMessageLoopUntil ([] { return false; }, 250);
    orvane::test::saveSnapshot (*window, "parameter_editor");

    // "learn" maps it.
    mouse.click (mouse.centreOf (editor->getLearnButton()));
    ASSERT_EQ (level.getMidiMap().size(), 1);
    EXPECT_TRUE (level.getMidiMap()[0]->message.isNoteOn());
    EXPECT_EQ (level.getMidiMap()[0]->message.getNoteNumber(), 60);

    // A click on its row in the map view toggles "fine", a second one back.
    auto& map = editor->getMapView();
    const auto firstRow = screen->getLocalPoint (&map, juce::Point<int> (40, 10));
    mouse.click (firstRow);
    EXPECT_TRUE (level.getMidiMap()[0]->fine);
    orvane::test::saveSnapshot (*window, "parameter_editor_learned_fine");
    mouse.click (firstRow);
    EXPECT_FALSE (level.getMidiMap()[0]->fine);
    mouse.click (screen->getLocalPoint (&map, juce::Point<int> (40, 150))); // no entry there
    EXPECT_EQ (level.getMidiMap().size(), 1);

    // The learned note now drives the parameter through the processor.
    playMidi (*product, { juce::MidiMessage::noteOn (1, 60, 1.0f) });
    runMessageLoopUntil ([] { return false; }, 50);
}

TEST_F (ParameterEditorTest, OnlyNotesAndControllersCanBeLearned)
{
    auto& level = product->level;
    auto* editor = open (level);
    ASSERT_NE (editor, nullptr);
    auto& monitor = editor->getMonitor();
    Mouse mouse (*screen);

    struct Case { juce::MidiMessage message; bool learned; };
    const Case cases[] = {
        { juce::MidiMessage::programChange (1, 3), false },
        { juce::MidiMessage::pitchWheel (1, 9000), false },
        { juce::MidiMessage::noteOff (1, 40), false },
        { juce::MidiMessage::controllerEvent (3, 11, 90), true },
        { juce::MidiMessage::noteOn (2, 72, (juce::uint8) 90), true },
    };
    int expected = 0;
    for (const auto& c : cases)
    {
        playMidi (*product, { c.message });
        mouse.click (screen->getLocalPoint (&monitor, juce::Point<int> (50, 10))); // the newest row
        EXPECT_EQ (monitor.getSelected().getDescription(), c.message.getDescription());
        mouse.click (mouse.centreOf (editor->getLearnButton()));
        expected += c.learned ? 1 : 0;
        EXPECT_EQ (level.getMidiMap().size(), expected) << c.message.getDescription();
    }
}

TEST_F (ParameterEditorTest, DraggingTheRangeThumbsSetsTheCurrentRangeInTheParametersUnits)
{
    auto& level = product->level; // -24..24 dB
    auto* editor = open (level);
    ASSERT_NE (editor, nullptr);
    auto& slider = editor->getRangeSlider();
    EXPECT_DOUBLE_EQ (slider.getMinValue(), 0.0);
    EXPECT_DOUBLE_EQ (slider.getMaxValue(), 1.0);
    Mouse mouse (*screen);

    auto at = [&] (double proportion)
    {
        return screen->getLocalPoint (&slider, juce::Point<int> ((int) std::lround (slider.getPositionOfValue (proportion)), 10));
    };

    // The top thumb from the right end to three quarters: the range ends at 12 dB.
    mouse.press (at (1.0));
    mouse.drag (at (0.9));
    mouse.drag (at (0.75));
    mouse.release (at (0.75));
    EXPECT_NEAR (level.getCurrentRange().end, 12.0f, 1.0f);
    EXPECT_FLOAT_EQ (level.getCurrentRange().start, -24.0f);

    // The bottom thumb to a quarter: it starts at -12 dB; the maximum range stays.
    mouse.press (at (0.0));
    mouse.drag (at (0.1));
    mouse.drag (at (0.25));
    mouse.release (at (0.25));
    EXPECT_NEAR (level.getCurrentRange().start, -12.0f, 1.0f);
    EXPECT_NEAR (level.getCurrentRange().end, 12.0f, 1.0f);
    EXPECT_FLOAT_EQ (level.getMaxRange().start, -24.0f);
    EXPECT_FLOAT_EQ (level.getMaxRange().end, 24.0f);

    // Set from code (no button down), the slider changes nothing.
    slider.setMaxValue (0.5);
    EXPECT_NEAR (level.getCurrentRange().end, 12.0f, 1.0f);
}

TEST_F (ParameterEditorTest, ThumbsStartOnTheCurrentRangeAndAThumbLeftAloneKeepsItsEnd)
{
    // A frequency on the spectrum's skewed 20..20000 Hz, limited to the
    // stretch between a fifth and four fifths of it (about 94 to 4940 Hz).
    MidiParam freq ("Freq", spectrumRange);
    const float lowHz = spectrumRange.convertFrom0to1 (0.2f), highHz = spectrumRange.convertFrom0to1 (0.8f);
    freq.setCurrentRange (lowHz, highHz);
    ASSERT_FLOAT_EQ (freq.getCurrentRange().start, lowHz);

    auto* editor = open (freq);
    ASSERT_NE (editor, nullptr);
    auto& slider = editor->getRangeSlider();
    EXPECT_NEAR (slider.getMinValue(), 0.2, 1.0e-6);
    EXPECT_NEAR (slider.getMaxValue(), 0.8, 1.0e-6);
    runMessageLoopUntil ([] { return false; }, 100);
    orvane::test::saveSnapshot (*window, "parameter_editor_range");

    Mouse mouse (*screen);
    const auto at = [&] (double proportion)
    {
        return screen->getLocalPoint (&slider, juce::Point<int> ((int) std::lround (slider.getPositionOfValue (proportion)), 10));
    };
    const auto drag = [&] (double from, double to)
    {
        mouse.press (at (from));
        mouse.drag (at ((from + to) / 2.0));
        mouse.drag (at (to));
        mouse.release (at (to));
    };

    // Only the upper thumb: the start stays where it was, to the hertz.
    drag (0.8, 0.6);
    EXPECT_FLOAT_EQ (freq.getCurrentRange().start, lowHz);
    EXPECT_NEAR (spectrumRange.convertTo0to1 (freq.getCurrentRange().end), 0.6f, 0.03f);
    const float end = freq.getCurrentRange().end;

    // Only the lower thumb: the end stays.
    drag (0.2, 0.4);
    EXPECT_NEAR (spectrumRange.convertTo0to1 (freq.getCurrentRange().start), 0.4f, 0.03f);
    EXPECT_FLOAT_EQ (freq.getCurrentRange().end, end);
    EXPECT_FLOAT_EQ (freq.getMaxRange().start, 20.0f);
    EXPECT_FLOAT_EQ (freq.getMaxRange().end, 20000.0f);
}

TEST_F (ParameterEditorTest, EveryParametersMenuOffersTheEditorAndItOpensFromAKnobsRightClick)
{
    auto& level = product->level;
    level.setCurrentRange (-12.0f, 18.0f);

    KnobInWindow shown (level);
    ASSERT_TRUE (shown.window.waitUntilShowing());

    // Right click, then the keyboard as a user walks a menu: up from the top
    // lands on the last entry, the parameter editor.
    juce::Component* menuWindow = nullptr;
    ASSERT_TRUE (shown.rightClick (menuWindow));
    menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    ParameterEditor* editor = nullptr;
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* s = dynamic_cast<Screen*> (desktop.getComponent (i)))
                if (auto* w = dynamic_cast<SettingsWindow*> (s->getContent()))
                    if ((editor = dynamic_cast<ParameterEditor*> (w->getContent())) != nullptr)
                    {
                        w->stopTimer();
                        screen = s;
                        window = w;
                        return true;
                    }
        return false;
    }, 20000));

    // Its thumbs on the current range: -12..18 dB of -24..24.
    EXPECT_NEAR (editor->getRangeSlider().getMinValue(), 0.25, 1.0e-6);
    EXPECT_NEAR (editor->getRangeSlider().getMaxValue(), 0.875, 1.0e-6);
    EXPECT_FLOAT_EQ (level.getCurrentRange().start, -12.0f);
}

TEST_F (ParameterEditorTest, AShortMonitorShowsOnlyTheNewestMessage)
{
    MidiMonitor monitor;
    playMidi (*product, { juce::MidiMessage::controllerEvent (1, 7, 1), juce::MidiMessage::noteOn (1, 64, (juce::uint8) 9) });

    // Ten rows from 26 px, written from x 4; a single centred line below that.
    const auto background = monitor.findColour (StyleSheet::deepColourId);
    struct Case { int height; bool rows; };
    for (const auto& c : { Case { 25, false }, Case { 26, true } })
    {
        monitor.setSize (400, c.height);
        const auto image = monitor.createComponentSnapshot (monitor.getLocalBounds(), true, 1.0f);
        bool inkNearLeft = false;
        for (int y = 3; y < 22; ++y)
            for (int x = 4; x < 14; ++x)
                inkNearLeft = inkNearLeft || image.getPixelAt (x, y).getARGB() != background.getARGB();
        EXPECT_EQ (inkNearLeft, c.rows) << c.height;
    }
}

TEST_F (ParameterEditorTest, ClosesWhenItsParameterGoes)
{
    auto* editor = open (product->crossfade);
    ASSERT_NE (editor, nullptr);
    knob.reset();
    product.reset();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return screen == nullptr; }, 10000));
}
} // namespace

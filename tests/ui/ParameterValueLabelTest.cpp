// The value label: its value texts for real parameters, and when it shows
// the value instead of the name.

#include "ControlTestSupport.h"

#include "parameters/MidiParam.h"
#include "ui/KW_Slider.h"
#include "ui/NameAndValueLabel.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using controltest::settle;
using orvane::test::runMessageLoopUntil;

// Texts with non-ASCII characters are built from explicit UTF-8 bytes, so the expected strings do
// not depend on how the source file is encoded.
const juce::String mu = juce::String (juce::CharPointer_UTF8 ("\xc2\xb5"));
const juce::String infinity = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"));

// Each case configures a fresh parameter, stores one real value and compares the formatter's text
// with the expected string. A trailing space, as in "1/4 " or "0.12 ", is part of that expected
// text when the unit is empty or dropped.
TEST (ValueText, FormatsRealParameters)
{
    struct Case
    {
        const char* what;
        std::function<void (MidiParam&)> setUp;
        float value;
        juce::String expected;
    };

    // Sets both the maximum and the current range to lo..hi, so the test value lies inside the
    // range the formatter reads, and then sets the unit.
    const auto unit = [] (const char* u, float lo, float hi)
    {
        return [=] (MidiParam& p)
        {
            p.setMaxRange (lo, hi);
            p.setCurrentRange (lo, hi);
            p.setUnits (u);
        };
    };
    // Puts the parameter in Beat mode over 0..8 and picks a grid. The cases show grid 2 giving
    // "dot", grid 4 giving "trip" and grid 3 giving plain note names.
    const auto beat = [] (int grid)
    {
        return [=] (MidiParam& p)
        {
            p.setRangeForMode (ParameterValueObject::Beat, juce::NormalisableRange<float> (0.0f, 8.0f), 0, false);
            p.setQIndex (grid);
        };
    };
    // Like the unit helper, but it sets the text prefix and leaves the unit empty.
    const auto prefix = [] (const char* text, float lo, float hi)
    {
        return [=] (MidiParam& p)
        {
            p.setMaxRange (lo, hi);
            p.setCurrentRange (lo, hi);
            p.valuePrefix = text;
        };
    };

    // Examples: 1500 with "Hz" scales to "1.5 kHz", 1500 with "ms" to "1.5 s", and 12.34 dB is
    // above ten, so it shows as "12 dB".
    const Case cases[] = {
        { "dotted eighth", beat (2), 0.1875f, "1/8 dot" },
        { "eighth triplet", beat (4), 1.0f / 12.0f, "1/8 trip" },
        { "quarter, unit dropped", beat (3), 0.25f, "1/4 " },
        { "whole measures keep the unit", beat (3), 2.0f, "2 meas" },
        { "no grid: no prefix", [unit] (MidiParam& p) { p.setRangeForMode (ParameterValueObject::Beat, juce::NormalisableRange<float> (0.0f, 8.0f), 0, false); unit ("meas", 0.0f, 8.0f) (p); }, 0.5f, "0.50 meas" },
        { "kilo", unit ("Hz", 20.0f, 20000.0f), 1500.0f, "1.5 kHz" },
        { "seconds", unit ("ms", 0.0f, 5000.0f), 1500.0f, "1.5 s" },
        { "micro", unit ("ms", 0.0f, 1000.0f), 0.005f, "5 " + mu + "s" },
        { "one decimal", unit ("dB", -24.0f, 24.0f), -3.5f, "-3.5 dB" },
        { "above ten: whole", unit ("dB", -24.0f, 24.0f), 12.34f, "12 dB" },
        { "small fraction hidden", unit ("dB", -24.0f, 24.0f), 5.04f, "5 dB" },
        { "two decimals up to 1", unit ("", 0.0f, 1.0f), 0.123f, "0.12 " },
        { "just below a whole", unit ("%", 0.0f, 100.0f), 2.9995f, "3 %" },
        { "ratio", prefix (":1", 0.0f, 1.0f), 0.75f, "4.0:1 " },
        { "infinite ratio", prefix (":1", 0.0f, 1.0f), 1.0f, infinity + ":1 " },
        { "negative note length", prefix ("1/", -1.0f, 1.0f), -0.25f, "-1/4 " },
        { "note length 1 and above: plain", prefix ("1/", 0.0f, 4.0f), 2.0f, "2 " },
        { "note name", unit ("semis", 0.0f, 127.0f), 60.0f, "C4" },
        { "note name with flats", unit ("semis", 0.0f, 127.0f), 61.0f, "Db4" },
        { "small semitone range: a number", unit ("semis", -24.0f, 24.0f), 7.0f, "7 semis" },
        { "named steps", [] (MidiParam& p) { p.setMaxRange (0.0f, 2.0f); p.setCurrentRange (0.0f, 2.0f); p.setChoices ({ "Lin", "Log", "Exp" }, false); }, 1.0f, "Log" },
        { "tempo divisions are numbers", [unit] (MidiParam& p) { unit ("", 0.0f, 8.0f) (p); p.setChoices ({ "1/8", "1" }, true); }, 2.0f, "2 " },
    };

    for (const auto& c : cases)
    {
        // The 0..1 range given here is replaced by each case's setUp.
        MidiParam p ("Value", juce::NormalisableRange<float> (0.0f, 1.0f));
        c.setUp (p);
        p.setRealValue (c.value);
        // Checked first so a failing case points to the formatting, not to a value that was
        // clamped or rounded. Because it is an ASSERT, it stops the whole loop.
        ASSERT_NEAR (p.getRealValue(), c.value, 1.0e-5f) << c.what << ": the parameter holds the value";
        EXPECT_EQ (NameAndValueLabel::formatValue (p), c.expected) << c.what;
    }
}

TEST (ValueLabel, RestsOnTheNameAndShowsChangedValuesForASecond)
{
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f));
    p.setUnits ("Hz");
    // The value is set before the label watches the parameter, so the label starts out showing the
    // name.
    p.setRealValue (1000.0f);

    NameAndValueLabel label (nullptr, "Cutoff");
    label.watch (&p);
    EXPECT_EQ (label.getText(), "Cutoff");
    // Both flags start true, so the checks fail if the getter never writes them.
    bool clicks = true, childClicks = true;
    label.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    EXPECT_FALSE (label.getWantsKeyboardFocus());

    // A change shows the value...
    p.setRealValue (2500.0f);
    // The change reaches the label as a message, so the loop has to run before the text is read.
    settle();
    EXPECT_EQ (label.getText(), "2.5 kHz");
    EXPECT_TRUE (label.isTimerRunning());

    // ...a change message that leaves the value as shown does not show it again...
    label.setText ("Cutoff", juce::dontSendNotification);
    p.sendChangeMessage();
    settle();
    EXPECT_EQ (label.getText(), "Cutoff");

    // ...and the timer brings the name back.
    label.timerCallback();
    EXPECT_EQ (label.getText(), "Cutoff");
    EXPECT_FALSE (label.isTimerRunning());

    // The watched parameter goes: no value text, no crash.
    label.watch (nullptr);
    EXPECT_EQ (label.getValueText(), "");
}

TEST (ValueLabel, AnOpenEditorKeepsTheTimerFromBringingTheNameBack)
{
    if (! orvane::test::haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    controltest::EditorShowing showing;
    MidiParam p ("Depth", juce::NormalisableRange<float> (0.0f, 100.0f));
    p.setUnits ("%");
    KW_Slider knob (&p);
    knob.setSize (80, 98);
    orvane::test::TestWindow window (knob);
    ASSERT_TRUE (window.waitUntilShowing());

    auto& label = knob.getNameLabel();
    // Starts the value display and its timer, then opens the text editor over it.
    label.showValueFor (500);
    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());
    // A tick while the editor is open leaves both the editor and the timer running, so a later
    // tick tries again.
    label.timerCallback();
    EXPECT_TRUE (label.isBeingEdited());
    EXPECT_TRUE (label.isTimerRunning());

    // Passing true throws away what was typed, and the next tick restores the resting name.
    label.hideEditor (true);
    label.timerCallback();
    EXPECT_EQ (label.getText(), label.getRestingName());
}
} // namespace

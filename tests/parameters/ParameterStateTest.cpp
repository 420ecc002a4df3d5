/*
 * Tests how a MidiParam writes itself into a juce::ValueTree and reads itself back. Each test
 * builds a parameter, then either saves it or hand-builds a child tree under a parent, calls
 * restoreFromTree or restoreMidiMapping on that parent, and checks the real value, ranges, units,
 * skew and grid index. The cases cover a round trip, special handling of a "Mix" percentage, fixed
 * skews, a missing value, broken or out-of-range stored keys, session-stored settings, and a
 * default on a skewed range.
 */
#include "parameters/MidiParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// saveToTree adds the parameter's child to the parent it is given, so the parent is returned and
// each test looks the child up by name.
juce::ValueTree savedTree (MidiParam& p)
{
    juce::ValueTree parent ("OrvaneEQ");
    p.saveToTree (parent);
    return parent;
}
} // namespace

TEST (ParameterState, SaveAndRestoreRoundTrip)
{
    // The four values are start, end, interval and skew: 20 Hz to 20 kHz, continuous, with skew
    // 0.3.
    MidiParam source ("Freq 1", { 20.0f, 20000.0f, 0.0f, 0.3f });
    source.setUnits ("Hz");
    // Gives the Beat mode a range of its own, so the round trip can check that Beat's current
    // range is not written and comes back equal to its max range.
    source.setRangeForMode (ParameterValueObject::Beat, { 0.015625f, 4.0f }, 0, false);
    source.setCurrentRange (100.0f, 5000.0f);
    source.setRealValue (440.0f);

    auto parent = savedTree (source);
    // The stored child is "Freq1", not "Freq 1", so saving drops the space from the parameter
    // name.
    auto child = parent.getChildWithName ("Freq1");
    ASSERT_TRUE (child.isValid());
    EXPECT_TRUE (child.getChildWithName ("Automator").isValid());
    // Only the unquantised ("UnQ_") current range is expected in the tree; Beat and Pitch current
    // ranges are left out.
    EXPECT_FALSE (child.hasProperty ("Beat_Prop_CurrentRange_min"));
    EXPECT_FALSE (child.hasProperty ("Pitch_Prop_CurrentRange_min"));
    EXPECT_EQ (child["units"].toString(), "Hz");
    // The pitch grid was never set on the source, so 1 is the value saved when nothing was chosen.
    EXPECT_EQ ((int) child["pitch_QIndex"], 1);

    // The target is built like the source but without units, current range or value, so everything
    // checked below must come from the tree.
    MidiParam target ("Freq 1", { 20.0f, 20000.0f, 0.0f, 0.3f });
    target.setRangeForMode (ParameterValueObject::Beat, { 0.015625f, 4.0f }, 0, false);
    target.restoreFromTree (parent);

    // The tolerance of 0.05 Hz allows for rounding in the save and restore path.
    EXPECT_NEAR (target.getRealValue(), 440.0f, 0.05f);
    EXPECT_EQ (target.getUnits(), "Hz");
    EXPECT_FLOAT_EQ (target.getCurrentRange().start, 100.0f);
    EXPECT_FLOAT_EQ (target.getCurrentRange().end, 5000.0f);
    const auto& beat = target.getValueObject()->getRangeSet (ParameterValueObject::Beat);
    // The Beat current range is not stored, so after the restore it spans the whole Beat max
    // range.
    EXPECT_EQ (beat.currentRange.start, beat.maxRange.start);
    EXPECT_EQ (beat.currentRange.end, beat.maxRange.end);
    EXPECT_TRUE (target.paramState.isValid());
    // ValueTree equality compares identity, not contents, so this shows paramState is a separate
    // tree from the stored child.
    EXPECT_NE (target.paramState, child); // a copy, not the stored tree
}

// A "Mix" parameter in "%" keeps its own 0..100 range even when the stored tree says 0..1, drops
// the stored grid index to 0, and reads the stored 50 as a real value.
TEST (ParameterState, MixInPercentGetsItsFixedRangeAndIgnoresTheStoredGrid)
{
    MidiParam mix ("Mix", { 0.0f, 100.0f });
    mix.setUnits ("%");
    mix.setRangeForMode (ParameterValueObject::Beat, { 0.015625f, 4.0f }, 0, false);

    juce::ValueTree parent ("state");
    juce::ValueTree child ("Mix");
    // If these 0..1 ranges were honoured they would shrink the parameter to a hundredth of its
    // span.
    child.setProperty ("UnQ_Prop_CurrentRange_min", 0.0f, nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_max", 1.0f, nullptr);
    child.setProperty ("UnQ_Prop_MaxRange_min", 0.0f, nullptr);
    child.setProperty ("UnQ_Prop_MaxRange_max", 1.0f, nullptr);
    // Grid index 3 would switch the value object into Beat mode, as setQIndex (3) does in the
    // value-object tests; the restore must ignore it.
    child.setProperty ("QIndex", 3, nullptr);
    child.setProperty ("units", "%", nullptr);
    child.setProperty ("value", 50.0f, nullptr);
    parent.appendChild (child, nullptr);

    mix.restoreFromTree (parent);
    EXPECT_FLOAT_EQ (mix.getMaxRange().end, 100.0f);
    EXPECT_FLOAT_EQ (mix.getCurrentRange().end, 100.0f);
    EXPECT_EQ (mix.getValueObject()->getQIndex(), 0);
    EXPECT_FLOAT_EQ (mix.getRealValue(), 50.0f);
}

// The stored skew is tried at both extremes, 1/256 and 256, so a kept skew cannot pass by chance.
TEST (ParameterState, AParameterWithAFixedRangeOrSkewKeepsItsOwnSkewThroughARestore)
{
    // The restore and its prediction agree, and the parameter tells which
    // skew it keeps; a parameter of neither kind takes the stored skew.
    struct Row
    {
        const char* name;
        juce::NormalisableRange<float> range;
        const char* units;
        bool skewFixed;
        float storedValue;
    };
    // Volume is the only row flagged skewFixed; Pan and Mix are percentages; Gain is the one row
    // that should take the stored skew.
    const Row rows[] = {
        { "Pan", { -100.0f, 100.0f }, "%", false, 0.0f },
        { "Mix", { 0.0f, 100.0f }, "%", false, 50.0f },
        { "Volume", { -80.0f, 6.0f, 0.0f, 2.9515774f }, "dB", true, -6.0f },
        { "Gain", { -24.0f, 24.0f }, "dB", false, 6.0f },
    };

    for (const auto& row : rows)
    {
        for (const double storedSkew : { 1.0 / 256.0, 256.0 })
        {
            SCOPED_TRACE (juce::String (row.name) + ", skew " + juce::String (storedSkew));
            MidiParam param (row.name, row.range);
            param.setUnits (row.units);
            param.setSkewFixed (row.skewFixed);
            const auto own = row.range.skew;
            // keepsOwn is false only for Gain, which is neither skew-fixed nor a percentage; so
            // for Gain at stored skew 256 the max range skew must become 256.
            const bool keepsOwn = row.skewFixed || juce::String (row.name) != "Gain";
            ASSERT_EQ (param.getFixedSkew().has_value(), keepsOwn);

            juce::ValueTree parent ("state");
            // getTreeName gives the child's name, so the hand-built child matches whatever name
            // the parameter looks for.
            juce::ValueTree child (param.getTreeName());
            child.setProperty ("UnQ_Prop_MaxRange_min", row.range.start, nullptr)
                .setProperty ("UnQ_Prop_MaxRange_max", row.range.end, nullptr)
                .setProperty ("UnQ_Prop_MaxRange_skew", storedSkew, nullptr)
                .setProperty ("units", row.units, nullptr)
                .setProperty ("value", row.storedValue, nullptr);
            parent.appendChild (child, nullptr);

            float predictedReal = 0.0f;
            // The prediction is taken before the restore on the unchanged parameter: it returns
            // the normalised value and writes the real value through the pointer, and both must
            // match what the restore then produces.
            const auto predicted = param.predictRestoredValue (parent, &predictedReal);
            param.restoreFromTree (parent);

            EXPECT_FLOAT_EQ (param.getMaxRange().skew, keepsOwn ? own : (float) storedSkew);
            if (keepsOwn)
            {
                EXPECT_EQ (*param.getFixedSkew(), own);
                // The stored real value is compared only when the parameter keeps its own skew.
                EXPECT_NEAR (param.getRealValue(), row.storedValue, 1.0e-3f);
            }
            EXPECT_FLOAT_EQ (param.getValue(), predicted);
            EXPECT_FLOAT_EQ (param.getRealValue(), predictedReal);
        }
    }
}

TEST (ParameterState, MissingValueAppliesTheDefault)
{
    MidiParam p ("Gain", { -80.0f, 6.0f });
    // Sets a real default of -12 dB, then moves the value to 3 so the restore has to change it.
    p.setDefaultValue (-12.0f, false);
    p.setRealValue (3.0f);

    juce::ValueTree parent ("state");
    // The child has no "value" key, so the restore must fall back to the default rather than keep
    // 3.
    parent.appendChild (juce::ValueTree ("Gain"), nullptr);
    p.restoreFromTree (parent);
    EXPECT_NEAR (p.getRealValue(), -12.0f, 1.0e-3f);
}

// One row of the broken-state table; a void var means that key is not written at all.
struct BadStateCase
{
    const char* description;
    juce::var value;
    juce::var maxMin, maxMax, curMin, curMax, qIndex;
    float expectedValue;
    float expectedMaxStart, expectedMaxEnd, expectedCurStart, expectedCurEnd;
};

TEST (ParameterState, BrokenStoredValuesLoadAsDefaultsOrClamped)
{
    // Real NaN and infinity, which a double-valued var can carry into the tree.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const juce::var none;

    // The parameter starts at -20 dB on -80..6; a broken key keeps what is there.
    const BadStateCase cases[] = {
        { "non-numeric value",        "loud", none, none, none, none, none, -20.0f, -80.0f, 6.0f, -80.0f, 6.0f },
        { "NaN value",                nan,    none, none, none, none, none, -20.0f, -80.0f, 6.0f, -80.0f, 6.0f },
        { "infinite value",           inf,    none, none, none, none, none, -20.0f, -80.0f, 6.0f, -80.0f, 6.0f },
        { "value above range",        500.0,  none, none, none, none, none,   6.0f, -80.0f, 6.0f, -80.0f, 6.0f },
        { "value as text",            "-30",  none, none, none, none, none, -30.0f, -80.0f, 6.0f, -80.0f, 6.0f },
        { "NaN ranges",               -10.0,  nan, nan, nan, nan, none,     -10.0f, -80.0f, 6.0f, -80.0f, 6.0f },
        { "reversed max range",       -10.0,  6.0, -80.0, none, none, none, -10.0f, -80.0f, 6.0f, -80.0f, 6.0f },
        { "max range overflowing",    -10.0,  -3.0e38, 3.0e38, none, none, none, -10.0f, -80.0f, 6.0f, -80.0f, 6.0f },
        { "max range beyond floats",  -10.0,  -80.0, 1.0e300, none, none, none, -10.0f, -80.0f, 6.0f, -80.0f, 6.0f },
        { "current range outside",    -10.0,  none, none, -500.0, 500.0, none, -10.0f, -80.0f, 6.0f, -80.0f, 6.0f },
        { "reversed current range",   -10.0,  none, none, 0.0, -40.0, none, -10.0f, -80.0f, 6.0f, -80.0f, 6.0f },
        { "current range narrowed",   -70.0,  none, none, -40.0, 0.0, none, -40.0f, -80.0f, 6.0f, -40.0f, 0.0f },
        { "unknown grid index",       -10.0,  none, none, none, none, 4711,  -10.0f, -80.0f, 6.0f, -80.0f, 6.0f },
    };

    for (const auto& c : cases)
    {
        // Every case starts fresh at -20 dB on -80..6, with a Beat range present, so a grid index
        // that switched modes could take effect; every row still expects index 0.
        MidiParam p ("Gain", { -80.0f, 6.0f });
        p.setRangeForMode (ParameterValueObject::Beat, { 0.015625f, 4.0f }, 0, false);
        p.setRealValue (-20.0f);

        juce::ValueTree parent ("state");
        juce::ValueTree child ("Gain");
        child.setProperty ("value", c.value, nullptr);
        // Writes a key only when the row gives one, so a row can leave a key out instead of
        // storing a void.
        auto setIf = [&child] (const char* key, const juce::var& v) { if (! v.isVoid()) child.setProperty (key, v, nullptr); };
        setIf ("UnQ_Prop_MaxRange_min", c.maxMin);
        setIf ("UnQ_Prop_MaxRange_max", c.maxMax);
        setIf ("UnQ_Prop_CurrentRange_min", c.curMin);
        setIf ("UnQ_Prop_CurrentRange_max", c.curMax);
        setIf ("QIndex", c.qIndex);
        parent.appendChild (child, nullptr);

        // Traced rows: 500 clamps to 6; the text "-30" is parsed as -30; a current range of -40..0
        // is kept, and the value -70 is clamped to -40; reversed, NaN or oversized ranges leave
        // both ranges at -80..6.
        p.restoreFromTree (parent);

        SCOPED_TRACE (c.description);
        // Whatever the input, both the real and the normalised value must stay finite.
        EXPECT_TRUE (std::isfinite (p.getRealValue()));
        EXPECT_TRUE (std::isfinite (p.getValue()));
        EXPECT_NEAR (p.getRealValue(), c.expectedValue, 1.0e-3f);
        EXPECT_FLOAT_EQ (p.getMaxRange().start, c.expectedMaxStart);
        EXPECT_FLOAT_EQ (p.getMaxRange().end, c.expectedMaxEnd);
        EXPECT_FLOAT_EQ (p.getCurrentRange().start, c.expectedCurStart);
        EXPECT_FLOAT_EQ (p.getCurrentRange().end, c.expectedCurEnd);
        EXPECT_EQ (p.getValueObject()->getQIndex(), 0);
    }
}

// With StoreInSession, saveMidiMapping writes an "Enabled" child holding "inverted", and inside it
// a second "Enabled" child holding the value; restoreMidiMapping brings both back.
TEST (ParameterState, SettingsOnlyParametersKeepTheirStateBesideTheirTriggers)
{
    MidiParam source ("Enabled", { 0.0f, 1.0f });
    source.storageMode = MidiParam::StoreInSession;
    source.setInverted (true);
    source.setRealValue (1.0f);

    juce::ValueTree settings ("Orvane EQ");
    source.saveMidiMapping (settings);
    auto child = settings.getChildWithName ("Enabled");
    ASSERT_TRUE (child.isValid());
    EXPECT_TRUE ((bool) child["inverted"]);
    EXPECT_TRUE (child.getChildWithName ("Enabled").hasProperty ("value"));

    MidiParam target ("Enabled", { 0.0f, 1.0f });
    target.storageMode = MidiParam::StoreInSession;
    target.restoreMidiMapping (settings);
    EXPECT_TRUE (target.isInverted());
    EXPECT_FLOAT_EQ (target.getRealValue(), 1.0f);
}

TEST (ParameterState, RealDefaultOfASkewedRangeMeansTheSameValueToHostsAndStateLoading)
{
    // Volume-like: -80..6 dB, skewed so that -12 dB sits in the middle. The
    // skew is set after the default, as the processor code does.
    MidiParam volume ("Volume", { -80.0f, 6.0f });
    volume.setDefaultValue (0.0f, false);
    // The skew is set after the default, so the check below shows that the normalised default
    // follows the new skew and still maps back to 0 dB.
    volume.setSkewForCentre (-12.0f);

    const auto hostDefault = volume.getDefaultValue();
    // getDefaultValue is normalised, so it is mapped back through the skewed range before it is
    // compared with 0 dB.
    EXPECT_NEAR (volume.getNormalisableRange().convertFrom0to1 (hostDefault), 0.0f, 1.0e-3f);

    // A stored parameter without a "value" comes back at the real default.
    volume.setRealValue (-40.0f);
    juce::ValueTree parent ("OrvaneEQ");
    juce::ValueTree child ("Volume");
    child.setProperty ("UnQ_Prop_MaxRange_min", -80.0f, nullptr);
    child.setProperty ("UnQ_Prop_MaxRange_max", 6.0f, nullptr);
    // An index of -1 appends the child, the same as appendChild.
    parent.addChild (child, -1, nullptr);
    volume.restoreFromTree (parent);
    // With no "value" key the parameter comes back at 0 dB, not at the -40 set just before.
    EXPECT_NEAR (volume.getRealValue(), 0.0f, 1.0e-2f);
}

/*
 * Tests MidiParam on its own and behind the HostParameter proxy that a processor owns. A bare
 * processor and a listener record which values and gesture begin and end events reach the host, so
 * gesture handling, ignored host writes and deferred gesture ends can be checked. Other cases
 * cover naming, value conversion under each range set, text parsing, shared value objects, key
 * modes, teardown in either order, allocation-free reads on the audio side and the parameter array
 * with its groups and menu.
 */
#include "parameters/HostParameter.h"
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"

#include "support/AllocationCounter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
/** A bare processor that owns the host proxies, as the processor frame does. */
class ProxyHost : public juce::AudioProcessor
{
public:
    // Does nothing beyond the pure virtual overrides, so parameter registration and listener calls
    // are the only processor behaviour the tests see.
    const juce::String getName() const override { return "ProxyHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** Records what the host hears. */
struct HostLog : juce::AudioProcessorListener
{
    // Records every value change and gesture event, so tests can check both what was sent and how
    // many times.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override { values.push_back ({ index, v }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ("begin " + std::to_string (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ("end " + std::to_string (index)); }

    std::vector<std::pair<int, float>> values;
    std::vector<std::string> events;
};

// Registers a proxy for the parameter with the host, which takes ownership of it, and attaches the
// log as listener.
struct RegisteredParam
{
    RegisteredParam (const juce::String& name, juce::NormalisableRange<float> range)
        : param (std::make_unique<MidiParam> (name, range))
    {
        host.addParameter (new HostParameter (*param));
        host.addListener (&log);
    }
    // Detaches the log before the members go; members are destroyed in reverse, so the parameter
    // dies before the host deletes its proxy.
    ~RegisteredParam() { host.removeListener (&log); }

    ProxyHost host;
    HostLog log;
    std::unique_ptr<MidiParam> param;
};

// A -80 to 6 dB span of 86, used by the conversion and host tests.
juce::NormalisableRange<float> dbRange() { return { -80.0f, 6.0f }; }
} // namespace

TEST (MidiParam, NamesAndIdentifiers)
{
    // The identifier drops the space, the parameter ID and getName keep the constructor name, and
    // only the display name follows setName.
    MidiParam p ("Freq 1", { 20.0f, 20000.0f });
    p.setName ("Frequency");
    EXPECT_EQ (p.getIdentifier().toString(), "Freq1");
    EXPECT_EQ (p.getParameterID(), "Freq 1");
    EXPECT_EQ (p.getName (100), "Freq 1");
    EXPECT_EQ (p.getDisplayName(), "Frequency");
}

TEST (MidiParam, ConversionInEachRangeSet)
{
    MidiParam p ("Gain", dbRange());
    p.setUnits ("dB");

    p.setRealValue (-37.0f);
    EXPECT_FLOAT_EQ (p.getRealValue(), -37.0f);
    // -37 in -80..6 gives (-37 + 80) / 86 = 43/86.
    EXPECT_NEAR (p.getValue(), 43.0f / 86.0f, 1.0e-6f);
    EXPECT_EQ (p.getLabel(), "dB");

    // Current range narrows the effective value, not the host position.
    p.setCurrentRange (-60.0f, -10.0f);
    // Host position 1 lands on the top of the current range, -10, rather than the full range's 6.
    p.setValueInternal (1.0f, true, 0.0);
    EXPECT_FLOAT_EQ (p.getRealValue(), -10.0f);

    // Pitch set: -24..24 semitones, snapped to the scale.
    p.setPitchQIndex (2741);
    EXPECT_EQ (p.getLabel(), "semis");
    // 0.5 is the middle of the 48-semitone span, and 1.5/48 adds 1.5 semitones, which the scale
    // snaps to 2.
    p.setValueInternal (0.5f + 1.5f / 48.0f, true, 0.0); // 1.5 semitones
    EXPECT_FLOAT_EQ (p.getRealValue(), 2.0f);
    p.setPitchQIndex (1);

    // Beat set: 1/64..4 measures on a straight grid.
    p.setQIndex (3);
    EXPECT_EQ (p.getLabel(), "meas");
    EXPECT_EQ (p.getNumSteps(), 32767);
    EXPECT_TRUE (p.isDiscrete());
    const auto& beat = p.getNormalisableRange();
    // The range converts 0.3 measures to a host position, the grid snaps it to 0.25, and the
    // stored host value converts back to 0.25.
    p.setValueInternal (beat.convertTo0to1 (0.3f), true, 0.0);
    EXPECT_FLOAT_EQ (p.getRealValue(), 0.25f);
    EXPECT_NEAR (beat.convertFrom0to1 (p.getValue()), 0.25f, 1.0e-5f);

    p.setQIndex (0);
    EXPECT_EQ (p.getLabel(), "dB");
}

TEST (MidiParam, InvertedParameterMirrorsTheHostView)
{
    MidiParam p ("Depth", { 0.0f, 10.0f });
    p.setInverted (true);
    p.setRealValue (2.0f);
    EXPECT_FLOAT_EQ (p.getRealValue(), 2.0f);
    EXPECT_NEAR (p.getValue(), 0.8f, 1.0e-6f);
    EXPECT_TRUE (p.isOrientationInverted());
}

TEST (MidiParam, TextRoundTripAndSteps)
{
    MidiParam p ("Volume", dbRange());
    // "6" is the top of the dB range, so it parses to 1; unparseable text gives the default value.
    const auto n = p.getValueForText ("6");
    EXPECT_FLOAT_EQ (n, 1.0f);
    EXPECT_FLOAT_EQ (p.getText (n, 0).getFloatValue(), 6.0f);
    EXPECT_EQ (p.getValueForText ("nan"), p.getDefaultValue());

    MidiParam toggle ("Mute", { 0.0f, 1.0f });
    // The same qIndex gives a boolean with two steps on a 0..1 range but 16 integer steps on
    // 1..16, where 3.4 rounds to 3.
    toggle.setQIndex (6);
    EXPECT_TRUE (toggle.isBoolean());
    EXPECT_EQ (toggle.getNumSteps(), 2);

    MidiParam steps ("Steps", { 1.0f, 16.0f });
    steps.setQIndex (6);
    EXPECT_FALSE (steps.isBoolean());
    EXPECT_EQ (steps.getNumSteps(), 16);
    steps.setRealValue (3.4f);
    EXPECT_FLOAT_EQ (steps.getRealValue(), 3.0f);
}

TEST (MidiParam, GesturesReachTheHostAndHostWritesWaitForTheUser)
{
    RegisteredParam r ("Gain", dbRange());
    auto& p = *r.param;
    auto* proxy = p.getHostParameter();
    ASSERT_NE (proxy, nullptr);
    EXPECT_EQ (p.getHostIndex(), 0);

    // A second begin while one is running sends nothing, host writes during the gesture are
    // ignored, and only the matching end is reported.
    p.beginGesture();
    p.beginGesture(); // already running: no second begin
    p.setRealValue (-6.0f);
    proxy->setValue (0.0f); // host automation during the drag is ignored
    EXPECT_FLOAT_EQ (p.getRealValue(), -6.0f);
    p.endGesture();
    p.endGesture();

    EXPECT_EQ (r.log.events, (std::vector<std::string> { "begin 0", "end 0" }));
    ASSERT_EQ (r.log.values.size(), 1u);
    // The one reported value is the user's -6 dB position, not the host's 0.
    EXPECT_NEAR (r.log.values[0].second, p.getValue(), 1.0e-6f);

    // Outside a gesture the host write applies, and it is not sent back to the host.
    proxy->setValue (0.0f);
    EXPECT_FLOAT_EQ (p.getRealValue(), -80.0f);
    EXPECT_EQ (r.log.values.size(), 1u); // the host wrote it: no echo

    // The proxy forwards what the host asks.
    EXPECT_EQ (proxy->getName (100), "Gain");
    EXPECT_EQ (proxy->getParameterID(), "Gain");
    EXPECT_FLOAT_EQ (proxy->getValueForText ("6"), 1.0f);
}

TEST (MidiParam, DeferredGesturesEndAfterTheLastChange)
{
    RegisteredParam r ("Gain", dbRange());
    auto& p = *r.param;
    // The setting is static and shared by all tests; it is restored before the assertion so a
    // failure cannot leave it off for later tests.
    MidiParam::setSynchronousGestures (false);

    p.beginGesture();
    p.setRealValue (-3.0f);
    p.endGesture();
    EXPECT_TRUE (r.log.events.empty()); // nothing reaches the host at once

    // The gesture events are posted later, so the loop runs for up to 3000 ms until both have
    // arrived.
    const bool ended = orvane::test::runMessageLoopUntil ([&] { return r.log.events.size() == 2; }, 3000);
    MidiParam::setSynchronousGestures (true);

    ASSERT_TRUE (ended);
    EXPECT_EQ (r.log.events, (std::vector<std::string> { "begin 0", "end 0" }));
}

TEST (MidiParam, ProxyAndParameterMayDieInEitherOrder)
{
    {
        auto r = std::make_unique<RegisteredParam> ("Gain", dbRange());
        auto* proxy = dynamic_cast<HostParameter*> (r->host.getParameters()[0]);
        // Destroying the parameter first leaves the proxy reporting no parameter, value 0 and
        // empty text, and setValue is ignored.
        r->param.reset();
        EXPECT_EQ (proxy->getMidiParam(), nullptr);
        EXPECT_EQ (proxy->getValue(), 0.0f);
        proxy->setValue (0.5f);
        EXPECT_EQ (proxy->getText (0.5f, 10), juce::String());
    } // the processor deletes the proxy afterwards

    MidiParam survivor ("Gain", dbRange());
    {
        ProxyHost host;
        // When the host deletes the proxy, the surviving parameter loses its host pointer, and
        // later gestures and value changes still work.
        host.addParameter (new HostParameter (survivor));
    }
    EXPECT_EQ (survivor.getHostParameter(), nullptr);
    survivor.beginGesture();
    survivor.setRealValue (1.0f);
    survivor.endGesture();
}

TEST (MidiParam, SharedValueObjectOutlivesEitherParameter)
{
    auto a = std::make_unique<MidiParam> ("Mix", juce::NormalisableRange<float> (0.0f, 100.0f));
    // Built from another parameter with an empty name, b shares a's value object and takes its
    // identifier and display name.
    auto b = std::make_unique<MidiParam> ("", a.get());
    EXPECT_EQ (a->getValueObject(), b->getValueObject());
    EXPECT_EQ (b->getIdentifier().toString(), "Mix");
    EXPECT_EQ (b->getDisplayName(), "Mix");

    a->setRealValue (40.0f);
    EXPECT_FLOAT_EQ (b->getRealValue(), 40.0f);

    // Holding a reference keeps the value object alive after a is destroyed; once b is gone too,
    // only this reference remains.
    ParameterValueObject::Ptr keep (b->getValueObject());
    a.reset();
    b->setRealValue (60.0f);
    EXPECT_FLOAT_EQ (keep->getValue(), 60.0f);
    b.reset();
    EXPECT_EQ (keep->getReferenceCount(), 1);
}

TEST (MidiParam, KeyModesForTriggers)
{
    MidiParam toggle ("Mute", { 0.0f, 1.0f });
    toggle.keyMode = MidiParam::ToggleMode;
    // Toggle flips on any non-zero value and ignores zero; momentary sets 1 for any non-zero value
    // and 0 for zero.
    toggle.handleMidiValue (0.8f, 0.0);
    EXPECT_EQ (toggle.getRealValue(), 1.0f);
    toggle.handleMidiValue (0.0f, 0.0); // release ignored
    EXPECT_EQ (toggle.getRealValue(), 1.0f);
    toggle.handleMidiValue (0.3f, 0.0);
    EXPECT_EQ (toggle.getRealValue(), 0.0f);

    MidiParam momentary ("Hold", { 0.0f, 1.0f });
    momentary.keyMode = MidiParam::MomentaryMode;
    momentary.handleMidiValue (0.5f, 0.0);
    EXPECT_EQ (momentary.getRealValue(), 1.0f);
    momentary.handleMidiValue (0.0f, 0.0);
    EXPECT_EQ (momentary.getRealValue(), 0.0f);

    // Keys: a toggle flips on presses only, a momentary key follows the key.
    const juce::KeyPress key ('m');
    toggle.setMappedKey (key);
    // A mapped key returns true on press and release, but the toggle flips only on the press; an
    // unmapped key returns false.
    EXPECT_TRUE (toggle.handleKey (key, true));
    EXPECT_EQ (toggle.getRealValue(), 1.0f);
    EXPECT_TRUE (toggle.handleKey (key, false));
    EXPECT_EQ (toggle.getRealValue(), 1.0f);
    EXPECT_FALSE (toggle.handleKey (juce::KeyPress ('x'), true));

    momentary.setMappedKey (key);
    EXPECT_TRUE (momentary.handleKey (key, true));
    EXPECT_EQ (momentary.getRealValue(), 1.0f);
    EXPECT_TRUE (momentary.handleKey (key, false));
    EXPECT_EQ (momentary.getRealValue(), 0.0f);
}

TEST (MidiParam, AudioSideReadsAllocateNothing)
{
    RegisteredParam r ("Gain", dbRange());
    auto& p = *r.param;
    p.setRealValue (-12.0f);
    auto* proxy = p.getHostParameter();
    auto* vo = p.getValueObject();

    orvane::test::AllocationCounter counter;
    float sink = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        // Everything read is summed into one value that is checked afterwards, so the calls have a
        // use; the publish call is counted too.
        sink += p.getRealValue() + p.getValue() + p.getNormalisedValue() + vo->getValue()
                + proxy->getValue() + p.getModulationOffset() + (p.isChanging() ? 1.0f : 0.0f)
                + vo->getMaxRange().start + vo->getCurrentRange().end + (vo->isIntegerOnly() ? 1.0f : 0.0f)
                + vo->quantise (0.3f);
        vo->publishModulationOffset();
    }
    EXPECT_EQ (counter.getCount(), 0u);
    EXPECT_TRUE (std::isfinite (sink));
}

TEST (ParameterArray, CreatesNamedParametersAndGroups)
{
    ObjectWithParamArray array;
    // Asking for index 5 creates parameters 0 to 5, each named by its index with an empty display
    // name.
    auto* p5 = array.getOrCreateParam (5);
    ASSERT_EQ (array.getNumParams(), 6);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (array.params[i]->getName (100), "Parameter" + juce::String (i));
        EXPECT_TRUE (array.params[i]->getDisplayName().isEmpty());
    }
    EXPECT_EQ (p5, array.params[5]);
    EXPECT_EQ (array.getOrCreateParam (2), array.params[2]);
    EXPECT_EQ (array.getParamValueObject (3), array.params[3]->getValueObject());

    array.paramGroups.add ({ 0, 3, "Band" });
    array.paramGroups.add ({ 2, 2, "Inner" });
    // Index 2 lies in both groups and resolves to "Inner"; index 1 lies only in "Band"; index 5
    // has no group.
    EXPECT_EQ (array.getGroupName (2), "Inner");
    EXPECT_EQ (array.getGroupName (1), "Band");
    EXPECT_EQ (array.getGroupName (5), "");

    juce::PopupMenu menu;
    buildParameterMenu (array, menu, array.params[4]);
    int items = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Menu item IDs are parameter indices offset by parameterMenuBaseId, and only the item for
        // the given parameter, index 4, is ticked.
        EXPECT_EQ (item.text, "Parameter" + juce::String (item.itemID - parameterMenuBaseId));
        EXPECT_EQ (item.isTicked, item.itemID == parameterMenuBaseId + 4);
        ++items;
    }
    EXPECT_EQ (items, 6);
}

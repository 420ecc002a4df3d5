#include "eq/OrvaneEQAP.h"
#include "eq/kernels/Chain.h"
#include "eq/topologies/FilterTopologyFactory.h"
#include "shared/SharedHeader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::modeBandPass;
using kernels::modeHighPass;
using kernels::modeLowPass;
using kernels::modeLowShelf;
using kernels::modeNotch;
using kernels::modePeak;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

void pumpMessages()
{
    orvane::test::runMessageLoopUntil ([] { return false; }, 30);
}

/** A prepared EQ whose product processing is driven directly (no framework
    mix or load fade), with every band off, the limiter off and the post gain
    settled at unity, so a test switches on only what it looks at. */
struct QuietEQ
{
    QuietEQ()
    {
        eq.prepareAudio (rate, blockSize);
        for (auto* band : eq.bands)
        {
            band->isEnabled = false;
            band->isSet = false;
        }
        eq.eqLimiter.enabled = false;
        eq.lastPostGain = 1.0f;
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        eq.processAudio (buffer, midi);
    }

    OrvaneEQAP eq;
};

juce::AudioBuffer<float> noise (int channels, int n, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            buffer.setSample (c, i, 0.1f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

/** Equal up to float rounding (the analysers pass the audio through the
    framework's block processing). */
bool buffersMatch (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (std::abs (a.getSample (c, i) - b.getSample (c, i)) > 1.0e-5f)
                return false;
    return true;
}

float realValue (OrvaneEQAP& eq, int band, int j)
{
    return eq.getBandParameter (band, j)->getRealValue();
}
} // namespace

TEST (OrvaneEQAP, HostParametersInOrder)
{
    OrvaneEQAP eq;

    EXPECT_EQ (eq.getName(), "Orvane EQ");
    EXPECT_EQ (eq.productNumber, 6);
    EXPECT_EQ (eq.enabledParam.getRealValue(), 1.0f);

    const auto& hostParams = eq.getParameters();
    ASSERT_EQ (hostParams.size(), OrvaneEQAP::numHostParameters);

    juce::StringArray expected { "Mix", "Post Gain" };
    for (int n = 1; n <= 10; ++n)
        for (auto* stem : { "Freq ", "Res ", "Drive ", "Slope " })
            expected.add (stem + juce::String (n));

    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (hostParams[i]->getName (100), expected[i]) << i;

    // The Mix view shares the framework's value: setting one sets both.
    auto* mixView = eq.getParam (0);
    EXPECT_EQ (mixView->getValueObject(), eq.mixParam.getValueObject());
    EXPECT_FLOAT_EQ (eq.mixParam.getRealValue(), 100.0f);
    EXPECT_FLOAT_EQ (hostParams[0]->getDefaultValue(), 1.0f);
    mixView->setRealValue (25.0f);
    EXPECT_FLOAT_EQ (eq.mixParam.getRealValue(), 25.0f);

    auto* postGain = eq.getPostGainParameter();
    EXPECT_FLOAT_EQ (postGain->getRealValue(), 0.0f);
    EXPECT_EQ (postGain->getCurrentRange().start, -12.0f);
    EXPECT_EQ (postGain->getCurrentRange().end, 12.0f);

    for (int b = 0; b < 10; ++b)
    {
        auto* freq = eq.getBandParameter (b, 0);
        EXPECT_NEAR (freq->getValue(), b < 4 ? 0.2f * (float) (b + 1) : 0.5f, 1.0e-4f) << b;
        EXPECT_EQ (freq->getUnits(), "Hz");
        EXPECT_NEAR (freq->getRealValue(), spectrumRange.convertFrom0to1 (freq->getValue()), 0.1f);

        // The values as set at construction, described (range, unit,
        // default) as the band's topology and mode show them.
        auto* res = eq.getBandParameter (b, 1);
        EXPECT_FLOAT_EQ (res->getRealValue(), 2.0f);
        const auto resInfo = eq.bands[b]->getParameterInfo (1);
        EXPECT_NEAR (res->getNormalisableRange().convertFrom0to1 (res->getDefaultValue()), resInfo.defaultValue, 1.0e-4f);
        EXPECT_EQ (res->getMaxRange().start, resInfo.minValue);
        EXPECT_EQ (res->getMaxRange().end, resInfo.maxValue);

        EXPECT_FLOAT_EQ (realValue (eq, b, 2), 0.5f);
        EXPECT_FLOAT_EQ (realValue (eq, b, 3), 12.0f);
        EXPECT_EQ (eq.getBandParameter (b, 3)->getUnits(), eq.bands[b]->getParameterInfo (3).unit);
    }

    EXPECT_EQ (eq.getBandParameter (10, 0), nullptr);
    EXPECT_EQ (eq.getBandParameter (0, 4), nullptr);
}

TEST (OrvaneEQAP, FreshBands)
{
    OrvaneEQAP eq;
    ASSERT_EQ (eq.bands.size(), 10);
    EXPECT_EQ (eq.selectedBand, 0);

    for (int b = 0; b < 10; ++b)
    {
        const auto* band = eq.bands[b];
        EXPECT_EQ (band->isSet.load(), b < 4) << b;
        EXPECT_EQ (band->isEnabled.load(), b < 4) << b;
        EXPECT_EQ (band->filterMode.load(), modePeak);
        EXPECT_EQ (band->topologyIndex.load(), 13);
        EXPECT_TRUE (band->useLeft.load() && band->useRight.load());
        EXPECT_EQ (band->colour, juce::Colours::red.withRotatedHue ((float) b / 10.0f));
    }
}

TEST (OrvaneEQAP, PostGainRampsFromTheLastBlock)
{
    QuietEQ q;
    q.eq.lastPostGain = 0.0f; // as after construction
    juce::AudioBuffer<float> buffer (2, blockSize);

    // First block: 0 up to the "Post Gain" gain (0 dB = 1).
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, blockSize);
    q.process (buffer);
    for (int i : { 0, 1, 256, 511 })
        EXPECT_NEAR (buffer.getSample (1, i), (float) i / blockSize, 1.0e-4f) << i;

    // 0 dB to -12 dB: from 1 towards 2^(-12 / 6.0206) = 0.2512 across one block.
    q.eq.getPostGainParameter()->setRealValue (-12.0f);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, blockSize);
    q.process (buffer);
    const float target = std::pow (2.0f, -12.0f / 6.0206f);
    EXPECT_NEAR (target, 0.2512f, 1.0e-4f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 1.0f);
    EXPECT_NEAR (buffer.getSample (0, 511), 1.0f + (target - 1.0f) * 511.0f / 512.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (q.eq.lastPostGain, target);

    // Silence stays silent.
    buffer.clear();
    q.process (buffer);
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
}

TEST (OrvaneEQAP, ChannelFlagsOnAMonoBus)
{
    const auto input = noise (1, blockSize, 3);

    // Only the second channel: nothing to do on a mono bus.
    {
        QuietEQ q;
        q.eq.bands[0]->isSet = q.eq.bands[0]->isEnabled = true;
        q.eq.bands[0]->useLeft = false;
        auto buffer = input;
        q.process (buffer);
        EXPECT_TRUE (buffersMatch (buffer, input));
    }

    // Only the first channel: that channel through the band's mono path.
    {
        QuietEQ q;
        auto* band = q.eq.bands[0];
        band->isSet = band->isEnabled = true;
        band->useRight = false;
        auto buffer = input;
        q.process (buffer);
        EXPECT_FALSE (buffersMatch (buffer, input));

        // A band prepared and then given the parameter values, as the EQ's is.
        CreativeFilter reference;
        reference.prepare (q.eq.processSpec);
        reference.setFrequency (realValue (q.eq, 0, 0));
        reference.setResonance (realValue (q.eq, 0, 1));
        reference.setDrive (realValue (q.eq, 0, 2));
        reference.setOrder (realValue (q.eq, 0, 3));
        auto expected = input;
        reference.processMono (expected.getWritePointer (0), blockSize);
        EXPECT_TRUE (buffersMatch (buffer, expected));
    }

    // Stereo with only the first channel: the second is left alone.
    {
        QuietEQ q;
        q.eq.bands[2]->isSet = q.eq.bands[2]->isEnabled = true;
        q.eq.bands[2]->useRight = false;
        const auto stereo = noise (2, blockSize, 4);
        auto buffer = stereo;
        q.process (buffer);
        for (int i = 0; i < blockSize; ++i)
            ASSERT_NEAR (buffer.getSample (1, i), stereo.getSample (1, i), 1.0e-5f);
    }
}

TEST (OrvaneEQAP, StateRoundTripAndDefaults)
{
    OrvaneEQAP source;
    source.bands[1]->useLeft = false;
    source.bands[6]->isSet = true;
    source.bands[6]->useRight = false;
    source.setBandFilterType (2, modeLowPass);
    source.setBandTopology (3, 11, true);
    source.eqLimiter.threshold = -3.0f;
    source.eqLimiter.enabled = false;

    juce::ValueTree node ("Orvane_EQ");
    source.saveCustomState (node);

    // Keys: per band index, no separator; the limiter's keys on the same node.
    EXPECT_EQ ((int) node["filterType2"], modeLowPass);
    EXPECT_EQ ((int) node["topology3"], 11); // still pending: no audio ran
    EXPECT_FALSE ((bool) node["use_L1"]);
    EXPECT_TRUE ((bool) node["set6"]);
    EXPECT_FALSE ((bool) node["enabled6"]);
    EXPECT_FALSE ((bool) node["useLimiter"]);

    OrvaneEQAP restored;
    restored.loadCustomState (node);

    for (int b = 0; b < 10; ++b)
    {
        const auto* s = source.bands[b];
        const auto* r = restored.bands[b];
        EXPECT_EQ (r->isSet.load(), s->isSet.load()) << b;
        EXPECT_EQ (r->isEnabled.load(), s->isEnabled.load()) << b;
        EXPECT_EQ (r->useLeft.load(), s->useLeft.load()) << b;
        EXPECT_EQ (r->useRight.load(), s->useRight.load()) << b;
        EXPECT_EQ (r->filterMode.load(), s->filterMode.load()) << b;
        EXPECT_EQ (r->pendingTopologyIndex.load(), b == 3 ? 11 : 13) << b;
    }
    EXPECT_FLOAT_EQ (restored.eqLimiter.threshold.load(), -3.0f);
    EXPECT_FALSE (restored.eqLimiter.enabled.load());

    // A node without band keys: all unset, disabled, peak, topology 13, both channels.
    OrvaneEQAP empty;
    empty.loadCustomState (juce::ValueTree ("Orvane_EQ"));
    for (const auto* band : empty.bands)
    {
        EXPECT_FALSE (band->isSet.load() || band->isEnabled.load());
        EXPECT_EQ (band->filterMode.load(), modePeak);
        EXPECT_EQ (band->pendingTopologyIndex.load(), 13);
        EXPECT_TRUE (band->useLeft.load() && band->useRight.load());
    }
}

TEST (OrvaneEQAP, StoredValuesOutsideTheirRangeTakeDefaults)
{
    struct Row { juce::var filterType, topology; int expectedMode, expectedTopology; };
    const Row rows[] = {
        { 8, 5, modePeak, 5 },              // 8 was never offered: peak
        { 3, 18, modeBandPass, 18 },
        { 0, 19, modePeak, 13 },
        { 12, -1, modePeak, 13 },
        { -7, 1000000, modePeak, 13 },
        { "4", "11", modeNotch, 11 },       // numbers written as text
        { "peak", "Modern", modePeak, 13 },
        { 2.5, 2.0, modePeak, 2 },
        { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), modePeak, 13 },
        { (juce::int64) 1 << 40, -((juce::int64) 1 << 40), modePeak, 13 },
    };

    for (const auto& row : rows)
    {
        OrvaneEQAP eq;
        juce::ValueTree node ("Orvane_EQ");
        node.setProperty ("set0", true, nullptr);
        node.setProperty ("enabled0", true, nullptr);
        node.setProperty ("filterType0", row.filterType, nullptr);
        node.setProperty ("topology0", row.topology, nullptr);
        eq.loadCustomState (node);

        EXPECT_EQ (eq.bands[0]->filterMode.load(), row.expectedMode) << row.filterType.toString();
        EXPECT_EQ (eq.bands[0]->pendingTopologyIndex.load(), row.expectedTopology) << row.topology.toString();
        // The labels describe the topology that runs.
        EXPECT_EQ (eq.getBandParameter (0, 1)->getDisplayName(),
                   CreativeFilter::getParameterInfoFor (1, row.expectedTopology, row.expectedMode).name);
    }
}

TEST (OrvaneEQAP, BandEditingIgnoresUnknownBands)
{
    OrvaneEQAP eq;
    juce::ValueTree before ("Orvane_EQ");
    eq.saveCustomState (before);
    const auto nameBefore = eq.getBandParameter (0, 0)->getDisplayName();

    for (int band : { -1, 10, 1000 })
    {
        eq.setBandFilterType (band, modeLowPass);
        eq.setBandTopology (band, 5, true);
        eq.updateBandParameters (band);
    }
    for (int band : { -2, 10, 1000 }) // -1 means "no band"
        eq.setSelectedBand (band);
    eq.setBandFilterType (0, 42);

    juce::ValueTree after ("Orvane_EQ");
    eq.saveCustomState (after);
    EXPECT_TRUE (before.isEquivalentTo (after));
    EXPECT_EQ (eq.selectedBand, 0);
    EXPECT_EQ (eq.getBandParameter (0, 0)->getDisplayName(), nameBefore);
}

TEST (OrvaneEQAP, SelectingABand)
{
    OrvaneEQAP eq;
    ChangeCounter counter;
    eq.addChangeListener (&counter);

    eq.setSelectedBand (0);
    pumpMessages();
    EXPECT_EQ (counter.count, 0);

    // A band not yet in use is switched on.
    eq.setSelectedBand (7);
    pumpMessages();
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (eq.selectedBand, 7);
    EXPECT_TRUE (eq.bands[7]->isSet.load() && eq.bands[7]->isEnabled.load());

    eq.setSelectedBand (-1);
    EXPECT_EQ (eq.selectedBand, -1);
    eq.removeChangeListener (&counter);
}

TEST (OrvaneEQAP, RelabellingFollowsTopologyAndMode)
{
    OrvaneEQAP eq;
    const int topology = 13;

    // Loading keeps the stored values while the labels change.
    eq.bands[0]->setFilterMode (modeLowPass);
    eq.getBandParameter (0, 1)->setRealValue (5.0f);
    eq.setBandTopology (0, topology, false);
    for (int j = 0; j < 4; ++j)
    {
        const auto info = CreativeFilter::getParameterInfoFor (j, topology, modeLowPass);
        auto* p = eq.getBandParameter (0, j);
        EXPECT_EQ (p->getDisplayName(), info.name) << j;
        EXPECT_EQ (p->getUnits(), info.unit) << j;
        EXPECT_EQ (p->getCurrentRange().start, info.minValue) << j;
        EXPECT_EQ (p->getCurrentRange().end, info.maxValue) << j;
        EXPECT_EQ (p->getName (100), juce::String (std::array<const char*, 4> { "Freq 1", "Res 1", "Drive 1", "Slope 1" }[(size_t) j]));
    }
    // "Res" has a skew centre; the real value survives the new mapping.
    EXPECT_NEAR (realValue (eq, 0, 1), 5.0f, 1.0e-3f);

    // Mode 1 to 2: same description set, nothing moves.
    float values[4];
    for (int j = 0; j < 4; ++j)
        values[j] = realValue (eq, 0, j);
    eq.setBandFilterType (0, modeHighPass);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ (realValue (eq, 0, j), values[j]) << j;

    // To peak: exactly the parameters whose label changes take their new default.
    eq.setBandFilterType (0, modePeak);
    for (int j = 0; j < 4; ++j)
    {
        const auto before = CreativeFilter::getParameterInfoFor (j, topology, modeHighPass);
        const auto after = CreativeFilter::getParameterInfoFor (j, topology, modePeak);
        if (before.name != after.name)
            EXPECT_NEAR (realValue (eq, 0, j), after.defaultValue, 1.0e-3f) << j;
        else
            EXPECT_NEAR (realValue (eq, 0, j), values[j], 1.0e-3f) << j;
    }

    // The editor's menu: a new topology resets changed labels and is handed over.
    eq.setBandTopology (0, 9, true);
    EXPECT_EQ (eq.bands[0]->pendingTopologyIndex.load(), 9);
    EXPECT_TRUE (eq.bands[0]->curveDirty.load());
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ (eq.getBandParameter (0, j)->getDisplayName(), CreativeFilter::getParameterInfoFor (j, 9, modePeak).name);
}

TEST (OrvaneEQAP, ExtremeValuesAndNonFiniteInputStayBounded)
{
    // Every band in use on every topology and mode, parameters at the ends of
    // their ranges (as automation or a state can put them), some samples not
    // finite. The limiter is off so the bands themselves are on trial.
    const int modes[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11 };
    juce::Random random (11);

    for (int topology = 0; topology < numFilterTopologies; ++topology)
    {
        QuietEQ q;
        auto& eq = q.eq;

        for (int b = 0; b < 10; ++b)
        {
            eq.bands[b]->isSet = eq.bands[b]->isEnabled = true;
            eq.setBandFilterType (b, modes[b]);
            eq.setBandTopology (b, topology, true);
            for (int j = 0; j < 4; ++j)
                eq.getBandParameter (b, j)->setValue (((b + j) % 2) == 0 ? 1.0f : 0.0f);
        }

        float peak = 0.0f;
        bool finite = true;
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int k = 0; k < 40; ++k)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

            if (k % 10 == 3)
            {
                buffer.setSample (0, 5, std::numeric_limits<float>::quiet_NaN());
                buffer.setSample (1, blockSize - 1, -std::numeric_limits<float>::infinity());
            }

            q.process (buffer);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    const float y = buffer.getSample (c, i);
                    finite = finite && std::isfinite (y);
                    peak = juce::jmax (peak, std::abs (y));
                }
        }

        EXPECT_TRUE (finite) << "topology " << topology;
        EXPECT_LT (peak, CreativeFilter::maxHealthyLevel) << "topology " << topology;
    }
}

TEST (OrvaneEQAP, WithoutAUserInterfaceTheEditorIsGeneric)
{
    // The engine alone registers no editors: no product component, and the
    // host gets JUCE's generic editor.
    OrvaneEQAP eq;
    std::unique_ptr<juce::Component> content (eq.createMainComponent());
    EXPECT_EQ (content, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (eq.createEditor());
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);
    eq.editorBeingDeleted (editor.get());
}

TEST (OrvaneEQAP, HostSwitchingABiquadBandsResonanceStaysAsQuietAsItsHeldSettings)
{
    // Band 1 on the biquad type in type 11 (which runs its low-pass recipe
    // with the Q from the boost range) at 5 kHz, at both ends of "Res" held
    // and switched between them every ten 512-frame host blocks, noise at
    // -20 dBFS, limiter off.
    constexpr double productRate = 96000.0;
    constexpr int productBlock = 1024;

    const auto run = [&] (int switchEvery, float first)
    {
        OrvaneEQAP eq;
        eq.prepareAudio (productRate, productBlock);
        eq.eqLimiter.enabled = false;
        eq.lastPostGain = 1.0f;
        eq.bands[0]->isSet = eq.bands[0]->isEnabled = true;
        eq.setBandFilterType (0, 11);
        eq.setBandTopology (0, 6, true);
        eq.getBandParameter (0, 0)->setRealValue (5000.0f);
        eq.getBandParameter (0, 2)->setValue (0.5f);
        eq.getBandParameter (0, 3)->setRealValue (12.0f);

        juce::Random random (3);
        juce::AudioBuffer<float> buffer (2, productBlock);
        juce::MidiBuffer midi;
        float peak = 0.0f;

        for (int k = 0; k < 300; ++k)
        {
            if (k % switchEvery == 0)
                eq.getBandParameter (0, 1)->setValue ((k / switchEvery) % 2 == 0 ? first : 1.0f - first);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < productBlock; ++i)
                    buffer.setSample (c, i, 0.1f * (random.nextFloat() * 2.0f - 1.0f));
            eq.processAudio (buffer, midi);

            // The settings hold still at the end: a silenced block would
            // mean a response the band's guard had to cut off.
            const float blockPeak = buffer.getMagnitude (0, productBlock);
            if (k >= 20)
                EXPECT_GT (blockPeak, 0.0f) << "block " << k;
            peak = std::max (peak, blockPeak);
        }
        return peak;
    };

    const float heldLow = run (1000, 0.0f), heldHigh = run (1000, 1.0f);
    const float switched = run (10, 1.0f);

    EXPECT_LT (heldLow, 0.5f);
    EXPECT_LT (heldHigh, 0.5f);
    EXPECT_LT (switched, 4.0f * std::max (heldLow, heldHigh));
}

TEST (OrvaneEQAP, EditsSoundTheSameThroughBandChainsAsBandByBand)
{
    // Two EQs receive the same edits between blocks: bands switched on and
    // off, topology and type changes (crossfades), one channel left out,
    // settings automated and held. One joins held bands into vectorised
    // chains, the other runs every band on its own; with the limiter and post
    // gain in place, every output sample must be the same, on every path.
    struct Edit
    {
        int block;
        std::function<void (OrvaneEQAP&)> apply;
    };

    const auto band = [] (int b, int topology, int mode, float f, float r, float d, float s)
    {
        return [=] (OrvaneEQAP& eq)
        {
            eq.bands[b]->isSet = eq.bands[b]->isEnabled = true;
            eq.setBandFilterType (b, mode);
            eq.setBandTopology (b, topology, false);
            const float values[] = { f, r, d, s };
            for (int j = 0; j < 4; ++j)
                eq.getBandParameter (b, j)->setValue (values[j]);
        };
    };

    const Edit edits[] = {
        { 0, band (0, 13, modePeak, 0.3f, 0.7f, 0.5f, 0.2f) },
        { 0, band (1, 13, modePeak, 0.5f, 0.2f, 0.5f, 0.2f) },
        { 0, band (2, 0, modeLowShelf, 0.4f, 0.8f, 0.5f, 0.0f) },
        { 0, band (3, 6, modeHighPass, 0.1f, 0.5f, 0.3f, 0.0f) },
        { 4, band (4, 13, modePeak, 0.7f, 0.9f, 0.5f, 0.2f) },
        { 6, [] (OrvaneEQAP& eq) { eq.bands[2]->isEnabled = false; } },
        { 8, [] (OrvaneEQAP& eq) { eq.setBandTopology (1, 4, false); } },
        { 9, [] (OrvaneEQAP& eq) { eq.setBandFilterType (0, modeBandPass); } },
        { 12, [] (OrvaneEQAP& eq) { eq.bands[4]->useRight = false; } },
        { 14, [] (OrvaneEQAP& eq) { eq.bands[2]->isEnabled = true; } },
        { 16, [] (OrvaneEQAP& eq) { eq.bands[4]->useRight = true; } },
        { 18, [] (OrvaneEQAP& eq) { eq.setBandTopology (3, 16, true); } },
        { 20, [] (OrvaneEQAP& eq) { eq.getPostGainParameter()->setRealValue (9.0f); } },
        { 24, [] (OrvaneEQAP& eq) { eq.bands[0]->isSet = false; } },
        // One band left (a chain short enough to share a vector between the
        // channels), then two, none, and one again.
        { 27, [] (OrvaneEQAP& eq) { for (int b : { 1, 2, 3 }) eq.bands[b]->isEnabled = false; } },
        { 33, [] (OrvaneEQAP& eq) { eq.bands[1]->isEnabled = true; } },
        { 36, [] (OrvaneEQAP& eq) { eq.bands[1]->isEnabled = eq.bands[4]->isEnabled = false; } },
        { 39, [] (OrvaneEQAP& eq) { eq.bands[4]->isEnabled = true; } },
        { 41, [] (OrvaneEQAP& eq) { eq.getBandParameter (4, 3)->setValue (1.0f); } },
    };

    for (auto path : { kernels::ChainPath::sse2, kernels::ChainPath::avx2, kernels::ChainPath::avx512 })
    {
        if (! kernels::forceChainPath (path))
            continue;

        QuietEQ chained, plain;
        plain.eq.useBandChains = false;
        for (auto* q : { &chained, &plain })
            q->eq.eqLimiter.enabled = true;

        for (int k = 0; k < 46; ++k)
        {
            for (const auto& edit : edits)
                if (edit.block == k)
                    for (auto* q : { &chained, &plain })
                        edit.apply (q->eq);

            // Automation: band 1's frequency moves every other block, band 4's
            // resonance sweeps between blocks 26 and 32.
            for (auto* q : { &chained, &plain })
            {
                if (k % 2 == 0)
                    q->eq.getBandParameter (1, 0)->setValue (0.4f + 0.01f * (float) k);
                if (k >= 26 && k < 32)
                    q->eq.getBandParameter (4, 1)->setValue (0.1f * (float) (k - 25));
            }

            auto a = noise (2, blockSize, 100 + k);
            auto b = a;
            chained.process (a);
            plain.process (b);

            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * blockSize), 0)
                    << kernels::getChainPathName (path) << ", block " << k << ", channel " << c;
        }
    }

    kernels::resetChainPath();
}

TEST (OrvaneEQAPCurves, BlocksThatChangeNothingMarkNoCurveAndAMovedSettingMarksItsBand)
{
    QuietEQ q;
    for (int b : { 0, 1 })
    {
        q.eq.bands[b]->isSet = true;
        q.eq.bands[b]->isEnabled = true;
    }

    // Ramps and fades of the start run out, on both the chained and the
    // single-band path (band 1 on one channel only).
    q.eq.bands[1]->useRight = false;
    auto buffer = noise (2, blockSize, 3);
    for (int i = 0; i < 64; ++i)
        q.process (buffer);

    for (auto* band : q.eq.bands)
        band->curveDirty = false;

    for (int i = 0; i < 8; ++i)
        q.process (buffer);

    for (int b = 0; b < OrvaneEQAP::numBands; ++b)
        EXPECT_FALSE (q.eq.bands[b]->curveDirty.load()) << b;

    // A moved setting marks its band once its block takes it, and only it.
    for (int b : { 0, 1 })
    {
        auto& freq = *q.eq.getBandParameter (b, 0);
        freq.setValueInternal (freq.getValue() < 0.5f ? freq.getValue() + 0.2f : freq.getValue() - 0.2f, false, 0.0);
        q.process (buffer);
        EXPECT_TRUE (q.eq.bands[b]->curveDirty.load()) << b;
        EXPECT_FALSE (q.eq.bands[1 - b]->curveDirty.load()) << b;
        q.eq.bands[b]->curveDirty = false;
        for (int i = 0; i < 64; ++i)
            q.process (buffer);
        q.eq.bands[b]->curveDirty = false;
    }
}

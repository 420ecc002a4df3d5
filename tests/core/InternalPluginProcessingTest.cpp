/*
 * Tests the block path of the pass-through plugin: preparation (rates, block size, oversampling
 * factor), the load fade, skipping the product while loading, the mix and enabled crossfades, the
 * no-audio mode, oversampling, the limiter, the floating-point mode, the channel strips, extra
 * host channels, long blocks, play-head handling and non-finite input. Most blocks are constant DC
 * at level x. With wetGain at -1 the fully processed output reads -x, and with wetGain at 0 it is
 * silent, so each crossfade can be read from single samples. preparedMaster96k gives a master with
 * no oversampling whose load fade has already ended.
 */
#include "core/PassThroughPlugin.h"

#include "services/MySharedData.h"

#include <gtest/gtest.h>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float x = 0.5f;   // DC input level: far from the limiter's 0 dB threshold

struct Block
{
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;

    // Every channel holds one constant, so any sample index stands for the whole block.
    Block (int channels, int samples, float value = x) : audio (channels, samples)
    {
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), value, samples);
    }
};

// Each call builds a fresh stereo block; used to push fades, ramps and slews forward.
void runBlocks (InternalPlugin& p, int count, int samples = 512, float value = x)
{
    for (int i = 0; i < count; ++i)
    {
        Block b (2, samples, value);
        p.processBlock (b.audio, b.midi);
    }
}

/** A master at 96 kHz (no oversampling, so samples compare exactly) whose
    load fade has finished. */
std::unique_ptr<PassThroughPlugin> preparedMaster96k()
{
    auto p = createPassThrough (true);
    p->prepareToPlay (96000.0, 512);
    // Twelve blocks of 512 are 6144 samples, more than the 4800-sample (50 ms at 96 kHz) load
    // fade.
    runBlocks (*p, 12);
    return p;
}
} // namespace

//==============================================================================
TEST (InternalPluginPrepare, RatesAndOversamplingFactor)
{
    // A 44.1 kHz master doubles to 88.2 kHz with a 1024 work block. A later 96 kHz prepare keeps
    // factor 2 and gives 192 kHz. A non-master never oversamples.
    struct Case { bool master; std::vector<double> rates; double expectedRate; int expectedBlock; int factor; };
    const Case cases[] = {
        { true,  { 44100.0 },          88200.0,  1024, 2 },
        { true,  { 44100.0, 96000.0 }, 192000.0, 1024, 2 },   // the factor never goes down
        { true,  { 96000.0 },          96000.0,  512,  1 },
        { false, { 44100.0 },          44100.0,  512,  1 },
    };

    for (const auto& c : cases)
    {
        auto p = createPassThrough (c.master);
        for (auto rate : c.rates)
            p->prepareToPlay (rate, 512);

        SCOPED_TRACE (c.expectedRate);
        EXPECT_EQ (p->preparedRate, c.expectedRate);
        EXPECT_EQ (p->preparedBlockSize, c.expectedBlock);
        EXPECT_EQ (p->getOversamplingFactor(), c.factor);
        // The host rate stays the last one prepared, and no latency is reported in any case.
        EXPECT_EQ (p->getHostSampleRate(), (float) c.rates.back());
        EXPECT_EQ (p->getLatencySamples(), 0);

        if (c.master)
        {
            EXPECT_EQ (p->sharedData->processingSampleRate.load(), (float) c.expectedRate);
            EXPECT_EQ (p->sharedData->deviceSetup.bufferSize, c.expectedBlock);
        }

        // The product always processes the prepared work size.
        Block b (2, 512);
        p->processBlock (b.audio, b.midi);
        // For example, 512 host samples at factor 2 give 1024 work samples.
        EXPECT_EQ (p->lastWorkSamples, c.expectedBlock);
    }
}

TEST (InternalPluginPrepare, UnpreparedBlocksPassUntouched)
{
    auto p = createPassThrough();
    // If the product ran, a wetGain of 0 would change the output, so an untouched sample together
    // with a processCount of 0 shows it was skipped.
    p->wetGain = 0.0f;
    Block b (2, 64, 0.25f);
    b.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    p->processBlock (b.audio, b.midi);

    EXPECT_EQ (b.audio.getSample (1, 10), 0.25f);
    EXPECT_EQ (b.midi.getNumEvents(), 1);
    EXPECT_EQ (p->processCount.load(), 0);
}

//==============================================================================
TEST (InternalPluginBlock, LoadFadeStartsDryAndRisesLinearlyInDb)
{
    auto p = createPassThrough();
    p->wetGain = -1.0f;                      // wet = -dry, so out = x (1 - 2g)
    p->prepareToPlay (96000.0, 512);

    // 96000 × 0.05 gives 4800 samples; the level rises linearly from -100 dB to 0 dB over them.
    const float rampSamples = std::floor (96000.0f * 0.05f);
    for (int k = 0; k < 12; ++k)
    {
        Block b (2, 512);
        p->processBlock (b.audio, b.midi);

        // Expected level at the first sample of block k. For k = 5: 2560 / 4800 × 100 gives -46.7
        // dB, so g0 ≈ 0.0046. For k = 0, g0 is 0 (pure dry x); from k = 10 the level is 0 dB and
        // the output is -x.
        const float level = juce::jmin (0.0f, -100.0f + 100.0f * (float) (k * 512) / rampSamples);
        const float g0 = level > -100.0f ? std::pow (10.0f, level / 20.0f) : 0.0f;
        SCOPED_TRACE (k);
        EXPECT_NEAR (b.audio.getSample (0, 0), x * (1.0f - 2.0f * g0), 1e-5f);
    }

    // Fully processed once the fade has ended.
    Block b (2, 512);
    p->processBlock (b.audio, b.midi);
    EXPECT_FLOAT_EQ (b.audio.getSample (1, 300), -x);
    EXPECT_EQ (p->getLoadFadeLevel(), 0.0f);
}

TEST (InternalPluginBlock, WhileLoadingOnlyTheInputIsHeardAndTheProductIsSkipped)
{
    auto p = preparedMaster96k();
    p->wetGain = -1.0f;

    p->forceLoading = true;

    // The output first fades from the processed signal to the dry input, with
    // the product still running, so the change is gradual ...
    float previous = -x;
    // The comparison starts from -x, the last fully processed sample, so the first sample of the
    // fade is measured too.
    float largestStep = 0.0f;
    for (int i = 0; i < 12; ++i)
    {
        Block b (2, 512);
        p->processBlock (b.audio, b.midi);
        for (int k = 0; k < 512; ++k)
        {
            const float y = b.audio.getSample (0, k);
            largestStep = std::max (largestStep, std::abs (y - previous));
            previous = y;
        }
    }
    // Moving from -x to x is a swing of 2x; no single sample step may exceed 1% of x.
    EXPECT_LT (largestStep, 0.01f * x);
    EXPECT_EQ (p->getLoadFadeLevel(), -100.0f);

    // ... and once it is there the product is skipped.
    const int processed = p->processCount.load();
    // Once the fade sits at -100 dB, the process count stays frozen.
    runBlocks (*p, 4);
    EXPECT_EQ (p->processCount.load(), processed);

    Block dry (2, 512);
    p->processBlock (dry.audio, dry.midi);
    EXPECT_FLOAT_EQ (dry.audio.getSample (0, 100), x);

    // The job ends: the processed signal fades in again.
    p->forceLoading = false;
    // Twelve blocks (6144 samples) cover the 4800-sample fade back in.
    runBlocks (*p, 12);
    Block wet (2, 512);
    p->processBlock (wet.audio, wet.midi);
    EXPECT_GT (p->processCount.load(), processed);
    EXPECT_FLOAT_EQ (wet.audio.getSample (0, 100), -x);
}

TEST (InternalPluginBlock, MixAndEnabledCrossfadeWithTheDryCopy)
{
    auto p = preparedMaster96k();

    // "Mix" at 100 without a ramp leaves the processed signal untouched.
    p->wetGain = -1.0f;
    {
        Block b (2, 512);
        p->processBlock (b.audio, b.midi);
        EXPECT_FLOAT_EQ (b.audio.getSample (0, 7), -x);
    }

    // The dry copy is taken before the product: with a silent product, "Mix"
    // at 50 gives half of the input.
    p->wetGain = 0.0f;
    p->mixParam.setRealValue (50.0f);
    // Two blocks let the mix ramp finish before the checks.
    runBlocks (*p, 2);
    {
        Block b (2, 512);
        p->processBlock (b.audio, b.midi);
        EXPECT_FLOAT_EQ (b.audio.getSample (0, 0), 0.5f * x);
        EXPECT_FLOAT_EQ (b.audio.getSample (1, 511), 0.5f * x);
    }

    // Back to 100 ramps (no jump) and then stays fully wet.
    p->mixParam.setRealValue (100.0f);
    {
        Block b (2, 512);
        p->processBlock (b.audio, b.midi);
        // The ramp back to full mix runs within this block: half of x at its start and near
        // silence at its end.
        EXPECT_NEAR (b.audio.getSample (0, 0), 0.5f * x, 1e-3f);
        EXPECT_NEAR (b.audio.getSample (0, 511), 0.0f, 1e-3f);
    }
    {
        Block b (2, 512);
        p->processBlock (b.audio, b.midi);
        EXPECT_EQ (b.audio.getSample (0, 0), 0.0f);
    }

    // "Enabled" 0 is the bypass: fully dry after a 5 ms ramp (480 samples at 96 kHz).
    p->enabledParam.setRealValue (0.0f);
    {
        Block b (2, 512);
        p->processBlock (b.audio, b.midi);
        EXPECT_NEAR (b.audio.getSample (0, 0), 0.0f, 1e-3f);
        // Sample 511 lies past the 480-sample ramp, so it is fully dry.
        EXPECT_NEAR (b.audio.getSample (0, 511), x, 1e-3f);
    }
    {
        Block b (2, 512);
        p->processBlock (b.audio, b.midi);
        EXPECT_FLOAT_EQ (b.audio.getSample (1, 0), x);
    }
}

TEST (InternalPluginBlock, NoAudioProcessingClearsEverythingAndRunsNothing)
{
    auto p = preparedMaster96k();
    const int processed = p->processCount.load();
    const int notes = p->heldNotes.load();

    // The flag is cleared right after the block, so later blocks run normally.
    p->sharedData->noAudioProcessing = true;
    Block b (2, 256);
    b.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    p->processBlock (b.audio, b.midi);
    p->sharedData->noAudioProcessing = false;

    EXPECT_EQ (b.audio.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (b.audio.getMagnitude (1, 0, 256), 0.0f);
    EXPECT_TRUE (b.midi.isEmpty());
    EXPECT_EQ (p->processCount.load(), processed);
    // Neither the product nor the note counter saw the block.
    EXPECT_EQ (p->heldNotes.load(), notes);
}

TEST (InternalPluginBlock, OversampledMasterPassesASineAtUnityWithoutLatency)
{
    auto p = createPassThrough();
    p->prepareToPlay (44100.0, 512);
    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_EQ (p->getTailLengthSeconds(), 1.0);

    // A 1 kHz sine at 44.1 kHz; sampleIndex runs across blocks, so the phase stays continuous.
    const double w = juce::MathConstants<double>::twoPi * 1000.0 / 44100.0;
    long sampleIndex = 0;
    float peak = 0.0f;

    for (int k = 0; k < 30; ++k)
    {
        Block b (2, 512, 0.0f);
        for (int i = 0; i < 512; ++i, ++sampleIndex)
            for (int c = 0; c < 2; ++c)
                b.audio.setSample (c, i, 0.5f * (float) std::sin (w * (double) sampleIndex));

        p->processBlock (b.audio, b.midi);
        // The first 20 blocks (10240 samples) let the load fade (2205 samples) and the
        // oversampling filters settle before the peak is measured.
        if (k >= 20)
            peak = juce::jmax (peak, b.audio.getMagnitude (0, 0, 512));
    }

    // 512 host samples at factor 2.
    EXPECT_EQ (p->lastWorkSamples, 1024);
    EXPECT_NEAR (peak, 0.5f, 0.01f);
}

TEST (InternalPluginBlock, FrameworkLimiterHoldsTheOutputAtFullScale)
{
    auto p = preparedMaster96k();
    Block b (2, 4096, 2.0f);
    p->processBlock (b.audio, b.midi);

    // After the 44-sample attack nothing exceeds 0 dB.
    EXPECT_LE (b.audio.getMagnitude (0, 100, 4096 - 100), 1.0001f);
    // The lower bound shows the limiter holds the level near full scale rather than silencing it.
    EXPECT_GT (b.audio.getMagnitude (0, 100, 4096 - 100), 0.9f);
}

#if defined(__SSE__) || defined(_M_X64)
TEST (InternalPluginBlock, TheProductRunsWithDenormalsFlushedAndTheCallersModeComesBack)
{
    // Flush to zero and denormals are zero; the control bits (not the sticky
    // exception flags below them) must be the caller's again after a block,
    // whether or not the caller had set them.
    constexpr unsigned int flushFlags = 0x8040, controlBits = 0xffc0;
    auto p = preparedMaster96k();
    unsigned int inProcess = 0;
    // Records the floating-point mode seen while the product runs.
    p->duringProcess = [&inProcess] { inProcess = _mm_getcsr(); };

    const auto callers = _mm_getcsr();
    // Runs once with both flush bits cleared and once with both set, so the restore is checked in
    // both directions.
    for (const auto before : { callers & ~flushFlags, callers | flushFlags })
    {
        _mm_setcsr (before);
        // 1e-39 is below the smallest normal float.
        Block b (2, 64, 1.0e-39f);
        p->processBlock (b.audio, b.midi);
        const auto after = _mm_getcsr();
        // The caller's mode is restored before the checks, so a failed expectation leaves the test
        // process in its usual mode.
        _mm_setcsr (callers);

        EXPECT_EQ (inProcess & flushFlags, flushFlags) << std::hex << before;
        EXPECT_EQ (after & controlBits, before & controlBits) << std::hex << before;
    }
}
#endif

TEST (InternalPluginBlock, BothChannelStripsAreApplied)
{
    auto p = preparedMaster96k();

    p->inputStrip.volume.setRealValue (-6.0f);
    // 10^(-6/20) ≈ 0.501, so channel 1 should read about 0.5 × 0.501 ≈ 0.251.
    p->outputStrip.pan.setRealValue (100.0f);   // channel 0 silent, channel 1 at full gain
    // Six blocks (3072 samples) let both strips finish their slews.
    runBlocks (*p, 6);

    Block b (2, 512);
    p->processBlock (b.audio, b.midi);
    const float inputGain = std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_NEAR (b.audio.getSample (0, 200), 0.0f, 1e-6f);
    EXPECT_NEAR (b.audio.getSample (1, 200), x * inputGain, 1e-5f);
}

TEST (InternalPluginBlock, InputStripSlewsInHostTimeWhenOversampling)
{
    // The input strip runs before up-sampling: a mute must take 20 ms of host
    // time, not 40 ms.
    auto p = createPassThrough();
    p->prepareToPlay (44100.0, 64);
    // 80 × 64 = 5120 host samples, past the 2205-sample load fade.
    runBlocks (*p, 80, 64);

    p->inputStrip.mute.setRealValue (1.0f);
    juce::AudioBuffer<float> out (2, 64 * 20);
    for (int k = 0; k < 20; ++k)
    {
        Block b (2, 64);
        p->processBlock (b.audio, b.midi);
        out.copyFrom (0, k * 64, b.audio, 0, 0, 64);
    }

    // 20 ms at 44.1 kHz is 882 samples; allow for the oversampling filters.
    EXPECT_LT (out.getMagnitude (0, 1000, 280), 0.01f);
    EXPECT_GT (out.getMagnitude (0, 400, 40), 0.1f);
}

TEST (InternalPluginBlock, ExtraHostChannelsReceiveWorkChannelsModuloTwo)
{
    // A non-master at 48 kHz has no oversampling; 30 × 128 = 3840 samples pass its 2400-sample
    // fade.
    auto p = createPassThrough (false);
    p->prepareToPlay (48000.0, 128);
    runBlocks (*p, 30, 128);

    juce::AudioBuffer<float> audio (3, 128);
    juce::MidiBuffer midi;
    for (int c = 0; c < 3; ++c)
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), 0.1f * (float) (c + 1), 128);
    p->processBlock (audio, midi);

    EXPECT_FLOAT_EQ (audio.getSample (0, 5), 0.1f);
    EXPECT_FLOAT_EQ (audio.getSample (1, 5), 0.2f);
    // Host channel 2 receives work channel 2 % 2 = 0, so it reads 0.1 rather than 0.3.
    EXPECT_FLOAT_EQ (audio.getSample (2, 5), 0.1f);
}

TEST (InternalPluginBlock, LongerBlockThanPreparedIsHandled)
{
    auto p = createPassThrough();
    p->prepareToPlay (44100.0, 256);
    Block b (2, 2048, 0.0f);
    p->processBlock (b.audio, b.midi);
    // 2048 host samples at factor 2, even though only 256 per block were prepared.
    EXPECT_EQ (p->lastWorkSamples, 4096);
    EXPECT_TRUE (std::isfinite (b.audio.getMagnitude (0, 2048)));
}

//==============================================================================
TEST (InternalPluginPlayHead, NullFromTheHostIsAcceptedAndNothingDangles)
{
    auto p = createPassThrough();
    p->prepareToPlay (48000.0, 256);

    struct HostHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (97.0);
            info.setTimeInSamples (4800);
            info.setIsPlaying (true);
            return info;
        }
    };

    {
        HostHead head;
        p->setPlayHead (&head);
        Block b (2, 256);
        p->processBlock (b.audio, b.midi);
        p->setPlayHead (nullptr);    // as JUCE's player does after each callback
    }

    // The plugin keeps no pointer to the head once the host withdraws it.
    EXPECT_EQ (p->getPlayHead(), nullptr);
    EXPECT_EQ (p->sharedData->playHead.position.getBpm().orFallback (0.0), 97.0);

    // A block without a host play head leaves the shared transport alone.
    Block b (2, 256);
    p->processBlock (b.audio, b.midi);
    EXPECT_EQ (p->sharedData->playHead.position.getBpm().orFallback (0.0), 97.0);
}

TEST (InternalPluginPlayHead, StandaloneAdvancesBlockDurationInHostTime)
{
    // Only this one construction is standalone; the type is reset at once, so later instances are
    // not affected.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto p = createPassThrough();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    p->prepareToPlay (44100.0, 512);
    struct AnyHead : juce::AudioPlayHead
    {
        // Returns no position, so the advance checked below must come from the block length alone.
        juce::Optional<PositionInfo> getPosition() const override { return {}; }
    } head;
    p->setPlayHead (&head);

    auto& shared = p->sharedData->playHead;
    const double before = shared.position.getTimeInSeconds().orFallback (0.0);
    Block b (2, 512);
    p->processBlock (b.audio, b.midi);
    const double after = shared.position.getTimeInSeconds().orFallback (0.0);
    p->setPlayHead (nullptr);

    // 512 host samples at 44.1 kHz, which is about 11.6 ms.
    EXPECT_NEAR (after - before, 512.0 / 44100.0, 1e-6);
}

TEST (InternalPluginBlock, NonFiniteHostSamplesEnterAsSilenceAndLeaveNoTrace)
{
    // At 48 kHz the master oversamples: a NaN reaching the oversampling filters
    // would stay in their state and every later block would be NaN.
    auto p = createPassThrough (true);
    p->prepareToPlay (48000.0, 512);
    runBlocks (*p, 12);

    // Each bad value is placed on channel 0 and its negation on channel 1.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        Block poisoned (2, 512);
        poisoned.audio.setSample (0, 100, bad);
        poisoned.audio.setSample (1, 7, -bad);
        p->processBlock (poisoned.audio, poisoned.midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (poisoned.audio.getSample (c, i)));

        runBlocks (*p, 4);
        Block after (2, 512);
        p->processBlock (after.audio, after.midi);
        // Four clean blocks later, the output is back to the DC input, so nothing lingered in the
        // filters.
        EXPECT_NEAR (after.audio.getSample (0, 300), x, 1.0e-3f);
        EXPECT_NEAR (after.audio.getSample (1, 300), x, 1.0e-3f);
    }
}

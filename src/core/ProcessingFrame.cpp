#include "core/ProcessingFrame.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace
{
constexpr float silenceDb = -100.0f;

float fadeGain (float levelDb) noexcept
{
    return levelDb > silenceDb ? juce::Decibels::decibelsToGain (levelDb, silenceDb) : 0.0f;
}
} // namespace

//==============================================================================
ProcessingFrame::ProcessingFrame (Collaborators c) : collaborators (std::move (c))
{
    jassert (collaborators.getMixPercent && collaborators.isBypassed);
}

ProcessingFrame::~ProcessingFrame() = default;

ProcessingFrame::WorkSize ProcessingFrame::prepare (double hostRate, int maximumBlockSize, int numChannels,
                                                    bool master)
{
    maximumBlockSize = juce::jmax (1, maximumBlockSize);

    // A master below the threshold oversamples by 2; the factor never goes down.
    if (master && hostRate < (double) oversamplingThreshold)
        oversamplingFactor = juce::jmax (oversamplingFactor, 2);

    const int factor = master ? oversamplingFactor : 1;
    const double rate = hostRate * factor;
    const int block = maximumBlockSize * factor;

    // The host hands over max(inputs, outputs) channels: the buffers are sized
    // for numChannels so that a block allocates nothing.
    preparedBlockSize = maximumBlockSize;
    workBuffer.setSize (numChannels, 4 * maximumBlockSize, false, true, false);

    // Load fade: 50 ms of processed time, starting fully dry.
    loadFade.reset ((int) std::floor (rate * 0.05));
    loadFade.setCurrentAndTargetValue (silenceDb);
    loadFadeLevel = silenceDb;

    dryBuffer.setSize (numChannels, 2 * block, false, true, false);

    // Mix: 5 ms ramps.
    mixSmoother.reset ((int) std::floor (rate * 0.005));
    mixSmoother.setCurrentAndTargetValue (collaborators.getMixPercent() / 100.0f);

    if (master && oversamplingFactor > 1)
        initOversampler (numChannels, maximumBlockSize);

    return { rate, block };
}

void ProcessingFrame::initOversampler (int numChannels, int maximumBlockSize)
{
    // The factor is 1 or 2, so one half-band stage: the filters of
    // juce::dsp::Oversampling (polyphase IIR, maximum quality, no integer
    // latency), with both channels processed together.
    oversamplingFactor = juce::jmax (oversamplingFactor, 2);
    oversamplerChannels = numChannels;
    oversamplerBlockSize = maximumBlockSize;
    oversampler = std::make_unique<HalfBandOversampler> (juce::jmax (1, numChannels), juce::jmax (1, maximumBlockSize));
}

//==============================================================================
void ProcessingFrame::zeroNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept
{
    constexpr float largestSample = 1.0e5f;

    if (buffer.hasBeenCleared())
        return;

    const int n = buffer.getNumSamples();

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* in = buffer.getReadPointer (c);

        // NaN and infinity are the floats whose magnitude bits, read as an
        // integer, lie above those of the largest finite float; the test runs
        // on the bit patterns, four samples per compare. Samples beyond
        // +-1e5 (+100 dBFS) are no audio either: summed in the filters they
        // may overflow to infinity and stay there, and the least share of
        // them that a mix lets through would hold the limiter down.
        constexpr std::int32_t largestBits = 0x47c35000; // 1e5f
        std::int32_t nonFinite = 0;
        int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
        const __m128i magnitude = _mm_set1_epi32 (0x7fffffff);
        const __m128i limit = _mm_set1_epi32 (largestBits);
        __m128i flags[2] = { _mm_setzero_si128(), _mm_setzero_si128() };
        for (; i + 8 <= n; i += 8)
            for (int j = 0; j < 2; ++j)
            {
                const __m128i bits = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (in + i + 4 * j));
                flags[j] = _mm_or_si128 (flags[j], _mm_cmpgt_epi32 (_mm_and_si128 (bits, magnitude), limit));
            }
        nonFinite = _mm_movemask_epi8 (_mm_or_si128 (flags[0], flags[1]));
#endif
        for (; i < n; ++i)
        {
            std::int32_t bits;
            std::memcpy (&bits, in + i, sizeof (bits));
            nonFinite |= (std::int32_t) ((bits & 0x7fffffff) > largestBits);
        }

        if (nonFinite == 0)
            continue;

        float* out = buffer.getWritePointer (c);
        for (int k = 0; k < n; ++k)
            if (! (std::abs (out[k]) <= largestSample))
                out[k] = 0.0f;
    }
}

bool ProcessingFrame::canOversample (int numChannels) const noexcept
{
    return oversamplingFactor > 1 && numChannels > 0
           && numChannels <= (int) upsampledChannels.size();
}

juce::AudioBuffer<float>& ProcessingFrame::enterWorkBuffer (juce::AudioBuffer<float>& host, bool useOversampler)
{
    const int numChannels = host.getNumChannels();
    const int numHostSamples = host.getNumSamples();

    if (useOversampler)
    {
        // A host that changes its channel count or exceeds the prepared block
        // size gets a new oversampler (allocates once) rather than an overrun.
        if (numChannels != oversamplerChannels || numHostSamples > oversamplerBlockSize || oversampler == nullptr)
            initOversampler (numChannels, juce::jmax (numHostSamples, preparedBlockSize));

        host.setNotClear();
        oversampler->processUp (host.getArrayOfReadPointers(), numHostSamples);

        for (int c = 0; c < numChannels; ++c)
            upsampledChannels[(size_t) c] = oversampler->getUpsampledChannel (c);

        oversampledView.setDataToReferTo (upsampledChannels.data(), numChannels, 2 * numHostSamples);
        return oversampledView;
    }

    workBuffer.setSize (numChannels, numHostSamples, false, false, true);
    if (host.hasBeenCleared())
    {
        if (! workBuffer.hasBeenCleared())
            workBuffer.clear();
    }
    else
    {
        for (int c = 0; c < numChannels; ++c)
            workBuffer.copyFrom (c, 0, host, c, 0, numHostSamples);
        workBuffer.setNotClear();
    }
    return workBuffer;
}

//==============================================================================
float ProcessingFrame::getMixTarget() noexcept
{
    // "Enabled" at 0 is the framework's bypass: fully dry.
    return collaborators.isBypassed() ? 0.0f : collaborators.getMixPercent() / 100.0f;
}

bool ProcessingFrame::isMixSettledAt (float w) const noexcept
{
    // Fully wet and settled: the mix has nothing to do.
    return w == 1.0f && ! mixSmoother.isSmoothing() && mixSmoother.getCurrentValue() == 1.0f;
}

bool ProcessingFrame::isLoadFadeSettled() const noexcept
{
    return ! loadFade.isSmoothing() && loadFade.getCurrentValue() >= 0.0f;
}

bool ProcessingFrame::hasFadedOut() const noexcept
{
    return loadFade.getCurrentValue() <= silenceDb && ! loadFade.isSmoothing();
}

void ProcessingFrame::fadeToDry() noexcept
{
    loadFade.setTargetValue (silenceDb);
}

void ProcessingFrame::fadeToProcessed() noexcept
{
    loadFade.setTargetValue (0.0f);
}

void ProcessingFrame::copyDry (const juce::AudioBuffer<float>& work)
{
    const int n = work.getNumSamples();
    dryBuffer.setSize (work.getNumChannels(), n, false, false, true);

    if (work.hasBeenCleared())
    {
        if (! dryBuffer.hasBeenCleared())
            dryBuffer.clear();
        return;
    }

    for (int c = 0; c < work.getNumChannels(); ++c)
        dryBuffer.copyFrom (c, 0, work, c, 0, n);
}

void ProcessingFrame::applyMix (juce::AudioBuffer<float>& work, int n, float w) noexcept
{
    if (dryBuffer.getNumChannels() <= 0)
        return;

    if (std::abs (w - mixSmoother.getTargetValue()) > std::numeric_limits<float>::epsilon())
        mixSmoother.setTargetValue (w);

    const float a = mixSmoother.getCurrentValue();
    const float b = mixSmoother.skip (n);

    const int numChannels = juce::jmin (work.getNumChannels(), dryBuffer.getNumChannels());
    for (int c = 0; c < numChannels; ++c)
    {
        work.applyGainRamp (c, 0, n, a, b);
        work.addFromWithRamp (c, 0, dryBuffer.getReadPointer (c), n, 1.0f - a, 1.0f - b);
    }
}

void ProcessingFrame::applyLoadFade (juce::AudioBuffer<float>& work, int n) noexcept
{
    const float g0 = fadeGain (loadFade.getCurrentValue());
    const float level = loadFade.skip (n);
    loadFadeLevel = level;
    const float g1 = fadeGain (level);

    if (g0 == 1.0f && g1 == 1.0f)
        return;

    const int numChannels = work.getNumChannels();
    const bool haveDry = dryBuffer.getNumChannels() >= numChannels && dryBuffer.getNumSamples() >= n;

    for (int c = 0; c < numChannels; ++c)
    {
        work.applyGainRamp (c, 0, n, g0, g1);
        if (haveDry)
            work.addFromWithRamp (c, 0, dryBuffer.getReadPointer (c), n, 1.0f - g0, 1.0f - g1);
    }
}

//==============================================================================
void ProcessingFrame::copyBackToHost (juce::AudioBuffer<float>& host, juce::AudioBuffer<float>& work,
                                      int numHostSamples, bool fromOversampler) noexcept
{
    const int numChannels = host.getNumChannels();

    if (fromOversampler)
    {
        // The oversampler writes every sample it was given; only a block it
        // could not take whole keeps zeros in the rest.
        if (numHostSamples > oversampler->getMaximumBlockSize() && ! host.hasBeenCleared())
            host.clear();
        host.setNotClear();

        oversampler->processDown (host.getArrayOfWritePointers(), numHostSamples);
        return;
    }

    const int n = juce::jmin (work.getNumSamples(), numHostSamples);
    const int workChannels = work.getNumChannels();

    for (int c = 0; c < numChannels; ++c)
    {
        if (n > 0 && workChannels > 0)
            host.copyFrom (c, 0, work, (c % 2) % workChannels, 0, n);
        host.setNotClear();
    }
}

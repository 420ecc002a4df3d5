#include "core/InternalPlugin.h"

#include "parameters/ValueObjectRetirement.h"
#include "services/MySharedData.h"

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

// Room reserved for MIDI events per block, so that copying the host's MIDI never
// grows a buffer on the audio thread in normal use.
constexpr int midiBytesReserved = 8192;
} // namespace

//==============================================================================
void InternalPlugin::zeroNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.hasBeenCleared())
        return;

    const int n = buffer.getNumSamples();

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* in = buffer.getReadPointer (c);

        // NaN and infinity are the floats whose magnitude bits, read as an
        // integer, lie above those of the largest finite float; the test runs
        // on the bit patterns, four samples per compare.
        constexpr std::int32_t largestFinite = 0x7f7fffff;
        std::int32_t nonFinite = 0;
        int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
        const __m128i magnitude = _mm_set1_epi32 (0x7fffffff);
        const __m128i limit = _mm_set1_epi32 (largestFinite);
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
            nonFinite |= (std::int32_t) ((bits & 0x7fffffff) > largestFinite);
        }

        if (nonFinite == 0)
            continue;

        float* out = buffer.getWritePointer (c);
        for (int k = 0; k < n; ++k)
            if (! std::isfinite (out[k]))
                out[k] = 0.0f;
    }
}

bool InternalPlugin::isHostBitwigStudio() const
{
    return juce::PluginHostType().isBitwigStudio();
}

void InternalPlugin::initOversampler (int numChannels, int maximumBlockSize)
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
void InternalPlugin::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const juce::ScopedLock sl (getCallbackLock());

    const bool master = isMasterProcessor();
    maximumBlockSize = juce::jmax (1, maximumBlockSize);

    // 1. A master below the threshold oversamples by 2; the factor never goes down.
    if (master && sampleRate < (double) oversamplingThreshold)
        oversamplingFactor = juce::jmax (oversamplingFactor, 2);

    const int factor = master ? oversamplingFactor : 1;
    const double rate = sampleRate * factor;
    const int block = maximumBlockSize * factor;

    // 2.-4. Buffers. The host hands over max(inputs, outputs) channels, so the
    // buffers are sized for that many to stay allocation-free per block.
    hostSampleRate = (float) sampleRate;
    processingRate = rate;
    preparedBlockSize = maximumBlockSize;
    const int numChannels = juce::jmax (1, getTotalNumInputChannels(), getTotalNumOutputChannels());
    workBuffer.setSize (numChannels, 4 * maximumBlockSize, false, true, false);
    setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);

    // 5. Load fade: 50 ms of processed time, starting fully dry.
    loadFade.reset ((int) std::floor (rate * 0.05));
    loadFade.setCurrentAndTargetValue (silenceDb);
    loadFadeLevel = silenceDb;

    // 6. Dry copy.
    dryBuffer.setSize (numChannels, 2 * block, false, true, false);

    // 7. Mix smoother: 5 ms.
    mixSmoother.reset ((int) std::floor (rate * 0.005));
    mixSmoother.setCurrentAndTargetValue (mixParam.getRealValue() / 100.0f);

    midiCopy.ensureSize (midiBytesReserved);
    learnCopy.ensureSize (midiBytesReserved);
    learnScratch.ensureSize (midiBytesReserved);

    // Each strip runs at the rate of the buffer it processes.
    inputStrip.prepare (sampleRate, maximumBlockSize);
    outputStrip.prepare (rate, block);

    // 8. Master only.
    if (master)
    {
        if (oversamplingFactor > 1)
            initOversampler (numChannels, maximumBlockSize);

        if (isHostBitwigStudio())
            MidiParam::setSynchronousGestures (false);

        if (sharedData != nullptr)
        {
            sharedData->processingSampleRate = (float) rate;
            sharedData->deviceSetup.bufferSize = block;
        }
    }

    // 9. The product.
    prepareAudio (rate, block);

    // 10. The default preset, once, on the message thread.
    if (loadsDefaultPreset)
        postDefaultPresetJob();
}

void InternalPlugin::postDefaultPresetJob()
{
    juce::WeakReference<InternalPlugin> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
    {
        auto* p = weakThis.get();
        if (p == nullptr || ! p->loadsDefaultPreset || p->presetWasLoaded.load() || p->getCurrentPresetName().isNotEmpty())
            return;

        p->loadPreset (p->defaultPresetName, false);
    });
}

//==============================================================================
void InternalPlugin::processBlock (juce::AudioBuffer<float>& host, juce::MidiBuffer& midi)
{
    // The shared "No Audio Processing" switch: silence, nothing else runs.
    if (sharedData != nullptr && sharedData->noAudioProcessing)
    {
        midi.clear();
        if (! host.hasBeenCleared())
            host.clear();
        return;
    }

    // Never prepared: pass through untouched.
    if (hostSampleRate <= 0.0f)
        return;

    const juce::ScopedNoDenormals noDenormals;
    // Value objects read through parameters stay alive until the block ends,
    // even when a parameter is re-linked meanwhile.
    const ValueObjectRetirement::ScopedAudioRead valueObjectsInUse;

    // A non-finite host sample would stay in the oversampling filters and the
    // product's state for good: it enters as silence.
    zeroNonFiniteSamples (host);

    // One reading of the master role for the whole block.
    const bool master = isMasterProcessor();

    if (! master && processInPlace (host, midi))
        return;

    countHeldNotes (midi);
    inputStrip.process (host);

    const bool useOversampler = master && canOversample (host.getNumChannels());
    auto& work = enterWorkBuffer (host, useOversampler);

    if (work.getNumSamples() > 0)
        processWorkBuffer (work, midi, master);

    copyBackToHost (host, work, host.getNumSamples(), useOversampler);
    midiCopy.clear();
}

bool InternalPlugin::processInPlace (juce::AudioBuffer<float>& host, juce::MidiBuffer& midi)
{
    // A non-master instance whose frame has nothing to do this block (both
    // strips at unity, the load fade settled at 0 dB, no MIDI) runs its
    // product on the host buffer itself: the same as copying it into the
    // work buffer and back.
    if (! canProcessInPlace (host, midi))
        return false;

    const juce::ScopedTryLock product (productLock);
    if (! product.isLocked())
        return false;

    midiCopy.clear();
    processMidi (midi);
    loadFade.setTargetValue (0.0f);
    runModulators (host);
    processAudio (host, midiCopy);
    resetAudioRateTargets (host.getNumSamples());
    host.setNotClear();
    midiCopy.clear();
    return true;
}

void InternalPlugin::countHeldNotes (const juce::MidiBuffer& midi) noexcept
{
    // Never below 0: a stray note-off must not hide later notes.
    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        if (metadata.numBytes < 3)
            continue;

        const int status = data[0] & 0xf0;
        if (status == 0x90 && data[2] > 0)
            heldNotes.fetch_add (1);
        else if (status == 0x80 || status == 0x90)
            heldNotes.store (juce::jmax (0, heldNotes.load() - 1));
    }
}

bool InternalPlugin::canOversample (int numChannels) const noexcept
{
    return oversamplingFactor > 1 && numChannels > 0
           && numChannels <= (int) upsampledChannels.size();
}

juce::AudioBuffer<float>& InternalPlugin::enterWorkBuffer (juce::AudioBuffer<float>& host, bool useOversampler)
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

void InternalPlugin::processWorkBuffer (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi, bool master)
{
    const int n = work.getNumSamples();

    if (master)
        advanceSharedTransport (n);

    midiCopy.clear();
    midiCopy.addEvents (midi, 0, -1, 0);
    processMidi (midi);

    // The mix's target is read here for the whole block, so a mix that will
    // be settled fully wet and a fade settled at 0 dB need no dry copy.
    const bool loading = isLoading();
    const float mixTarget = master ? getMixTarget() : 1.0f;
    const bool mixRuns = master && ! isSaving() && ! isMixSettledAt (mixTarget);
    const bool fadeSettled = ! loading && ! loadFade.isSmoothing() && loadFade.getCurrentValue() >= 0.0f;

    if (mixRuns || ! fadeSettled)
        copyDry (work);

    // While a state loads, the output fades to the dry input. A master keeps
    // its product running until the fade has reached the dry input (its
    // load-save thread waits for that before applying), so the fade itself is
    // smooth; once there, or while a node is being applied, the product does
    // not process and the work buffer keeps the input. A node being applied
    // holds the product lock: the block then keeps the input whatever the
    // fade has reached. The lock, once taken, is held to the end of the block.
    const juce::ScopedTryLock product (productLock);
    const bool fadedOut = loadFade.getCurrentValue() <= silenceDb && ! loadFade.isSmoothing();
    const bool holdProduct = ! product.isLocked() || (loading && (! master || fadedOut));

    if (loading)
        loadFade.setTargetValue (silenceDb);

    if (! holdProduct)
        runProduct (work, loading, mixRuns ? mixTarget : std::optional<float>());

    applyLoadFade (work, n);

    if (master)
        finishMasterBlock (work, midi);

    outputStrip.process (work);
}

void InternalPlugin::advanceSharedTransport (int numSamples)
{
    if (sharedData == nullptr)
        return;

    if (auto* hostPlayHead = getPlayHead())
    {
        if (wrapperType == wrapperType_Standalone)
            sharedData->playHead.advance (numSamples, (float) processingRate);
        else
            sharedData->playHead.updateFromHost (hostPlayHead);
    }
}

void InternalPlugin::copyDry (const juce::AudioBuffer<float>& work)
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

void InternalPlugin::runProduct (juce::AudioBuffer<float>& work, bool loading, std::optional<float> mixTarget)
{
    const int n = work.getNumSamples();

    if (! loading)
        loadFade.setTargetValue (0.0f);

    runModulators (work);

    // The product works on the copy of the host MIDI made for this block
    // (nothing since has changed it).
    processAudio (work, midiCopy);
    resetAudioRateTargets (n);

    if (mixTarget.has_value() && dryBuffer.getNumChannels() > 0)
        applyMix (work, n, *mixTarget);
}

void InternalPlugin::finishMasterBlock (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi)
{
    // Also with only blank slots, or when the product was held this block:
    // values modulated until now return to their own values there.
    applyControlRateModulation();

    for (auto* p : params)
        if (auto* vo = p != nullptr ? p->getValueObject() : nullptr)
            vo->publishModulationOffset();

    publishMetaModulationOffsets();

    if (limiter != nullptr)
        limiter->process (work);

    sendMidiOut (midi, midiCopy, work.getNumSamples());
}

bool InternalPlugin::canProcessInPlace (const juce::AudioBuffer<float>& host, const juce::MidiBuffer& midi) noexcept
{
    // Up to two channels: the copy back gives host channel c work channel
    // c mod 2, which is c itself. A buffer marked clear takes the full road
    // (the strips would mark it not clear).
    const int n = host.getNumSamples();
    const int channels = host.getNumChannels();

    return n > 0 && channels > 0 && channels <= 2 && midi.isEmpty() && ! host.hasBeenCleared()
        && ! loadFade.isSmoothing() && loadFade.getCurrentValue() >= 0.0f && ! isLoading()
        && inputStrip.isTransparent (n) && outputStrip.isTransparent (n);
}

void InternalPlugin::copyBackToHost (juce::AudioBuffer<float>& host, juce::AudioBuffer<float>& work,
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

float InternalPlugin::getMixTarget() noexcept
{
    // "Enabled" at 0 is the framework's bypass: fully dry.
    return enabledParam.getRealValue() == 0.0f ? 0.0f : mixParam.getRealValue() / 100.0f;
}

bool InternalPlugin::isMixSettledAt (float w) const noexcept
{
    // Fully wet and settled: the mix has nothing to do.
    return w == 1.0f && ! mixSmoother.isSmoothing() && mixSmoother.getCurrentValue() == 1.0f;
}

void InternalPlugin::applyMix (juce::AudioBuffer<float>& work, int n, float w) noexcept
{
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

void InternalPlugin::applyLoadFade (juce::AudioBuffer<float>& work, int n) noexcept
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

#pragma once

#include "core/HalfBandOversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

/**
    The frame around a product's processing: the work buffer the product
    runs on, oversampling by 2, the dry copy, the dry/wet "Mix" and the load
    fade that hides state changes.

    A block goes through it in steps the processor calls in order:
    - `zeroNonFiniteSamples` on the host block (a NaN would stay in the
      oversampling filters and the product's state for good);
    - `enterWorkBuffer`: the host block copied into the work buffer, or
      up-sampled into the oversampler's buffer;
    - `copyDry` before the product, when the mix or the load fade needs it;
    - after the product, `applyMix` and `applyLoadFade`, which blend the
      processed work buffer with the dry copy;
    - `copyBackToHost`: the work buffer copied or down-sampled back.
    What runs in between (the product, MIDI, modulators, the transport, the
    strips) and the master role are the processor's: it passes them in.

    The frame reads "Mix" and "Enabled" through `Collaborators` and holds no
    reference to the processor.

    Threads: construction and `prepare` on the message thread (prepare
    allocates); the block calls on the audio thread, where nothing allocates
    and no lock is taken, except that a block longer than the prepared size
    or with another channel count grows the buffers (or remakes the
    oversampler) once. `getLoadFadeLevel` may be called from any thread.
*/
class ProcessingFrame
{
public:
    /** What the frame reads from the processor (audio thread and prepare;
        neither may allocate or block). */
    struct Collaborators
    {
        /** "Mix" in percent: 0 is dry, 100 fully processed. */
        std::function<float()> getMixPercent;
        /** Whether "Enabled" is at 0, the framework's bypass (fully dry). */
        std::function<bool()> isBypassed;
    };

    explicit ProcessingFrame (Collaborators collaborators);
    ~ProcessingFrame();

    /** The rate (Hz) at or above which a master runs without oversampling. */
    static constexpr int oversamplingThreshold = 96000;

    /** The rate and largest block of the work buffer. */
    struct WorkSize
    {
        double sampleRate = 0.0;
        int maximumBlockSize = 0;
    };

    /** Prepares for host blocks of up to `maximumBlockSize` (at least 1)
        samples of `numChannels` channels at `hostRate`. A master below the
        threshold oversamples by 2 from now on (the factor never goes down).
        Sizes the buffers, starts the load fade fully dry, sets the mix to
        "Mix" without a ramp and (master, factor 2) makes the oversampler.
        Returns the work buffer's rate and block size. Allocates. */
    WorkSize prepare (double hostRate, int maximumBlockSize, int numChannels, bool master);

    /** (Re)makes the oversampler for numChannels and blockSize host samples;
        the factor becomes at least 2. Allocates. */
    void initOversampler (int numChannels, int maximumBlockSize);

    /** Oversampling factor (1 or 2; never goes down). */
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    /** The load-fade level after the last block, in dB (0 = fully
        processed, -100 = only dry). Any thread. */
    float getLoadFadeLevel() const noexcept { return loadFadeLevel.load(); }

    //==============================================================================
    // Audio thread, in block order

    /** Replaces NaN, infinite and absurdly large (beyond +-1e5, +100 dBFS) samples by 0. */
    static void zeroNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept;

    /** Whether a block of numChannels can go through the oversampler. */
    bool canOversample (int numChannels) const noexcept;

    /** The work buffer holding the host block: a copy, or with the
        oversampler the up-sampled block (twice the samples). */
    juce::AudioBuffer<float>& enterWorkBuffer (juce::AudioBuffer<float>& host, bool useOversampler);

    /** The mix the block should reach: "Mix" / 100, or 0 when bypassed. */
    float getMixTarget() noexcept;
    /** Whether the mix, settled at `target`, has nothing to do (fully wet). */
    bool isMixSettledAt (float target) const noexcept;

    /** Whether the load fade rests at 0 dB (fully processed). */
    bool isLoadFadeSettled() const noexcept;
    /** Whether the load fade rests at -100 dB (only the dry input). */
    bool hasFadedOut() const noexcept;
    /** Lets the load fade move towards the dry input / the processed signal. */
    void fadeToDry() noexcept;
    void fadeToProcessed() noexcept;

    /** Copies the work buffer before the product runs on it. */
    void copyDry (const juce::AudioBuffer<float>& work);

    /** Blends the dry copy into the processed work buffer as the mix ramps
        towards `target`; nothing without a dry copy. */
    void applyMix (juce::AudioBuffer<float>& work, int numSamples, float target) noexcept;

    /** Advances the load fade by numSamples and crossfades the work buffer
        with the dry copy by its gain. */
    void applyLoadFade (juce::AudioBuffer<float>& work, int numSamples) noexcept;

    /** Copies (host channel c gets work channel c mod 2) or down-samples the
        work buffer back into the first numHostSamples of `host`. */
    void copyBackToHost (juce::AudioBuffer<float>& host, juce::AudioBuffer<float>& work, int numHostSamples,
                         bool fromOversampler) noexcept;

private:
    Collaborators collaborators;

    // Oversampling
    int oversamplingFactor = 1;
    std::unique_ptr<HalfBandOversampler> oversampler;
    int oversamplerChannels = 0;
    int oversamplerBlockSize = 0;
    int preparedBlockSize = 0;
    std::array<float*, 64> upsampledChannels {};

    // Buffers and smoothers
    juce::AudioBuffer<float> workBuffer;       // owned copy of the host block
    juce::AudioBuffer<float> oversampledView;  // refers to the oversampler's data
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoother, loadFade;
    std::atomic<float> loadFadeLevel { -100.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessingFrame)
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Up- and down-sampling by 2 with half-band polyphase IIR filters: the filters
    juce::dsp::Oversampling<float> builds for one stage of
    filterHalfBandPolyphaseIIR at maximum quality without integer latency, and
    the very same float operations in the same order per channel, so the
    samples are identical to JUCE's. The difference is speed: channels are
    processed in pairs side by side (and each channel's two polyphase branches
    with them), where JUCE runs channel after channel.

    Threads: construction allocates (message thread or prepare); reset,
    processUp and processDown run on the audio thread, allocate nothing and
    take no lock. */
class HalfBandOversampler
{
public:
    /** Buffers for `numChannels` channels (at least 1) and blocks of up to
        `maximumBlockSize` samples before up-sampling. Starts reset. */
    HalfBandOversampler (int numChannels, int maximumBlockSize);
    ~HalfBandOversampler();

    int getNumChannels() const noexcept { return numChannels; }
    int getMaximumBlockSize() const noexcept { return maximumBlockSize; }

    /** Clears the filter states and the up-sampled data. */
    void reset() noexcept;

    /** Up-samples `numSamples` (at most the maximum block size) samples of
        every channel of `input` into the up-sampled channels (2 x numSamples
        samples each). */
    void processUp (const float* const* input, int numSamples) noexcept;

    /** The up-sampled data of channel `channel`, written by processUp and read
        by processDown (a product may change it in between). */
    float* getUpsampledChannel (int channel) noexcept { return upsampled.getWritePointer (channel); }

    /** Down-samples 2 x numSamples up-sampled samples of every channel into
        `numSamples` samples of `output`. */
    void processDown (float* const* output, int numSamples) noexcept;

    /** How the sections of one filter are laid out over the vector lanes:
        `common` sections run on both polyphase branches, `extra` (0 or 1)
        further ones on the direct branch only. */
    struct SectionLayout
    {
        int common = 0;
        int extra = 0;
    };

private:
    struct Pair;

    const int numChannels;
    const int maximumBlockSize;
    std::vector<float> upCoefficients, downCoefficients;
    int upDirectStages = 0, downDirectStages = 0;
    SectionLayout upLayout, downLayout;

    /** numChannels channels, plus one spare that an odd channel count pairs with. */
    juce::AudioBuffer<float> upsampled;
    std::vector<float> silentInput, spareOutput;
    std::vector<Pair> pairs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalfBandOversampler)
};

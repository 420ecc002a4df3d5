#pragma once

#include "parameters/MidiParam.h"
#include "core/RmsPeakMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class MySharedData;

/** Volume, balance pan and mute for up to two channels, with a 20 ms gain slew
    and an RMS/peak meter per channel.

    Every processor owns two: "in" runs on the input before the product's
    processing and "out" on the output after it. The four parameters ("Volume",
    "Pan", "Mute", "Solo") are members for the editor's strip controls and are
    saved with the processor's state. "Solo" is stored, learnable and shown, but
    the gain does not read it.

    Threads: `prepare` runs while audio is stopped; `process` and `processMidi`
    run on the audio thread and neither allocate nor lock; the level getters run
    on the message thread and read the meters lock-free; state calls run on the
    message thread or the load-save thread. */
class ChannelStrip
{
public:
    /** Builds the parameters; makes sure the framework's look-and-feel is the
        default one before taking its colours and the "Mute" icon. Message thread. */
    explicit ChannelStrip (const juce::String& name);
    ~ChannelStrip();

    /** The rate (Hz) of the buffers this strip will process: the host rate for a
        strip that runs before up-sampling, the oversampled rate for one that runs
        on the work buffer. Until a positive rate is given the strip uses the shared
        data's processing rate. `maximumBlockSize` is informative: blocks of any
        length are processed. Not while `process` runs. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Applies volume, pan and mute to the first two channels of `buffer` in
        place and feeds the meters once they have been read. A sample rate of 0
        leaves the buffer untouched. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** True when process() would leave a block of `numSamples` samples as
        it is: both channels settled at a gain of exactly 1 (or no rate yet),
        no per-sample volume and the meters not started. Audio thread. */
    bool isTransparent (int numSamples) const noexcept;

    /** Runs the MIDI triggers of Volume, Pan, Mute and Solo, in that order, over
        `events`. `unused` is passed on unread. Audio thread. */
    void processMidi (const juce::MidiBuffer& events, const juce::MidiBuffer& unused);

    /** Writes the four parameters' child trees into `tree`. */
    void saveState (juce::ValueTree tree);
    /** Restores the four parameters from `tree`; missing values fall back to
        the defaults, unreadable values are ignored. */
    void loadState (juce::ValueTree tree);

    /** RMS (linear) of channel 0 or 1, the mean of both for -1, else 0. Starts
        the meters. Message thread. */
    float getRmsLevel (int channel);
    /** Windowed peak magnitude (linear) of channel 0 or 1, the mean of both for
        -1, else 0. Starts the meters. Message thread. */
    float getPeakLevel (int channel);

    /** The gain (linear) a channel gets once the slew has settled, from Mute,
        Pan and Volume. Any thread. */
    float computeGains (int channel) const noexcept;

    const juce::String name;

    MidiParam volume;   ///< "Volume", -80..6 dB, skewed around -12 dB, takes per-sample modulation
    MidiParam pan;      ///< "Pan", -100..100 %
    MidiParam mute;     ///< "Mute", toggle
    MidiParam solo;     ///< "Solo" (shown as "S"), toggle

    /** The strip's parameters, in the order they are stored. */
    std::array<MidiParam*, 4> parameters() noexcept { return { &volume, &pan, &mute, &solo }; }
    /** Whether `childType` names a parameter the strip stores. */
    bool storesParameter (const juce::Identifier& childType) noexcept;
    /** The skew the stored parameter `childType` keeps through any restore:
        the one it was built with, as nothing changes it. Nothing for a
        child the strip does not store. */
    std::optional<float> getFixedSkew (const juce::Identifier& childType) const;

    static constexpr float defaultVolumeDb = 0.0f;
    static constexpr float defaultPanPercent = 0.0f;
    static constexpr int gainBufferSize = 8192;
    static constexpr float slewSeconds = 0.02f;

private:
    /** The gain of `channel` for these Mute, Pan and Volume values. */
    float gainFor (int channel, float muteValue, float panValue, float volumeDb) const noexcept;
    /** Audio thread: computeGains (channel), worked out again only when
        Mute, Pan or Volume has changed since the last call. */
    float settledGain (int channel) const noexcept;
    double getRate() const noexcept;
    const float* getVolumeModulation (int numSamples) const noexcept;
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int numSamples, float slewStep) noexcept;

    std::shared_ptr<MySharedData> sharedData;
    RmsPeakMeter meters[2];
    std::atomic<bool> metersActive { false };
    std::vector<float> gainBuffer;
    float slewState[2] = { 1.0f, 1.0f };
    double preparedRate = 0.0;

    /** The audio thread's last Mute, Pan and Volume and the gains they give
        (NaN: none yet). */
    struct GainCache
    {
        float mute = std::numeric_limits<float>::quiet_NaN(), pan = mute, volume = mute;
        float gains[2] = { 1.0f, 1.0f };
    };
    mutable GainCache gainCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStrip)
};

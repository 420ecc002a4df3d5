#pragma once

#include "parameters/AudioSourceInfo.h"
#include "modulation/AutoMod.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/**
    Audio-rate modulator (type 8, "AUDIO"): turns one channel of the
    processor's work buffer into a per-sample modulation signal (optional dB
    mapping, rectification, power-law skew, tempo-synced sample-and-hold and
    attack/release smoothing balanced by "Shape") and adds it, times "Depth"
    and each link's depth, straight into the linked parameters' per-sample
    modulation sums. It has no control-rate output: `process` is the base's.

    Threads: construction, `loadState`, `saveState`, `createEditor` and
    `setAudioSources` on the message thread (or the load-save thread);
    `processAudio` on the audio thread. The display members are atomics the
    editor reads; `sourceIndex` is written by the editor.
*/
class AudioMod : public AutoMod
{
public:
    /** Samples processed per pass; longer blocks are processed in passes. */
    static constexpr int maxChunkSamples = 8192;

    /** Builds the six parameters and its own display state. */
    AudioMod();
    ~AudioMod() override;

    /** Runs one block of `block` (the processor's work buffer at `sampleRate`,
        the oversampled rate) with the transport at `tempo` BPM. Audio thread:
        no allocation, try-locks only (a busy link or source list skips that
        part for this block). Blocks of any length are handled. */
    void processAudio (juce::AudioBuffer<float>& block, double sampleRate, double tempo) noexcept;

    /** Replaces the source list and keeps `sourceIndex` within it.
        Message thread (allocates). */
    void setAudioSources (const juce::Array<AudioSourceInfo>& newSources);

    /** A copy of the source list. Not the audio thread. */
    juce::Array<AudioSourceInfo> getAudioSources() const;

    /** The selected source (an empty record when the index is outside the
        list). Not the audio thread. */
    AudioSourceInfo getSelectedSource() const;

    /** True when the selected source (by `sourceIndex`, with no clamping) is
        fed from outside, so the processor skips this modulator's own
        processing. Audio thread: try-lock only; while the list is being
        replaced, the last answer. */
    bool isSelectedSourceExternal() const noexcept;

    /** Zeroes the displayed input peak and output range (a modulator that did
        not process this block shows nothing). Any thread. */
    void clearDisplay() noexcept;

    /** Restores "Depth", "Range", "Sync" and "sourceIndex"; clears the links. */
    void loadState (juce::ValueTree node) override;

    /** Writes "Depth", "Range", "Sync" and "sourceIndex" (the other settings
        are not part of the state). */
    void saveState (juce::ValueTree node) override;

    /** A new editor (caller owns it). Message thread. */
    juce::Component* createEditor() override;

    /** Clears the smoothing and hold state. Not concurrent with processAudio. */
    void reset() noexcept;

    std::atomic<int> sourceIndex { 0 };          ///< selected entry of the source list
    std::atomic<float> inputPeak { 0.0f };       ///< largest input magnitude of the last block (after the dB mapping)
    std::atomic<float> outputMin { 0.0f };       ///< range of depth x signal over the last block,
    std::atomic<float> outputMax { 0.0f };       ///< centred when bipolar
    std::atomic<bool> displayReady { false };    ///< set after each processed block
    std::atomic<bool> processedThisBlock { false }; ///< set by processAudio; the processor clears it per block

    MidiParam depth { "Depth", juce::NormalisableRange<float> (0.0f, 100.0f) };       ///< %
    MidiParam skew { "Skew", juce::NormalisableRange<float> (-100.0f, 100.0f) };      ///< power-law skew
    MidiParam shape { "Shape", juce::NormalisableRange<float> (-100.0f, 100.0f) };    ///< attack/release balance
    MidiParam speed { "Speed", juce::NormalisableRange<float> (0.0f, 10.0f) };        ///< smoothing time, ms ("Time")
    MidiParam step { "Step", juce::NormalisableRange<float> (0.0f, 0.25f) };          ///< hold length, beats
    MidiParam logMode { "Log Mode", juce::NormalisableRange<float> (0.0f, 1.0f) };    ///< dB mapping on/off

    /** The sources the processor offers; guarded by `sourceLock` (the message
        thread locks it to change or read the list, the audio thread only tries). */
    juce::Array<AudioSourceInfo> sources;
    juce::CriticalSection sourceLock;

private:
    std::atomic<int> lastChannel { 0 };   ///< channel used when the source list is busy
    mutable std::atomic<bool> lastExternal { false }; ///< answer used when the source list is busy

    float smoothed = 0.0f;
    float holdCountdown = 0.0f;
    float heldValue = 0.0f;
    float signal[maxChunkSamples] = {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioMod)
};

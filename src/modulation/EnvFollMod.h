#pragma once

#include "modulation/AutoMod.h"

#include <atomic>

/**
    Envelope follower (type 2, "ENV"): follows the level of the processor's
    input. Each block it maps the state's `inputLevel` in dB into the window
    `envRangeMin`..`envRangeMax`, holds falling levels for "Hold" ms and
    smooths the result with the "Attack" and "Release" times. The output is
    unipolar, 0..1, whatever "Range" says.

    Threads: construction, `loadState`, `saveState` and `createEditor` on the
    message thread (or the load-save thread); `process` on the audio thread.
    Weak references go through the base (`juce::WeakReference<AutoMod>`).
    The editor writes the window on the message thread while the audio thread
    reads it (atomics).
*/
class EnvFollMod : public AutoMod
{
public:
    /** Builds the five parameters and the modulator's own display state. */
    EnvFollMod();
    ~EnvFollMod() override;

    /** Produces `state->numSamples` values (at most the reserved storage).
        Does nothing while disabled, untyped or without a sample rate.
        Audio thread: no allocation, no lock beyond the display try-lock. */
    void process (ModState::Ptr state) override;

    /** Restores the parameters and the window; the window is never inverted
        and non-numeric or non-finite bounds are ignored. Clears the links. */
    void loadState (juce::ValueTree node) override;

    /** Writes the parameters ("Attack", "Release", "Attack Slope",
        "Release Slope", "Hold", "Range", "Sync") and "envRange_min"/"envRange_max". */
    void saveState (juce::ValueTree node) override;

    /** A new editor (caller owns it). Message thread. */
    juce::Component* createEditor() override;

    /** Maps a level in dB into the window: 0 at `envRangeMin`, 1 at
        `envRangeMax`, clamped. A window of zero (or negative) width acts as a
        threshold at `envRangeMin`. Any thread. */
    float mapLevel (float levelDb) const noexcept;

    /** The held input level (0..1, after the window and the hold) of the
        current state's last block, as the audio thread last published it. Any thread. */
    float getHeldLevel() const noexcept { return shownHeldLevel.load (std::memory_order_relaxed); }

    /** The input level (linear) of the current state's last block, as the
        audio thread last published it. Any thread. */
    float getInputLevel() const noexcept { return shownInputLevel.load (std::memory_order_relaxed); }

    std::atomic<float> envRangeMin { -60.0f };   ///< dB that maps to 0
    std::atomic<float> envRangeMax { 0.0f };     ///< dB that maps to 1

    MidiParam attack { "Attack", juce::NormalisableRange<float> (0.1f, 6000.0f, 0.0f, 0.3f) };   ///< rise time, ms
    MidiParam release { "Release", juce::NormalisableRange<float> (1.0f, 5000.0f, 0.0f, 0.3f) }; ///< fall time, ms
    MidiParam attackSlope { "Attack Slope", juce::NormalisableRange<float> (-100.0f, 100.0f) };   ///< %, stored only
    MidiParam releaseSlope { "Release Slope", juce::NormalisableRange<float> (-100.0f, 100.0f) }; ///< %, stored only
    MidiParam hold { "Hold", juce::NormalisableRange<float> (0.1f, 100.0f, 0.0f, 0.3f) };        ///< hold of falling levels, ms

private:
    std::atomic<float> shownHeldLevel { 0.0f };    ///< audio thread -> editor, once per block
    std::atomic<float> shownInputLevel { 0.0f };   ///< audio thread -> editor, once per block

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollMod)
};

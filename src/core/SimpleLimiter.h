#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <limits>

/** A sample-by-sample peak limiter with a peak hold and linear gain ramps. All
    channels of a sample get the same gain.

    Times are in samples (the limiter panel converts milliseconds with
    samples = ms x sample rate / 1000). The settings and `appliedGain` are
    atomics: the message thread, the load-save thread and the limiter panel
    read and write them while the audio thread runs, without locks. The hold
    and ramp state belongs to the audio thread and persists across blocks. */
class SimpleLimiter : public juce::ChangeBroadcaster
{
public:
    SimpleLimiter();
    ~SimpleLimiter() override;

    /** Limits `buffer` in place. Does nothing while `enabled` is false.
        Audio thread; allocates nothing and takes no lock. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Attack length in samples (>= 0); the hold time becomes half of it, truncated.
        Any thread but the audio thread. */
    void setAttack (float samples) noexcept;

    /** Release length in samples (>= 0). Any thread but the audio thread. */
    void setRelease (float samples) noexcept;

    /** Threshold in dB (full scale = 0 dB). Any thread but the audio thread. */
    void setThreshold (float dB) noexcept;

    /** Reads "useLimiter" (default true), "limThreshold" (dB, default -6),
        "limAtt" (samples, default 250) and "limRel" (samples, default 10000) and
        sends a change message. A missing, non-numeric, non-finite or negative
        length falls back to its default. The hold time is left as it is.
        Message thread or load-save thread. */
    void loadState (const juce::ValueTree& tree);

    /** Writes "useLimiter" (bool), "limThreshold", "limAtt", "limRel" (floats),
        in that order. Message thread or load-save thread. */
    void saveState (juce::ValueTree& tree) const;

    // What the limiter panel sets: the threshold in dB, and attack and
    // release times in milliseconds that it turns into samples at the shared
    // processing rate.
    static constexpr float panelMinThresholdDb = -12.0f, panelMaxThresholdDb = -3.0f;
    static constexpr double panelMinAttackMs = 0.1, panelMaxAttackMs = 20.0;
    static constexpr double panelMinReleaseMs = 5.0, panelMaxReleaseMs = 2500.0;

    /** The processing rates (Hz) the panel may turn its times into samples
        at: from JUCE's lowest device rate to twice its highest (a master's
        oversampling factor never goes down, so a host that moves from 48 kHz
        to 768 kHz keeps it oversampled by 2). */
    static constexpr double lowestProcessingRate = 8000.0;
    static constexpr double highestProcessingRate = 2.0 * 768000.0;

    /** Whether the settings a stored state holds are values the panel sets:
        "limThreshold" within its threshold range, "limAtt" and "limRel"
        within its times at some processing rate (a state saved at another
        rate holds), each a stored number (a float where stored as a
        double). A setting the state does not hold takes its default and is
        sound. Any thread but the audio thread. */
    static bool holdsSettingsThePanelSets (const juce::ValueTree& tree);

    // Settings, read and written directly by the limiter panel.
    std::atomic<bool> enabled { true };
    std::atomic<float> threshold { -6.0f };    ///< dB
    std::atomic<float> attack { 100.0f };      ///< samples
    std::atomic<float> release { 10000.0f };   ///< samples
    std::atomic<int> holdSamples { 50 };       ///< how long a peak level is held

    /** Gain of the latest processed sample (linear, 0..1), for the panel's
        gain-reduction display. Written by the audio thread once per block. */
    std::atomic<float> appliedGain { 1.0f };

private:
    // The held level is kept as the peak magnitude it came from; its value in
    // dB is computed only when it is needed (a comparison the magnitudes can't
    // decide, or a gain below 1), which gives the same levels as taking the
    // logarithm of every sample. See SimpleLimiter.cpp.
    void holdPeak (float peak) noexcept;
    bool exceedsHeldLevel (float peak) noexcept;
    float getHeldPeakDb() noexcept;
    float computeTargetGain (float thresholdDb) noexcept;
    void updateThresholdBounds (float thresholdDb) noexcept;
    /** The hold steps of samples start..end-1 while the limiter is idle at a
        gain of 1. Returns the first sample whose new held level takes the
        target below 1 (its hold step done), or end. `knownPeaks`, when
        given, holds the peaks of samples start..end-1 (as computed here). */
    int runIdleHold (const float* const* channels, int numChannels, int start, int end, int hold,
                     const float* knownPeaks = nullptr) noexcept;
    /** runIdleHold for samples start..end-1, with the same result, skipping
        the hold steps that cannot change it (see SimpleLimiter.cpp). */
    int runIdleBlock (const float* const* channels, int numChannels, int start, int end, int hold) noexcept;

    // Audio-thread state. The held peak starts at the silence floor so that a
    // fresh limiter leaves a quiet signal alone instead of stepping its gain.
    float heldPeak = 0.0f;                        // magnitude; <= 1e-7 is the -100 dB floor
    float heldPeakDb = -100.0f;                   // valid while heldPeakDbKnown
    bool heldPeakDbKnown = true;
    float heldBelow = 0.0f, heldAbove = 1.0e-5f;  // magnitudes whose level is surely below / above the held one
    int holdCounter = 0;
    bool attacking = true;
    float rampCurrent = 0.0f, rampTarget = 0.0f, rampStep = 0.0f;
    int rampLeft = 0, rampLength = 0;

    // Target gain of the held level at boundsThresholdDb, valid while targetKnown.
    float targetGain = 1.0f;
    bool targetKnown = false;
    float boundsThresholdDb = std::numeric_limits<float>::quiet_NaN();
    float thresholdBelow = -1.0f, thresholdAbove = std::numeric_limits<float>::infinity();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleLimiter)
};

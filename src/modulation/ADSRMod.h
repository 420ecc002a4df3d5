#pragma once

#include "modulation/AutoMod.h"

#include <atomic>
#include <cstdint>

/**
    Attack-decay-sustain-release envelope (type 3, "ADSR") gated by the
    processor's input level: a block whose `inputLevel` rises above
    `triggerLevel` starts the attack, one that falls below it starts the
    release. Each stage has a time and a curvature (its "slope", a quadratic
    Bezier; 0 % is a straight line).

    Stages (a state's `stage`): 0 idle, 1 attack, 2 decay, 3 sustain, 4 release.
    The stage clock runs at the shared processing rate (the rate of the blocks
    the processor hands to `process`), or 44100 Hz while none is known.

    Threads: construction, `loadState`, `saveState`, `createEditor`,
    `trigger`, `retrigger` and the change callback on the message thread (or
    the load-save thread for construction and loading); `process` on the audio
    thread. `triggerLevel`, `lastInputLevel` and the derived times are atomics
    shared with the editor. Weak references go through the base.
*/
class ADSRMod : public AutoMod,
                public juce::ChangeListener
{
public:
    /** Builds the seven parameters and its own display state, derives the
        times and posts the registration as listener of its parameters to the
        message thread. */
    ADSRMod();
    ~ADSRMod() override;

    /** Makes `state` current and starts the attack (soft: from the current
        level); a disabled or untyped envelope stops the state instead.
        Message thread. */
    void trigger (ModState::Ptr state, bool hard) override;

    /** Starts the attack of the current state. Message thread. */
    void retrigger (bool hard) override;

    /** Gates on the block's input level, then runs the stages for
        `state->numSamples` samples (at most the reserved storage).
        Audio thread: no allocation, no lock beyond the display try-lock. */
    void process (ModState::Ptr state) override;

    /** Restores the parameters (Sustain last, then forced to "%" 0..100) and
        "triggerLevel"; clears the links; derives the times. */
    void loadState (juce::ValueTree node) override;

    /** Writes "Attack", "Decay", "Sustain", "Release", "Attack Slope",
        "Decay Slope", "Release Slope", "Range", "Sync" and "triggerLevel". */
    void saveState (juce::ValueTree node) override;

    /** A new editor (caller owns it). Message thread. */
    juce::Component* createEditor() override;

    /** Parameters to `attackMs`, `decayMs`, `releaseMs` and `sustainLevel`.
        Times in "meas" follow the shared play head's tempo. Any thread; no
        allocation. */
    void updateTimes() noexcept;

    /** The envelope value of `state` (0..1) at its stage and stage time. */
    float getStageValue (const ModState& state) const noexcept;
    float getStageValue (ModState::Ptr state) const noexcept { return state != nullptr ? getStageValue (*state) : 0.0f; }

    /** The last output value of the current state, 0..1, as the audio thread
        last published it (0 before any block). Any thread. */
    float getCurrentLevel() const noexcept;

    /** Where the current state was at the end of its last block: its stage
        and the ms spent in it. One value, so the two always belong together. */
    struct StagePosition
    {
        std::int32_t stage = 0;
        float stageTime = 0.0f;
    };

    /** The stage position the audio thread last published. Any thread. */
    StagePosition getCurrentStage() const noexcept { return shownStage.load (std::memory_order_relaxed); }

    /** Stage 1 with the gate on; hard: from 0; soft: continues from the
        current level. A null state means the current state. Message thread. */
    void startAttack (bool hard, ModState::Ptr state);

    /** The time (ms) at which the attack curve (or, in the release stage, the
        release curve) reaches the state's last output value. */
    float findTimeForLevel (ModState::Ptr state) const;

    /** Derives the times and tells the editor. Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    std::atomic<float> attackMs { 1000.0f };
    std::atomic<float> decayMs { 1000.0f };
    std::atomic<float> releaseMs { 1000.0f };
    std::atomic<float> lastInputLevel { 0.0f };   ///< input level of the last block (linear)
    std::atomic<float> triggerLevel { 0.5f };     ///< gate threshold (linear level)
    std::atomic<float> sustainLevel { 0.5f };     ///< 0..1
    std::atomic<float> clockRate { 44100.0f };    ///< samples per second of the stage clock (last block's)

    MidiParam attack { "Attack", juce::NormalisableRange<float> (0.1f, 6000.0f, 0.0f, 0.3f) };
    MidiParam decay { "Decay", juce::NormalisableRange<float> (0.1f, 5000.0f, 0.0f, 0.3f) };
    MidiParam sustain { "Sustain", juce::NormalisableRange<float> (0.0f, 100.0f) };
    MidiParam release { "Release", juce::NormalisableRange<float> (1.0f, 5000.0f, 0.0f, 0.3f) };
    MidiParam attackSlope { "Attack Slope", juce::NormalisableRange<float> (-100.0f, 100.0f) };
    MidiParam decaySlope { "Decay Slope", juce::NormalisableRange<float> (-100.0f, 100.0f) };
    MidiParam releaseSlope { "Release Slope", juce::NormalisableRange<float> (-100.0f, 100.0f) };

private:
    enum UnitKind { unitMs = 0, unitMeas, unitPercent, unitDb, unitOther };

    /** The value of stage `stage` after `timeMs` ms (release from `releaseFrom`). */
    float curveValue (int stage, float timeMs, float releaseFrom) const noexcept;
    /** Caches the units of Attack, Decay, Release and Sustain for the audio
        thread (unit texts are only changed off the audio thread). */
    void refreshUnits();
    /** The unit in force: the beat set's "meas", the pitch set's "semis"
        (other), or the cached unit of the parameter's own set. */
    int unitOf (const MidiParam& p, const std::atomic<int>& ownUnit) const noexcept;
    void registerAsListener();

    std::atomic<StagePosition> shownStage { StagePosition() };   ///< audio thread -> editor, once per block
    static_assert (std::atomic<StagePosition>::is_always_lock_free, "the stage hand-over must not lock");

    std::atomic<int> attackUnit { unitMs }, decayUnit { unitMs }, releaseUnit { unitMs };
    std::atomic<int> sustainUnit { unitPercent };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRMod)
};

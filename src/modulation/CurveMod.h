#pragma once

#include "modulation/AutoMod.h"
#include "modulation/Curve.h"

#include <atomic>

/**
    Curve modulator (type 6, "CURVE"): plays `curve` over "Length" measures.
    With "Loop Mode" on it loops, from a free sample counter or, with "Sync"
    on, locked to the shared play head's beats. With "Loop Mode" off it is a
    one-shot: an input level above `triggerLevel` starts it, it holds the
    curve's end value once done, and it re-arms when the level falls back to
    `triggerLevel` or below.

    One-shot stages (a state's `stage`): 0 armed, 1 running, 2 finished.
    Output: the curve's y (0..1) with "Range" off, 2y - 1 with it on.

    Threads: construction, `loadState`, `saveState`, `createEditor`,
    `trigger`, `retrigger` and the change callback on the message thread
    (construction and loading also on the load-save thread); `process` on the
    audio thread, which evaluates the curve under a try-lock only and holds
    its last value for a block in which the editor holds the curve.
    Weak references go through the base.
*/
class CurveMod : public AutoMod,
                 public juce::ChangeListener
{
public:
    /** Builds "Length", styles "Loop Mode", listens to its parameters and
        the curve, and makes its own display state. */
    CurveMod();
    ~CurveMod() override;

    /** Makes `state` current; in one-shot mode restarts it. Message thread. */
    void trigger (ModState::Ptr state, bool hard) override;

    /** `trigger` with the current state. Message thread. */
    void retrigger (bool hard) override;

    /** Writes `state->numSamples` values (at most the reserved storage).
        Audio thread: no allocation, try-lock only. */
    void process (ModState::Ptr state) override;

    /** Restores "Length", "Loop Mode", "Sync", "Range", "triggerLevel" and
        the first "curve" child; clears the links. */
    void loadState (juce::ValueTree node) override;

    /** Writes the parameters, "triggerLevel" and appends a "curve" child. */
    void saveState (juce::ValueTree node) override;

    /** A new editor (caller owns it). Message thread. */
    juce::Component* createEditor() override;

    /** The play phase 0..1 of `state` (0 for null). Any thread. */
    float getPhase (const ModState& state) const noexcept;
    float getPhase (ModState::Ptr state) const noexcept { return state != nullptr ? getPhase (*state) : 0.0f; }
    /** The play phase 0..1 of the current state at the end of its last
        block, as the audio thread last published it (0 before any block). Any thread. */
    float getCurrentPhase() const noexcept { return shownPhase.load (std::memory_order_relaxed); }

    /** Length of one pass in ms: Length x beatsPerBar x 60000 / tempo (120 BPM
        and 4 beats when the play head gives none). Any thread. */
    double getCycleMs() const noexcept;

    /** Passes any change of its parameters or curve on to the editor. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    std::atomic<float> lastInputLevel { 0.0f };  ///< input level of the last block (linear)
    std::atomic<float> triggerLevel { 0.5f };    ///< one-shot threshold (linear level)

    MidiParam length { "Length", juce::NormalisableRange<float> (0.125f, 8.0f) };  ///< measures
    Curve curve;

private:
    /** Queues the display value and, for the current state, publishes `phase`. Audio thread. */
    void publishDisplay (ModState::Ptr state, float phase) noexcept;

    std::atomic<float> shownPhase { 0.0f };   ///< audio thread -> editor, once per block

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveMod)
};

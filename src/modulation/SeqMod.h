#pragma once

#include "modulation/AutoMod.h"

#include <atomic>

/**
    Step sequencer (type 4, "SEQ"): plays a looping table of values -1..1.
    The user draws the values at the starts of "Steps" equal steps; between
    two starts the table is filled by a transition whose shape, skew,
    destination and amount are parameters. The loop lasts "Length" measures
    and runs from a free sample counter, or with "Sync" on from the shared
    play head's beat position.

    The table (`steps`) is guarded by `stepLock`: the editor, the change
    callback and loading lock it; the audio thread only tries it and holds
    its last value for a block in which the lock is busy. The table always
    holds between 1 and `maxTableSize` entries.

    Threads: construction, editing, `loadState` and `saveState` on the message
    thread (construction and loading also on the load-save thread); `process`
    on the audio thread. Weak references go through the base.
*/
class SeqMod : public AutoMod,
               public juce::ChangeListener
{
public:
    /** Entries of a new table. */
    static constexpr int defaultTableSize = 128;
    /** Most entries a loaded table may have (stored state is untrusted). */
    static constexpr int maxTableSize = 4096;

    /** Builds the parameters, a zeroed table and its own display state, and
        posts the registration as listener of its parameters to the message thread. */
    SeqMod();
    ~SeqMod() override;

    /** Writes `state->numSamples` values (at most the reserved storage):
        the table at the play phase, bipolar or mapped to 0..1 by "Range".
        Audio thread: no allocation, try-lock only. */
    void process (ModState::Ptr state) override;

    /** Restores the parameters (a legacy "Len" child becomes "Length") and
        the table from "autoData"; clears the links. Nothing but the link
        clearing happens on a thread that has been asked to stop. */
    void loadState (juce::ValueTree node) override;

    /** Writes "Steps", "Shape", "Skew", "Dest", "Amt", "Length", "Range",
        "Sync" and "autoData" (the whole table, four decimals, space separated). */
    void saveState (juce::ValueTree node) override;

    /** A new editor (caller owns it). Message thread. */
    juce::Component* createEditor() override;

    /** The play phase 0..1 of `state` (0 for null). Any thread. */
    float getPhase (const ModState& state) const noexcept;
    float getPhase (ModState::Ptr state) const noexcept { return state != nullptr ? getPhase (*state) : 0.0f; }
    /** The play phase 0..1 of the current state at the end of its last
        block, as the audio thread last published it (0 before any block). Any thread. */
    float getCurrentPhase() const noexcept { return shownPhase.load (std::memory_order_relaxed); }

    /** The table value at a phase 0..1, clamped to -1..1. Takes `stepLock`. */
    float getValueAt (float phase) const;

    /** Table index of the start of the step holding `phase`. Takes `stepLock`. */
    int getStepIndex (float phase) const;

    /** Draws one step start (and, while drawing, the starts passed since the
        last one), then rebuilds the transitions. Takes `stepLock`. Message thread. */
    void setStepValue (float phase, float value);

    /** Starts or ends a stroke; ending it forgets the last drawn step. Message thread. */
    void setDrawing (bool isDrawing);

    /** Every table entry becomes `value`. Takes `stepLock`. Message thread. */
    void fillSteps (float value);

    /** Recomputes every entry between step starts. Takes `stepLock`. */
    void rebuildSteps();

    /** Rebuilds the transitions. Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Number of entries in the table. Takes `stepLock`. */
    int getTableSize() const;

    juce::Array<float> steps;          ///< the table, -1..1; guarded by stepLock
    juce::CriticalSection stepLock;
    bool drawing = false;
    int lastDrawnIndex = -1;

    MidiParam numSteps { "Steps", juce::NormalisableRange<float> (4.0f, 64.0f) };      ///< step count, integer
    MidiParam shape { "Shape", juce::NormalisableRange<float> (1.0f, 4.0f) };          ///< 1 linear, 2 bezier, 3 quad, 4 exp
    MidiParam skew { "Skew", juce::NormalisableRange<float> (-100.0f, 100.0f) };       ///< %
    MidiParam dest { "Dest", juce::NormalisableRange<float> (1.0f, 5.0f) };            ///< 1 next, 2 prev, 3 max, 4 min, 5 zero
    MidiParam amount { "Amt", juce::NormalisableRange<float> (0.0f, 100.0f) };         ///< %
    MidiParam length { "Length", juce::NormalisableRange<float> (0.125f, 8.0f) };      ///< measures

private:
    std::atomic<float> shownPhase { 0.0f };   ///< audio thread -> editor, once per block

    /** Step start index; the caller holds stepLock and the table is not empty. */
    int stepIndexLocked (float phase, int size, float stepCount) const noexcept;
    /** Table lookup; the caller holds stepLock. */
    float lookupLocked (float phase) const noexcept;
    void rebuildLocked();
    void registerAsListener();
    void loadTable (const juce::var& data);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqMod)
};

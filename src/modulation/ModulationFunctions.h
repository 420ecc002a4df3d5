#pragma once

#include "modulation/AutoMod.h"

class MidiParam;
class ParameterValueObject;

/** Makes `states` exactly as long as `mods`, index for index: a missing state
    is made and registered with the modulator at its index (never twice);
    surplus states are released from the end. States are never reordered.
    Locks `mods`, then `states`. Allocates when states must be made, so it
    belongs on the message thread or the load-save thread. */
void syncModStates (AutoMod::StateList& states, AutoMod::ModList& mods);

/** Adds the block's outputs of `mods` to their linked parameters. For each
    enabled modulator that is neither blank nor audio-rate, with its state from
    `states` (else `fallback`, else it is skipped): every link with an active
    depth whose parameter still exists (and whose value object is `onlyTarget`,
    when given) adds the last output value times depth to the value object's
    `modulationAccumulator` and tints its `modulationColour` towards the
    modulator's colour by |value| x 0.4. With `audioRate`, a master
    parameter whose per-sample sum exists also gets output x depth added per
    sample (at most its buffer's length). With `ensureSize`, a shorter output
    is zero-padded to `numSamples` (never beyond the reserved storage).

    Audio thread: try-locks only (a busy list or link array skips its part
    for this block), no allocation. */
void applyModsToParams (AutoMod::ModList& mods, AutoMod::StateList& states, AutoMod::StateList& fallback,
                        int numSamples, bool ensureSize, bool audioRate, ParameterValueObject* onlyTarget);

/** Adds `scalar` times one block's modulator `output` into the per-sample
    modulation sum of `vo` (when it has one), for at most `numSamples`
    samples and never beyond the sum's or the output's length. Audio thread;
    no allocation. */
void addPerSampleOutput (ParameterValueObject& vo, const juce::Array<float>& output, int numSamples,
                         float scalar) noexcept;

/** Creates, re-arms or removes the link from `mod` to `param`, as the
    modulation editor does when the user clicks a parameter while linking.
    The target is the master instance's parameter sharing `param`'s value
    object when one exists. Without a modifier an existing link gets depth 0.5
    (a new one is made at 0.5); with a modifier an active link is removed, an
    inactive one re-armed at 0.5, and a missing one made. `linkCount` of the
    target's value object follows. Message thread. */
void toggleModLink (MidiParam* param, AutoMod::Ptr mod, bool modifierHeld);

/** As above, with the modifier state (shift, control or alt) read from the
    keyboard at the time of the call. Message thread. */
void toggleModLink (MidiParam* param, AutoMod::Ptr mod);

/** Takes away the modulation `mod` put on its linked parameters: for a
    non-blank modulator, every live target gets its published and pending
    modulation offsets cleared (atomically); for an audio-rate modulator the
    targets' per-sample display range too. The audio thread's own
    bookkeeping (accumulators, effective values) settles at its next block.
    Message thread or load-save thread. */
void clearLinkedModulation (AutoMod& mod);

/** Removes every link of `mod` and lowers each live target's `linkCount`
    by one (never below 0). Message thread or load-save thread. */
void removeAllModLinks (AutoMod& mod);

/** Keeps a modulator's last output value equal to the block's last sample when
    its output array is longer than the block (the array is never shrunk, so
    that its reserved storage stays in place). Audio thread; no allocation. */
void settleTail (juce::Array<float>& output, int numSamples) noexcept;

/** The last value of a modulator's output array, 0 when it is empty. */
float lastOutput (const juce::Array<float>& output) noexcept;

/** True while a two-state (0..1) parameter is on: its real value is above 0.5. */
bool isOn (const MidiParam& p) noexcept;

/** Makes the parameter's value object (when it has one) accept whole numbers only. */
void markIntegerOnly (MidiParam& p) noexcept;

/** Sets up a length in measures (range 0.125..8): 1 at the centre, snapped to
    powers of two on the beat grid, offered as tempo divisions; default and
    value 1. Message thread or load-save thread. */
void setUpMeasureLengthParam (MidiParam& p);

#pragma once

#include "modulation/AutoMod.h"
#include "modulation/WaveGenerator.h"

#include <memory>

/**
    The LFO (type 1, "LFO"): turns the wave of its `WaveGenerator` into a
    control signal per processor instance.

    The rate comes from "Freq": a rate in Hz, or, while its beat grid is in
    force ("meas"), a cycle length in bars of the shared play head's tempo and
    time signature. With "Sync" off the phase runs free in each state; with
    "Sync" on every block starts at the phase that the shared play head's beat
    position gives, so the wave stays locked to the host's bars.

    Output per sample: (wave + offset) x 0.5 x Amp / 100, with offset 0 while
    "Range" is on (bipolar, -Amp/200..+Amp/200) and 1 while it is off
    (unipolar, 0..Amp/100). "Phase" shifts the wave, "Skew" distorts it
    (phase distortion and table frame). "Offset" is stored only.

    Threads: construction, `loadState`, `saveState`, `createEditor` and
    `updateFrequency` on the message thread (or the load-save thread while the
    processor skips its modulators); `process` on the audio thread, where it
    allocates nothing (blocks up to `ModState::maxOutputSamples`) and takes no
    lock beyond try-locks. The generator is shared with the editor's wave
    displays, which read the values `process` writes into it.
    Weak-referenceable as itself (`juce::WeakReference<WaveGenMod>`) and
    through the base (`juce::WeakReference<AutoMod>`).
*/
class WaveGenMod : public AutoMod
{
public:
    /** Builds the five parameters, the generator (asking for its table) and
        the modulator's own display state. */
    WaveGenMod();
    ~WaveGenMod() override;

    /** Produces `state->numSamples` values (at most the reserved storage) and
        queues the last one for the display. Does nothing while disabled,
        untyped or without a sample rate. Audio thread. */
    void process (ModState::Ptr state) override;

    /** Clears the links, restores "Freq", "Amp", "Offset", "Phase", "Skew",
        "Range" and "Sync", then the generator's settings (from a
        "WaveGenProcessor" child when there is one, else from `node` itself),
        then `updateFrequency`. Stored values are untrusted: parameters are
        bounded by their ranges, generator settings fall back to defaults. */
    void loadState (juce::ValueTree node) override;

    /** Writes the parameters ("Freq", "Amp", "Skew", "Phase", "Offset",
        "Range", "Sync") as child trees and the generator's settings as
        properties of `node`; the generator's volume, skew and phase-angle
        target as the knobs' own values give them (what a block sets them to
        without modulation), whether or not a block ran since. */
    void saveState (juce::ValueTree node) override;

    /** A new editor bound to this LFO (caller owns it), or null when the
        build has no LFO editor. Message thread. */
    juce::Component* createEditor() override;

    /** Sets the generator's phase increment (radians per sample) from "Freq"
        at the shared sample rate (nothing while that is 0), after putting the
        unit back to "Hz" when it is neither "meas" nor "Hz". Message thread or
        load-save thread; the audio thread uses the real-time part only. */
    void updateFrequency();

    /** The rate in Hz that "Freq" gives now: its real value, or while the
        beat grid is in force, tempo / (beatsPerBar x 60) / measures with the
        shared play head's tempo (120 when absent or not positive) and
        time-signature numerator (4 when absent or not positive); fewer than
        1/256 measure gives 1/256 Hz. Never NaN or infinite. Any thread;
        real-time safe. */
    float getRateHz() const noexcept;

    /** The wave source, shared with the editor's wave displays and shape
        selector. Made at construction and never replaced while the
        modulator runs. */
    std::shared_ptr<WaveGenerator> generator;

    MidiParam freq { "Freq", juce::NormalisableRange<float> (0.1f, 10.0f, 0.0f, 0.5f) };        ///< rate: Hz, or bars ("meas")
    MidiParam amp { "Amp", juce::NormalisableRange<float> (0.0f, 100.0f) };                      ///< depth, %
    MidiParam offset { "Offset", juce::NormalisableRange<float> (0.0f, 1.0f) };                  ///< stored only
    MidiParam phase { "Phase", juce::NormalisableRange<float> (-180.0f, 180.0f) };               ///< phase offset, degrees
    MidiParam skew { "Skew", juce::NormalisableRange<float> (-100.0f, 100.0f) };                 ///< wave skew, %

    /** Shortest and longest cycle of the beat range, in measures. */
    static constexpr float minMeasures = 1.0f / 64.0f;
    static constexpr float maxMeasures = 2.0f;

private:
    /** Tempo (BPM) and numerator the rate and the sync phase use. */
    struct Transport
    {
        double bpm = 120.0;
        double beatsPerBar = 4.0;
        double ppq = 0.0;
    };

    Transport readTransport() const noexcept;
    float getSampleRate() const noexcept;
    static float rateFromParameter (const MidiParam& rate, const Transport& transport) noexcept;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenMod)
};

#pragma once

#include "modulation/WavetableManager.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

/** The wave-shape source of the LFO and of the wave displays: a wave type, a
    skew that distorts the phase and picks a frame of the band-limited table,
    an overtone depth that picks the band-limit level, a tone offset in
    semitones and the phase increment the LFO sets.

    Shared through std::shared_ptr between the LFO (audio thread) and the
    editor (message thread). The settings are atomics written whole from
    either side. The audio thread uses `getWavetable` once per block, then
    `getSampleFromTable` per sample; both, like `updateWavetable` and
    `setPhaseIncrement`, never allocate and never block. */
class WaveGenerator : public juce::ChangeBroadcaster
{
public:
    /** Uses the process-wide manager and asks it to start its render thread.
        Message thread (or any thread before the generator is shared). */
    WaveGenerator();

    /** Uses the given manager instead of the process-wide one. */
    explicit WaveGenerator (std::shared_ptr<WavetableManager> managerToUse);

    /** Destroy on the message thread. */
    ~WaveGenerator() override;

    /** Sets `toneOffset` (semitones) and `pitchRatio` = 2^(semitones / 12), then
        `updateWavetable`. Message thread. */
    void setToneOffset (float semitones);

    /** Stores the LFO's phase increment (radians per sample) in
        `phaseIncrement` and `displayIncrement`. Any thread; real-time safe. */
    void setPhaseIncrement (float radiansPerSample) noexcept;

    /** Requests the table of the current wave type and announces a change.
        On the message thread the change message is sent at once; elsewhere
        (the LFO calls this every block) the request never blocks and the
        change message follows on the message thread shortly after. */
    void updateWavetable();

    /** The table for the current wave type, cached per type. While the cached
        table is the manager's stand-in (or the lookup was busy) every call
        looks again, so the rendered table is picked up as soon as it is
        ready. May return null on the very first call when the lookup was
        busy. Called by the owner of the block (the LFO on the audio thread);
        real-time safe. */
    std::shared_ptr<WavetableGrid> getWavetable() noexcept;

    /** The current type's wave at `angle` (radians) for a pitch `ratio`; looks
        the table up on every call (takes a read lock). For displays, not for
        the audio thread. */
    float getSample (float angle, float ratio) const;

    /** One sample of `grid` (may be null) at `angle` (radians) and pitch
        `ratio`, with Catmull-Rom interpolation; falls back to the analytic
        shape when there is no ready table. Real-time safe. */
    float getSampleFromTable (const WavetableGrid* grid, float angle, float ratio) const noexcept;

    /** As above, for the table the block holds. */
    float getSampleFromTable (const std::shared_ptr<WavetableGrid>& grid, float angle, float ratio) const noexcept
    {
        return getSampleFromTable (grid.get(), angle, ratio);
    }

    /** True when `volume` is exactly 0. */
    bool isSilent() const noexcept { return volume.load() == 0.0f; }

    /** Renders 1.5 cycles of a hard-synced wave of `type` (-1: `waveType`) into
        one channel of `numSamples`, with minBLEP correction at the sync
        points. Allocates; message thread. Does not touch the LFO's cache. */
    void renderPreview (juce::AudioBuffer<float>& buffer, int numSamples, int type = -1) const;

    /** Reads the settings from `state`'s properties (missing or non-finite
        values keep their defaults) and requests the loaded type's table.
        Message or load thread. */
    void loadState (const juce::ValueTree& state);

    /** What the LFO derives from its knobs each block: `volume`, `skew` and
        `phaseAngleTarget`. */
    struct KnobSettings
    {
        float volume = 1.0f, skew = 0.0f, phaseAngleTarget = 0.0f;
    };

    /** Writes the settings as properties of `state`. */
    void saveState (juce::ValueTree state) const;

    /** The same, with `knobs` stored in place of the volume, skew and
        phase-angle target the last block left. */
    void saveState (juce::ValueTree state, const KnobSettings& knobs) const;

    /** The analytic (not band-limited) shape of `type` at `angle` with the
        phase distortion of `skewAmount`: 1 saw down, 2 saw up, 3 triangle,
        4 square, any other type a sine. */
    static float getAnalyticSample (int type, float angle, float skewAmount) noexcept;

    //==============================================================================
    /** Overtone depth 0..100: selects the band-limit level. */
    std::atomic<float> blepOvertoneDepth { 50.0f };
    /** -1..1: phase distortion and table frame. */
    std::atomic<float> skew { 0.0f };
    /** Semitones; change it through `setToneOffset`. */
    std::atomic<float> toneOffset { 0.0f };
    /** 0 sine, 1 saw down, 2 saw up, 3 triangle, 4 square (tables exist for 5, noise). */
    std::atomic<int> waveType { 0 };
    /** Radians per sample, set by the LFO. */
    std::atomic<float> phaseIncrement { 0.0f };
    /** 2^(toneOffset / 12). */
    std::atomic<float> pitchRatio { 1.0f };
    /** Radians; the LFO's play position for the wave display. */
    std::atomic<float> displayPhase { 0.0f };
    /** Radians per sample of the display's time axis. */
    std::atomic<float> displayIncrement { 0.1f };
    /** Level; the LFO writes Amp / 100 each block. */
    std::atomic<float> volume { 1.0f };
    /** Stored setting. */
    std::atomic<float> pan { 0.5f };
    /** Radians; the LFO writes its phase offset each block. */
    std::atomic<float> phaseAngleTarget { 0.0f };
    /** Stored setting. */
    std::atomic<bool> stereo { false };
    /** Stored setting; always true. */
    std::atomic<bool> hardSync { true };

private:
    class ChangeForwarder;

    static int getLookupLevel (float depth, float ratio) noexcept;
    static int getFrameIndex (float skewAmount, int frames) noexcept;

    std::shared_ptr<WavetableManager> manager;
    std::shared_ptr<WavetableGrid> table; // owned by the block's thread
    int tableType = -1;
    std::atomic<bool> changePending { false };
    std::unique_ptr<ChangeForwarder> changeForwarder;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenerator)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenerator)
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

/** The process-wide transport that every processor, modulator and tempo display
    reads.

    Once per audio block the master processor either copies the host's transport
    into it (`updateFromHost`) or, when there is no usable host transport, moves
    it on by the block length at its own tempo (`advance`).

    Threading: the master processor's audio thread writes it once per block;
    other processors, modulators and the UI read it without a lock, so a read may
    mix fields of two consecutive blocks. `setBpm` runs on the message thread.
    Nothing here allocates, locks or blocks. */
class CustomPlayHead : public juce::AudioPlayHead,
                       public juce::ChangeBroadcaster
{
public:
    /** Starts at 4/4, 30 fps, 120 BPM, position 0, last bar start 0, playing. */
    CustomPlayHead();
    ~CustomPlayHead() override;

    /** Always a copy of `position`. Any thread. */
    juce::Optional<PositionInfo> getPosition() const override;

    /** The time signature's numerator, or 4 when none is present. Any thread. */
    int getTimeSigNumerator() const noexcept;

    /** Sets the tempo (BPM, marked present). Message thread (tap tempo, tempo field). */
    void setBpm (float bpm) noexcept;

    /** Moves the transport on by `numSamples` at `sampleRate` (Hz) and the current
        tempo, and marks it as playing. Time in samples is kept as a 64-bit
        integer and the beat position in double precision, so the clock stays
        exact over long sessions. Audio thread; `sampleRate` should be the
        prepared, positive rate (time in seconds is left alone otherwise). */
    void advance (int numSamples, float sampleRate) noexcept;

    /** Copies the host's transport. `hostPlayHead` may be null (no host play head)
        and is used only during this call; no pointer to it is kept. Nothing
        changes when it is null or reports no position. Audio thread. */
    void updateFromHost (juce::AudioPlayHead* hostPlayHead);

    /** The transport as JUCE defines it. Written by the master audio thread. */
    PositionInfo position;

    /** Quarter-note position before the latest advance or host update. */
    double previousPpq = 0.0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};

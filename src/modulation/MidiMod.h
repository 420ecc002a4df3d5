#pragma once

#include "modulation/AutoMod.h"
#include "modulation/Curve.h"

#include <atomic>

/** The MIDI modulator (type 7, "MIDI"): a response curve and the MIDI
    source it answers to. The MIDI modulator panel shows and edits it; the
    processor applies the outputs of its per-instance states like those of
    any other list. Nothing in the processor creates one, and it produces no
    output of its own (the base `process`). It has no box editor. */
class MidiMod : public AutoMod
{
public:
    /** The sources, in the order of `sourceIndex`. */
    enum Source
    {
        velocity = 0,
        aftertouch,
        mpeX,
        mpeY,
        note,
        release,
        numSources
    };

    /** Source 0 (velocity) and the straight curve from (0, 0) to (1, 1).
        Message thread or load-save thread. */
    explicit MidiMod (int source = velocity);
    ~MidiMod() override;

    /** None: the strip's MIDI panel shows the modulator itself. */
    juce::Component* createEditor() override { return nullptr; }

    /** The source index 0..numSources - 1 (out-of-range values are clamped). */
    int getSourceIndex() const noexcept;
    void setSourceIndex (int newIndex) noexcept;

    /** The response curve, edited by the panel's curve editor. */
    Curve curve;

private:
    std::atomic<int> sourceIndex { velocity };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMod)
};

#pragma once

#include "modulation/AutoMod.h"

/** The meta knob (type 5, "META"): a modulator whose output is the value of
    its own parameter "Meta" (-100..100 %) divided by 100 on every sample.
    Linking it to several parameters lets one knob move them all; "Meta"
    accepts per-sample modulation, so other modulators can drive the knob.

    It makes no state of its own (the processor's meta state list supplies
    one per instance) and has no editor. It runs whether or not it is
    enabled; a disabled knob's output is not applied. */
class MetaMod : public AutoMod,
                public juce::ChangeListener
{
public:
    /** Message thread or load-save thread. */
    MetaMod();
    ~MetaMod() override;

    /** Fills the first `numSamples` output values with "Meta" / 100 (the real
        value, control-rate modulation included), then queues the display
        value. Audio thread; no allocation within the reserved output. */
    void process (ModState::Ptr state) override;

    /** None: the modulation strip shows the knob itself. */
    juce::Component* createEditor() override { return nullptr; }

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    /** The knob, -100..100 %, default 0. */
    MidiParam meta { "Meta", juce::NormalisableRange<float> (0.0f, 1.0f) };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaMod)
};

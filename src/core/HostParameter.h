#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class MidiParam;

/**
    The host-facing proxy of one MidiParam.

    juce::AudioProcessor::addParameter owns and deletes what it is given,
    while parameters live as members of their owners. So the processor
    registers one HostParameter per MidiParam (in host order) and JUCE owns
    the proxy. The proxy forwards value, default, name, label, text, steps,
    flags and host writes to its parameter; the parameter calls back through
    it for value changes and gesture begin/end.

    Either side may die first: the proxy holds a weak reference to the
    parameter and answers with neutral values once it is gone, and it tells
    a live parameter when it is deleted itself.
*/
class HostParameter : public juce::RangedAudioParameter
{
public:
    /** Registers itself as the parameter's host proxy. Message thread. */
    explicit HostParameter (MidiParam& target);
    ~HostParameter() override;

    /** The parameter, or null once it was deleted. */
    MidiParam* getMidiParam() const noexcept;

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isOrientationInverted() const override;
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return false; }
    juce::String getCurrentValueAsText() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

private:
    friend class MidiParam;
    /** Called by a dying parameter. */
    void detach() noexcept;

    juce::WeakReference<MidiParam> target;
    juce::NormalisableRange<float> fallbackRange { 0.0f, 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostParameter)
};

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

    Two ways to show the value:
    - normalised through the parameter's own (changing) mapping, for hosts
      that exchange normalised values (VST3);
    - through a fixed declared range in real units, for hosts that exchange
      real values within ranges declared once at build time (LV2). The range
      holds every value the parameter can take, and the default declared is
      the value of a fresh instance, which is what such hosts assume.

    The host's view is kept in step by the processor on the message thread:
    `announce` tells the host a value (JUCE's listener calls lock, so never
    from the audio thread). While a state is being handed over, `getValue`
    answers with the value the state will give (`setPrediction`), so a host
    that reads values right after handing a state over sees that state, and
    a value the host sets meanwhile is what it reads and what stays.

    Threads: setValue and getValue on any host thread (lock free); announce,
    predictions and the sync bookkeeping on the message thread (predictions
    also where the host hands a state over).
*/
class HostParameter : public juce::RangedAudioParameter
{
public:
    /** Registers itself as the parameter's host proxy. With `declaredRealRange`
        the value is shown through the parameter's declared host range in real
        units (see the class comment). Message thread. */
    explicit HostParameter (MidiParam& target, bool declaredRealRange = false);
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

    /** The parameter's value as this host sees it, ignoring any prediction. */
    float getCurrentHostValue() const;

    /** Tells the host `value` (as `getCurrentHostValue` gives it) through
        JUCE's listeners. Message thread. */
    void announce (float value);
    /** Tells the host the current value when it differs from what the host was
        last told or told us, or always with `force` (after a state load), but
        for a value the host has set itself since the state went in, or while
        this looked. A trigger's change goes inside a gesture. Returns true
        when something was sent. Message thread. */
    bool syncToHost (bool force);

    /** What the host will read until `clearPrediction`: the value a state
        will give, as the parameter's own normalised value and in real units.
        Not on the audio thread. */
    void setPrediction (float ownNormalised, float realValue) noexcept;
    void clearPrediction() noexcept;
    bool hasPrediction() const noexcept;

    /** Sets the parameter again to the value the host set while a prediction
        stood (nothing when it set none): a state being applied must not undo
        what the host set after handing it over. Where the state is applied,
        after its parameters: from here on a value the host sets is newer
        than the state. */
    void reapplyValueSetDuringLoad();

    /** For a host that keeps a copy of the values of its own, which a state
        load leaves as it was, and hands over what it set only at the start of
        its next block (LV2 hosts): a value it hands over before that block
        runs was set before the state it has just handed over, and is ignored
        (the state's value stands, and the host is told it once the state is
        in). Where the host hands the state over, after the predictions. */
    void ignoreValuesSetBeforeLoad() noexcept;
    /** A block runs: what the host hands over from now on is newer than the
        state. Audio thread (lock free). */
    void hostBlockStarted() noexcept;

private:
    friend class MidiParam;
    /** Called by a dying parameter. */
    void detach() noexcept;

    /** Host view <-> the parameter's own normalised view. */
    float toHostView (MidiParam& p, float ownView) const;
    float fromHostView (MidiParam& p, float hostView) const;

    juce::WeakReference<MidiParam> target;
    juce::NormalisableRange<float> fallbackRange { 0.0f, 1.0f };

    const bool declaredMode;
    juce::NormalisableRange<float> declaredRange { 0.0f, 1.0f };
    float declaredDefault = 0.0f;

    /** The value the host holds as far as we know: what it last set or what it
        was last told (host view). NaN until known. */
    std::atomic<float> lastKnownByHost;
    /** What the host was last told (host view). NaN before anything was told. */
    std::atomic<float> lastAnnounced;
    /** NaN: none. */
    std::atomic<float> prediction;
    /** What the host set while the prediction stood (host view). NaN: nothing. */
    std::atomic<float> setDuringLoad;
    /** Host writes, counted as they start and as they end (see syncToHost). */
    std::atomic<juce::uint32> hostWrites { 0 };
    /** The host has set a value since the last state went in: it knows it. */
    std::atomic<bool> setSinceStateApplied { false };
    /** Set from a state hand-over until the host's next block (see
        ignoreValuesSetBeforeLoad). */
    std::atomic<bool> valuesPredateLoad { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostParameter)
};

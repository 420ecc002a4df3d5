#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MidiParam;

/**
    The host writes of one processor's parameters, counted as they start and
    as they end, shared by all its host proxies.

    A wrapper may drop what the processor tells it while it hands the
    processor a value: JUCE's LV2 wrapper ignores every announcement, of any
    parameter, from the start of its write until it has notified the
    processor's listeners of it, which is after the write has returned. A
    value told while any write was under way may not have reached the host.

    With `endsAtNextBlock` a write counts as over only once the next block
    starts: for a wrapper that hands values over at the start of its block,
    before it runs the processor (LV2).

    Threads: started/ended on any host thread, blockStarted on the audio
    thread, the rest on the message thread; lock free.
*/
class HostWriteCount
{
public:
    explicit HostWriteCount (bool endsAtNextBlock = false) noexcept : endAtNextBlock (endsAtNextBlock) {}

    void started() noexcept { starts.fetch_add (1); }
    void ended() noexcept
    {
        if (! endAtNextBlock)
            ends.fetch_add (1);
    }
    /** The processor's block starts: writes handed over before it are over. */
    void blockStarted() noexcept
    {
        if (endAtNextBlock)
            ends.store (starts.load());
    }

    /** What a later `cameBetween` compares against. */
    struct Mark
    {
        juce::uint32 starts;
        bool underWay;
    };
    Mark mark() const noexcept
    {
        const auto e = ends.load();
        const auto s = starts.load();
        return { s, s != e };
    }
    /** A write was under way at `since`, or started after it. */
    bool cameBetween (Mark since) const noexcept { return since.underWay || starts.load() != since.starts; }

private:
    std::atomic<juce::uint32> starts { 0 }, ends { 0 };
    const bool endAtNextBlock;
};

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
    from the audio thread). A value told while a host write came between may
    have been dropped by the wrapper (see HostWriteCount): it is owed, and
    told again by `syncToHost` once the writes are over, unless the host has
    set this parameter itself since. While a state is being handed over, `getValue`
    answers with the value the state will give (`setPrediction`), so a host
    that reads values right after handing a state over sees that state, and
    a value the host sets meanwhile is what it reads and what stays.

    Threads: setValue and getValue on any host thread (lock free); announce,
    predictions and the sync bookkeeping on the message thread (predictions,
    and announcing them, also where the host hands a state over).
*/
class HostParameter : public juce::RangedAudioParameter
{
public:
    /** Registers itself as the parameter's host proxy. With `declaredRealRange`
        the value is shown through the parameter's declared host range in real
        units (see the class comment). `writes` is shared by all proxies of the
        processor; without it the proxy counts its own. Message thread. */
    explicit HostParameter (MidiParam& target, bool declaredRealRange = false,
                            std::shared_ptr<HostWriteCount> writes = nullptr);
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
        JUCE's listeners; owes it when a host write came between (see
        HostWriteCount). Message thread, or where the host hands a state
        over. */
    void announce (float value);
    /** Tells the host the current value when it differs from what the host was
        last told or told us, when it is owed, or always with `force` (after a
        state load), but for a value the host has set itself since the state
        went in. While a host write is under way or comes between, nothing is
        sent and the value is owed. A trigger's change goes inside a gesture.
        Returns true when something was sent. Message thread. */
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
        its next block (LV2 hosts): while on, a prediction also makes what the
        host hands over before that block ignored, as it was set before the
        state being handed over (the state's value stands, and the host is
        told it once the state is in). On while the host hands a state over,
        so that no value handed over meanwhile is taken for one set during
        the load. */
    void holdBackWithPredictions (bool on) noexcept;
    /** A block runs: what the host hands over from now on is newer than the
        state. Audio thread (lock free). */
    void hostBlockStarted() noexcept;

private:
    friend class MidiParam;
    /** Called by a dying parameter. */
    void detach() noexcept;

    void owe (juce::uint32 hostSetsSeen) noexcept;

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
    const std::shared_ptr<HostWriteCount> hostWrites;
    /** Values this parameter took from the host. */
    std::atomic<juce::uint32> hostSets { 0 };
    /** A value told may not have reached the host; `hostSets` as it was then
        (a value the host sets later is its own, and nothing is owed). */
    std::atomic<bool> owed { false };
    std::atomic<juce::uint32> owedAtHostSets { 0 };
    /** A trigger's gesture deferred with an owed value. */
    bool owedGesture = false;
    /** The host has set a value since the last state went in: it knows it. */
    std::atomic<bool> setSinceStateApplied { false };
    /** Set from a state hand-over until the host's next block (see
        holdBackWithPredictions). */
    std::atomic<bool> holdsBackWithPredictions { false };
    std::atomic<bool> valuesPredateLoad { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostParameter)
};

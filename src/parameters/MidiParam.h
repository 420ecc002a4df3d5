#pragma once

#include "parameters/MidiLearner.h"
#include "parameters/ParameterValueObject.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <optional>

class HostParameter;

/**
    The framework's host-automatable parameter.

    A RangedAudioParameter the host sees (through its HostParameter proxy), a
    MidiLearner that maps MIDI and key triggers onto it, and a view on a
    shared ParameterValueObject that holds value, ranges and modulation.

    Owners keep MidiParams as members; they are never handed to
    juce::AudioProcessor::addParameter. The processor registers a
    HostParameter for each one instead, which forwards host calls here and
    carries value changes and gestures back to the host.

    Threads: host setValue may come on any host thread; user edits, UI
    triggers, restores and gesture timers run on the message thread or the
    load-save thread; MIDI triggers run on the audio thread. Reads of the
    value never lock or allocate.

    A value write off the message thread only stores the value (atomics; no
    lock, no allocation). Everything else a write does (the "value" of
    `paramState`, `onValueChange`, value-object listeners, change messages)
    is left to the message thread, which runs it shortly after with the value
    current then. Hosts are told of changes by the owning processor, on the
    message thread (InternalPlugin::syncHostView).
*/
class MidiParam : public MidiLearner,
                  public juce::RangedAudioParameter,
                  public ParameterValueObject::Listener,
                  public juce::Value::Listener,
                  public juce::Timer
{
public:
    /** How trigger values act on the parameter. Stored: never renumber. */
    enum KeyMode : int
    {
        ValueMode = 0,
        ToggleMode = 1,
        MomentaryMode = 2
    };

    /** Where the parameter's state is stored: 0 the state node, 1 session
        nodes and the settings tree, 2 the settings tree only. */
    enum StorageMode : int
    {
        StoreInState = 0,
        StoreInSession = 1,
        StoreInSettingsOnly = 2
    };

    /** A parameter with its own value object; the range becomes the
        unquantised max and current range. Message thread. */
    MidiParam (const juce::String& name, juce::NormalisableRange<float> range);

    /** A parameter sharing the source's value object (one more reference).
        Message thread. */
    MidiParam (const juce::String& name, MidiParam* source);

    ~MidiParam() override;

    /** Takes the source's value object (or a fresh one without a source). */
    void attach (MidiParam* source, bool copyName, bool notify);
    /** Moves the listener registrations to another value object. */
    void setValueObject (ParameterValueObject::Ptr newValueObject, bool notify);
    /** The value object shown now. Any thread, lock free: an audio block
        (inside a ValueObjectRetirement::ScopedAudioRead) may keep using it
        until the block ends, even when the parameter is re-linked meanwhile. */
    ParameterValueObject* getValueObject() const noexcept { return valueObject.get(); }

    //==============================================================================
    // Host side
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

    //==============================================================================
    // Framework side

    /** Stores a normalised value (host view: inverted when the flag is set).
        Off the message thread only the value is stored; the rest follows on
        the message thread (see the class comment). */
    void setValueInternal (float normalised, bool notify, double time);
    /** Stores a real value through the active max range, with notification. */
    void setRealValue (float realValue);
    /** The effective value in real units (0 without a value object). Any thread. */
    float getRealValue() const noexcept;
    /** The effective value as 0..1 of the active max range, without inversion. */
    float getNormalisedValue() const noexcept;

    /** User gestures; the host is told at once, or later in a Bitwig host. */
    void beginGesture();
    void endGesture();

    void setCurrentRange (float min, float max);
    void setSkew (float skew);
    void setSkewForCentre (float centre);
    void setUnits (const juce::String& newUnit);
    juce::String getUnits() const;

    void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const;
    bool isActive() const;
    bool isChanging() const noexcept;

    void setModulationOffset (float offset) noexcept;
    float getModulationOffset() const noexcept;
    bool isModulated() const noexcept;

    /** p clamped to 0..1 and raised to the active skew (knob drawing). */
    float skewProportion (float p) const noexcept;

    void setQIndex (int index);
    void setPitchQIndex (int index);
    void setRootNote (int rootNote);
    void setDefaultValue (float newDefault, bool isNormalised);
    void setMaxRange (float min, float max);
    void setRangeForMode (int mode, const juce::NormalisableRange<float>& range,
                          int rootNote, bool rootSelectable);
    juce::NormalisableRange<float> getCurrentRange() const;
    juce::NormalisableRange<float> getMaxRange() const;

    /** Value names shown for the parameter. */
    void setChoices (const juce::StringArray& newChoices, bool areTempoDivisions);
    const juce::StringArray& getChoices() const noexcept { return choices; }

    //==============================================================================
    // Triggers
    void handleMidiValue (float value, double time) override;
    int getMidiValue() override;
    /** Maps or applies a key press. Message thread. */
    bool handleKey (const juce::KeyPress& key, bool isKeyDown);

    // Learner operations, forwarded to the master parameter when linked
    bool hasMapping() override;
    bool isKeyLearning() override;
    void setKeyLearning (bool shouldLearn) override;
    juce::KeyPress getMappedKey() override;
    void setMappedKey (const juce::KeyPress& key) override;
    const juce::OwnedArray<MidiMapEntry>& getMidiMap() override;
    void addMapEntry (const MidiMapEntry& entry) override;
    void clearMapping() override;

    //==============================================================================
    // State
    void saveToTree (juce::ValueTree parent);
    void restoreFromTree (juce::ValueTree parent);
    void saveMidiMapping (juce::ValueTree settingsTree);
    void restoreMidiMapping (juce::ValueTree settingsTree);

    //==============================================================================
    // Linking to the master instance
    bool isOnMasterProcessor() const;
    void findSharedInstanceParam();
    MidiParam* getMasterParam() const noexcept { return masterParam.get(); }

    /** The skew this parameter keeps whatever a stored state holds, or
        nothing when a restore takes the stored skew. "Mix" in % and "Pan"
        keep their fixed range and so their own skew; so does a parameter
        whose owner fixed its skew (setSkewFixed). A state holding another
        skew for such a parameter was not written by it. Any thread but the
        audio thread. */
    std::optional<float> getFixedSkew() const;

    /** Makes a restore keep the parameter's skew (see getFixedSkew): for
        owners whose parameters never change their mapping. Message thread,
        before any restore. */
    void setSkewFixed (bool shouldBeFixed) noexcept { skewFixed = shouldBeFixed; }

    /** The host-view normalised value a restore from `parent` (a state node
        or settings child) would give, worked out without changing anything:
        the stored ranges, skew and quantisation applied to a scratch copy of
        the value object. `realValue` receives that value in real units.
        Any thread but the audio thread; allocates. */
    float predictRestoredValue (const juce::ValueTree& parent, float* realValue = nullptr) const;

    /** Counts changes of what hosts read about the parameter besides its
        value (unit, ranges, skew, steps). Any thread. */
    juce::uint32 getHostInfoVersion() const noexcept { return hostInfoVersion.load (std::memory_order_relaxed); }

    /** True (once) when a MIDI or key trigger changed the value off the message
        thread since the last call: the host is then told inside a gesture.
        Message thread. */
    bool takeTriggerGesture() noexcept { return triggerGesture.exchange (false); }

    /** Runs the side effects left by writes on other threads. Message thread. */
    void deliverPendingEffects();

    /** The range a host with fixed, real-valued parameters is told (LV2).
        Products whose ranges follow a mode declare a range that holds every
        mode's; without one the max range at registration is used. */
    void setDeclaredHostRange (juce::NormalisableRange<float> range) { declaredHostRange = range; hasDeclaredHostRange = true; }
    juce::NormalisableRange<float> getDeclaredHostRange() const;

    //==============================================================================
    // Host proxy
    /** The host index of the registered proxy, or -1. */
    int getHostIndex() const noexcept;
    HostParameter* getHostParameter() const noexcept { return hostParameter.load(); }

    /** While one lives, writes on the calling thread do what they do off the
        message thread even on it: the value is stored, and everything else
        (listeners, the host's view, gestures) is left to the message
        thread's next turn. A state applied on the message thread so is
        taken as a load job's is. */
    struct ScopedMessageThreadWorkDeferred
    {
        ScopedMessageThreadWorkDeferred() noexcept;
        ~ScopedMessageThreadWorkDeferred();
        JUCE_DECLARE_NON_COPYABLE (ScopedMessageThreadWorkDeferred)
    };

    /** The process-wide synchronous-gesture flag (true at load; cleared when
        a master instance prepares in a Bitwig Studio host). */
    static void setSynchronousGestures (bool shouldBeSynchronous) noexcept;
    static bool areGesturesSynchronous() noexcept;

    //==============================================================================
    // Callbacks
    void valueObjectChanged (ParameterValueObject& source) override;
    void valueChanged (juce::Value& v) override;
    void timerCallback() override;

    //==============================================================================
    juce::ValueTree paramState { "paramState" };
    juce::StringArray choices;
    bool choicesAreTempoDivisions = false;
    /** Shown before the value by the value label: "1/" note lengths, ":1"
        ratios, "1:" inverse ratios, "" for plain numbers. Message thread. */
    juce::String valuePrefix;
    std::atomic<int> keyMode { ValueMode };
    std::atomic<int> lastChangeTime { 0 };
    std::atomic<float> lastInput { -1.0f };
    std::function<void()> onValueChange;
    std::atomic<bool> belongsToMaster { false };
    int storageMode = StoreInState;

private:
    friend class HostParameter;

    /** Side effects of a value write that only the message thread runs. */
    enum Effect : int
    {
        effectStateValue = 1,   ///< paramState's "value"
        effectCallback = 2,     ///< onValueChange
        effectNotify = 4        ///< value-object listeners and a change message
    };
    void runEffects (int effects, bool announceToHost);
    void noteHostInfoChange() noexcept { hostInfoVersion.fetch_add (1, std::memory_order_relaxed); }

    void addValueObjectListeners();
    void removeValueObjectListeners();
    void applyValueObjectEnabled (MidiParam* source);
    void hostBeginGesture();
    void hostEndGesture();
    void hostValueChanged();
    /** setValueInternal; `force` stores even an unchanged normalised value
        (used after a range or skew change moved the mapping). */
    void storeNormalised (float normalised, bool notify, double time, bool force);
    /** A real value as the host-view normalised value (inversion applied). */
    float toHostNormalised (float realValue) const;
    MidiLearner* learnerTarget() noexcept;

    /** Holds the parameter's reference to its value object and publishes the
        pointer atomically, so a reader on another thread sees the old object
        or the new one, never a torn pointer. Replacing it is for the message
        thread, which retires the old reference (ValueObjectRetirement). */
    class ValueObjectSlot
    {
    public:
        ValueObjectSlot() = default;
        ~ValueObjectSlot() { jassert (pointer.load() == nullptr); }

        ParameterValueObject* get() const noexcept { return pointer.load (std::memory_order_acquire); }
        ParameterValueObject* operator->() const noexcept { return get(); }
        operator ParameterValueObject*() const noexcept { return get(); }

        /** Takes a reference to `newObject` and hands back the one held before. */
        ParameterValueObject::Ptr exchange (ParameterValueObject::Ptr newObject) noexcept;

    private:
        std::atomic<ParameterValueObject*> pointer { nullptr };

        JUCE_DECLARE_NON_COPYABLE (ValueObjectSlot)
    };

    ValueObjectSlot valueObject;
    juce::WeakReference<MidiParam> masterParam;
    std::atomic<HostParameter*> hostParameter { nullptr };
    bool hostGestureOpen = false; ///< asynchronous (Bitwig) path: begin sent, end pending

    std::atomic<int> pendingEffects { 0 };
    std::atomic<bool> triggerGesture { false };
    std::atomic<juce::uint32> hostInfoVersion { 0 };
    /** Guards paramState between the message thread and the load-save thread. */
    juce::CriticalSection paramStateLock;
    juce::NormalisableRange<float> declaredHostRange;
    bool hasDeclaredHostRange = false;
    bool skewFixed = false;

    struct Deferred;
    juce::SharedResourcePointer<Deferred> deferred;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiParam)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiParam)
};

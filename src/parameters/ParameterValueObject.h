#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>

/**
    The value engine behind one automatable parameter.

    Holds the value twice (the host's normalised 0..1 base and the effective
    value in real units), three alternative range sets (unquantised, beat in
    "meas", pitch in "semis"), quantisation state, display attributes, the
    gesture state and the per-block modulation buffers.

    Reference counted: every MidiParam that shows this value holds one
    reference, so one object may be shared by several parameters (a linked
    second instance, or one value exposed twice).

    Threads: the message thread and the load-save thread write values,
    ranges and quantisation; the audio thread reads value, ranges and
    integerOnly without locks and owns the modulation buffers. Scalars that
    cross threads are atomics; a reader may briefly see a new range with an
    old value.
*/
class ParameterValueObject : public juce::ReferenceCountedObject,
                             public juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    /** Which range set is in force. Stored values: never renumber. */
    enum RangeMode : int
    {
        Unquantised = 0,
        Beat = 1,
        Pitch = 2
    };

    /** One alternative set of ranges with its unit and default. */
    struct RangeSet
    {
        bool enabled = false;
        juce::NormalisableRange<float> maxRange { 0.0f, 1.0f };
        juce::NormalisableRange<float> currentRange { 0.0f, 1.0f };
        int rootNote = 0;            ///< pitch class 0..11 used by pitch snapping
        bool rootSelectable = false; ///< the parameter menu offers "Base Key"
        juce::String unit;
        float defaultValue = 0.0f;   ///< normalised 0..1, or the linear proportion of a real default
        bool defaultIsReal = false;  ///< the default was given in real units (see setDefaultValue)
        float defaultReal = 0.0f;    ///< that real default

        /** The default as a normalised value of this set's max range. */
        float getNormalisedDefault() const noexcept;
    };

    /** Told when the value changed (synchronously on the writing thread, or
        asynchronously on the message thread). */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void valueObjectChanged (ParameterValueObject& source) = 0;
    };

    /** Number of samples each per-sample buffer holds: the largest block. */
    static constexpr int maxBlockSize = 8192;
    /** Ring length of the modulation display history. */
    static constexpr int historySize = 64;

    /** Message thread. */
    ParameterValueObject();
    ~ParameterValueObject() override;

    //==============================================================================
    // Reading (any thread, lock free, no allocation)

    /** The effective value in real units. */
    float getValue() const noexcept { return value.load (std::memory_order_relaxed); }

    /** The active set's current (user) range. */
    juce::NormalisableRange<float>& getCurrentRange() noexcept { return getActiveSet().currentRange; }
    const juce::NormalisableRange<float>& getCurrentRange() const noexcept { return getActiveSet().currentRange; }

    /** The active set's maximum range. */
    juce::NormalisableRange<float>& getMaxRange() noexcept { return getActiveSet().maxRange; }
    const juce::NormalisableRange<float>& getMaxRange() const noexcept { return getActiveSet().maxRange; }

    /** Normalised default: the beat set's while a beat grid is chosen, the
        unquantised set's while no pitch scale is chosen, else the pitch set's. */
    float getDefaultValue() const noexcept;

    /** (value - current start) / (current end - current start) of the active set. */
    float getProportionInCurrentRange() const noexcept;

    /** The colour, fully opaque. */
    juce::Colour getColour() const noexcept { return colour.withAlpha (1.0f); }

    bool hasModLinks() const noexcept { return linkCount > 0; }

    RangeMode getActiveMode() const noexcept { return (RangeMode) activeMode.load (std::memory_order_relaxed); }
    RangeSet& getRangeSet (RangeMode mode) noexcept { return rangeSets[(size_t) mode]; }
    const RangeSet& getRangeSet (RangeMode mode) const noexcept { return rangeSets[(size_t) mode]; }
    RangeSet& getActiveSet() noexcept { return rangeSets[(size_t) getActiveMode()]; }
    const RangeSet& getActiveSet() const noexcept { return rangeSets[(size_t) getActiveMode()]; }

    int getQIndex() const noexcept { return qIndex.load (std::memory_order_relaxed); }
    int getPitchQIndex() const noexcept { return pitchQIndex.load (std::memory_order_relaxed); }
    bool isIntegerOnly() const noexcept { return integerOnly.load (std::memory_order_relaxed); }
    /** The unit in force. A copy: the load-save thread may change units
        while the message thread reads them. */
    juce::String getUnits() const;
    /** The unit of one range set (a copy, as getUnits). */
    juce::String getRangeSetUnit (RangeMode mode) const;

    /** Applies the beat grid or pitch scale to a real value. Any thread. */
    float quantise (float realValue) const noexcept;

    //==============================================================================
    // Writing (message thread or load-save thread unless noted)

    /** Stores a real value as it is (no clamping). Magnitudes up to 1e-8
        become 0. Notifies listeners synchronously when asked. */
    void setValue (float newRealValue, bool notify);

    /** Chooses a beat grid (0 none, 2 dotted, 3 straight, 4 triplets,
        5 common; 6 and 9 make the value integer-only). */
    void setQIndex (int index);
    /** Chooses a pitch scale: 1 none, 0 unsnapped semitones, else a 12-bit mask. */
    void setPitchQIndex (int index);
    /** Root pitch class 0..11 of the pitch set. */
    void setRootNote (int rootNote);

    /** Enables and sets the ranges of the beat (1) or pitch (2) set, or sets
        the unquantised (0) ranges. Does not switch to the set or move the value. */
    void setRangeForMode (int mode, const juce::NormalisableRange<float>& range,
                          int rootNote, bool rootSelectable);

    /** Start and end of both ranges of the active set. */
    void setMaxRange (float min, float max);
    /** Start and end of the active set's current range only. */
    void setCurrentRange (float min, float max);
    /** The active set's current range becomes its max range. */
    void resetCurrentRange();
    /** Skew of the active set's max range. */
    void setSkew (float skew);

    /** Stores a default; a real value is mapped linearly through the active
        max range first. */
    void setDefaultValue (float newDefault, bool isNormalised);

    /** Takes `other`'s range sets, quantisation, integer flag, active set and
        unit (not its value, listeners or modulation). Used to work out what a
        change would give without touching the real object. */
    void copyMappingFrom (const ParameterValueObject& other);

    /** Sets the shown unit and the unquantised set's unit. */
    void setUnits (const juce::String& newUnit);

    /** Colour; fill 4 takes it, fill 2 takes it as it is when exact, else
        with its alpha scaled by 0.33. */
    void setColour (juce::Colour newColour, bool exact);
    void setIcon (const juce::Path& path) { icon = path; }
    void setOnIcon (const juce::Path& path) { onIcon = path; }

    /** Counts the gesture and marks the object as changing. Ending a gesture
        is the parameter's job (see MidiParam::endGesture). */
    void beginGesture();

    /** True while a user gesture runs. Any thread (lock free). */
    bool isChanging() const noexcept { return changingFlag.load (std::memory_order_acquire); }

    /** Sets the gesture state; the observable `changing` value follows on
        the message thread only (never touched from other threads). */
    void setChanging (bool isNowChanging);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    /** Calls every listener, newest first, now or later on the message thread. */
    void notifyListeners (bool synchronous);

    //==============================================================================
    // Modulation (audio thread)

    /** Zeroes the first n samples of the modulation sum. Never allocates:
        without buffers (setAudioRate or allocateModulationBuffers was not
        called on the message thread) it does nothing. */
    void prepareModulationBuffer (int numSamples) noexcept;
    /** Turns the modulation sum into per-sample real values (audio-rate
        parameters with buffers only, once per block). Never allocates. */
    void applyModulation (int numSamples) noexcept;
    /** Clears buffers and display state (used when state is restored). */
    void resetModulation();
    void publishModulationOffset() noexcept;
    void clearDisplayState (int numSamples = 0) noexcept;

    /** Stores the control-rate offset and, when it differs from the one
        held, marks the offsets as changed (see getModulationOffsetsVersion).
        Any thread. */
    void setModulationOffset (float offset) noexcept;

    /** Moves with every write that can leave an object's published offset
        behind its offset (setModulationOffset, clearDisplayState, a
        published offset cleared, a parameter given another object). A
        processor that published every object it reaches at one version has
        nothing to publish while the version stays the same. Shared by all
        objects of the process: a write anywhere only costs other processors
        one extra walk. Any thread. */
    static juce::uint32 getModulationOffsetsVersion() noexcept;
    static void markModulationOffsetsChanged() noexcept;

    /** Allocates both per-sample buffers now, so that no later audio-thread
        call has to. Message thread. */
    void allocateModulationBuffers();

    /** Marks the value as taking per-sample modulation and allocates its
        buffers. Message thread. */
    void setAudioRate (bool shouldBeAudioRate);

    float* getModulationSum() noexcept { return modulationSum.get(); }
    const float* getPerSampleValues() const noexcept { return perSampleValues.get(); }
    int getBufferCapacity() const noexcept { return bufferCapacity; }

    //==============================================================================
    // Fields (see the class comment for threads)

    std::atomic<float> normalisedValue { 0.0f };   ///< host base 0..1, no modulation
    std::atomic<float> value { 0.0f };             ///< effective real value
    std::atomic<int> lastChangeTime { 0 };         ///< ms counter of the last value change
    std::atomic<bool> valueSeenOnce { false };
    std::atomic<int> qIndex { 0 };
    std::atomic<int> pitchQIndex { 1 };
    std::atomic<bool> integerOnly { false };
    std::atomic<int> activeMode { Unquantised };
    RangeSet rangeSets[3];

    juce::Colour colour { juce::Colours::transparentWhite };
    juce::FillType fill1 { juce::Colours::transparentBlack };
    juce::FillType fill2 { juce::Colours::white };
    juce::FillType fill3 { juce::Colours::transparentBlack };
    juce::FillType fill4 { juce::Colours::white };
    juce::Path icon, onIcon;

    juce::Value changing { juce::var (false) };    ///< observed by widgets; message thread
    juce::Value enabled { juce::var (true) };      ///< widgets accept edits
    std::atomic<int> gestureCount { 0 };

    /** Control-rate offset, normalised. Write it through setModulationOffset
        (or call markModulationOffsetsChanged after the store), and likewise
        after writing publishedModulationOffset: blocks publish only when the
        version moved. */
    std::atomic<float> modulationOffset { 0.0f };
    std::atomic<float> publishedModulationOffset { 0.0f };
    float modulationAccumulator = 0.0f;            ///< audio thread
    int linkCount = 0;
    bool audioRate = false;
    bool computedThisBlock = false;
    std::atomic<float> modulationMax { 0.0f }, modulationMin { 0.0f };
    float modulationHistory[historySize] = {};
    int historyWriteIndex = 0;
    bool audioModulationWritten = false;
    std::atomic<juce::uint32> modulationColour { 0 }; ///< ARGB
    std::atomic<bool> recording { false };         ///< a step sequencer records the value (widgets draw it red)
    std::atomic<bool> debugFlag { false };         ///< developer diagnostics for this value, toggled from the parameter menu

protected:
    void handleAsyncUpdate() override;

private:
    /** Every write of the unit strings, and every read of them off this
        object, holds unitLock (held for a string assignment at most). */
    void assignUnits (juce::String& target, const juce::String& newUnit);

    juce::String unit;
    mutable juce::SpinLock unitLock;

    void storeValue (float newRealValue, bool notify);
    void clampIntoActiveCurrentRange();

    std::atomic<bool> changingFlag { false };
    juce::Array<Listener*, juce::CriticalSection> listeners;

    std::unique_ptr<float[]> modulationSum;
    std::unique_ptr<float[]> perSampleValues;
    int bufferCapacity = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterValueObject)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterValueObject)
};

#pragma once

#include "parameters/LockFreeQueue.h"
#include "parameters/MidiParam.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

class MySharedData;
class ParameterValueObject;

namespace juce
{
class Component;
}

/** Modulator type numbers, as stored in `AutoMod::modType` and in saved state.
    Append only, never renumber; display names live in `AutoMod::getDisplayName`. */
enum ModType
{
    blankMod = 0,
    lfoMod = 1,
    envFollowerMod = 2,
    adsrMod = 3,
    sequencerMod = 4,
    metaMod = 5,
    curveMod = 6,
    midiMod = 7,     ///< `MidiMod`; the processor never makes one (it selects name and icon)
    audioRateMod = 8
};

/**
    The lock of a modulator's links: a recursive lock that counts the edits.

    The audio thread only ever try-locks it. Every blocking hold (which is
    what each edit takes) moves `getVersion` to a value no lock has had
    before when it ends; a hold that began with a try-lock leaves it alone,
    even where the array's own methods lock again inside it. A
    message-thread reader keeps a copy of the links and takes the lock
    (trying) only when the version moved, so it never makes the audio thread
    find the lock busy except right after an edit.
*/
class ModLinkLock
{
public:
    ModLinkLock() noexcept : version (nextVersion()) {}

    void enter() const noexcept
    {
        lock.enter();
        if (depth++ == 0)
            outerHoldBlocks = true;
    }

    bool tryEnter() const noexcept
    {
        if (! lock.tryEnter())
            return false;
        if (depth++ == 0)
            outerHoldBlocks = false;
        return true;
    }

    void exit() const noexcept
    {
        // Both counters are guarded by the lock itself.
        if (--depth == 0 && outerHoldBlocks)
            version.store (nextVersion(), std::memory_order_release);
        lock.exit();
    }

    /** Changes after every blocking hold; never the same for two locks. */
    std::uint64_t getVersion() const noexcept { return version.load (std::memory_order_acquire); }

    using ScopedLockType = juce::GenericScopedLock<ModLinkLock>;
    using ScopedTryLockType = juce::GenericScopedTryLock<ModLinkLock>;

private:
    static std::uint64_t nextVersion() noexcept
    {
        static std::atomic<std::uint64_t> counter { 0 };
        return ++counter;
    }

    juce::CriticalSection lock;
    mutable int depth = 0;
    mutable bool outerHoldBlocks = false;
    mutable std::atomic<std::uint64_t> version;

    JUCE_DECLARE_NON_COPYABLE (ModLinkLock)
};

/** One link from a modulator to a parameter it drives. */
struct ModLink
{
    juce::WeakReference<MidiParam> param;  ///< the target; a link whose parameter is gone is skipped
    float scalar = 0.5f;                   ///< depth; 0 (or a non-finite value) = inactive
};

/**
    Base of every modulator: a reference-counted object producing one control
    signal per processor instance (through its `ModState`s) and adding it,
    scaled per link, into the parameters it is linked to. The blank modulator
    (type 0) produces nothing; each kind derives from this class.

    Threads
    - Construction, `loadState`, `saveState`, `createEditor`, link edits and
      `getHistory`: message thread (or the load-save thread while the processor
      skips its modulators).
    - `process` and `pushDisplayValue`: audio thread; they never allocate while
      a block fits the reserved output storage, and never wait for a lock.
    - `links` is shared with the audio thread. Message-thread code edits it
      while holding `links.getLock()` (the array's own methods lock it too).
      Audio-thread code reads it only inside
      `const ModLinkLock::ScopedTryLockType l (links.getLock())` and skips the
      links for that block when the lock is busy; it never calls a method
      that could grow or shrink the array. Code that reads the links often on
      the message thread keeps a copy (see `ModLinkLock`).
    - `currentState` is assigned under `modStates.getLock()`; read it through
      `getCurrentState`.
*/
class AutoMod : public juce::ReferenceCountedObject,
                public juce::ChangeBroadcaster
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutoMod>;

    /** Per-instance state of one modulator slot: one exists per slot and
        processor instance, so one modulator can serve several instances. */
    class ModState : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ModState>;

        /** Reserves room for `maxOutputSamples` output values (allocates).
            Message thread or load-save thread. */
        ModState();
        ~ModState() override;

        /** Output values reserved at construction; `numSamples` never exceeds it
            when the processor runs the modulator (longer blocks run in chunks). */
        static constexpr int maxOutputSamples = 8192;

        std::int64_t sampleCounter = 0; ///< free-running sample count (kinds advance it)
        float inputLevel = 0.0f;        ///< the block's input level: RMS of channel 0, or 1/0 from held notes
        juce::Array<float> output;      ///< the block's per-sample output; the last value is the current value
        int numSamples = 0;             ///< length of the block to produce, 0..maxOutputSamples
        float stageTime = 0.0f;         ///< ms in the current stage, or a displayed phase 0..1
        int stage = 0;
        bool gate = false;
        float releaseStart = 0.0f;
        float phase = 0.0f;             ///< LFO phase (radians) or the follower's smoothed level
        float heldLevel = 0.0f;
        float holdCounter = 0.0f;       ///< remaining hold samples

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModState)
    };

    using StateList = juce::ReferenceCountedArray<ModState, juce::CriticalSection>;
    using ModList = juce::ReferenceCountedArray<AutoMod, juce::CriticalSection>;
    using LinkList = juce::Array<ModLink, ModLinkLock>;

    /** Length of the display history (values). */
    static constexpr int historyLength = 70;
    /** Total size of the display queue (values). */
    static constexpr int displayQueueSize = 100;

    /** Builds the three common parameters and the colour; type 0.
        Message thread or load-save thread. */
    AutoMod();
    ~AutoMod() override;

    //==============================================================================
    // Virtual operations (in this order)

    /** Makes `state` the current state (when non-null, different and
        registered), then calls `retrigger`. */
    virtual void trigger (ModState::Ptr state, bool hard);

    /** Restarts the modulator; the base does nothing. */
    virtual void retrigger (bool hard);

    /** Produces `state->numSamples` output values into `state->output` and
        ends with `pushDisplayValue (state)`. The base does nothing. Audio thread. */
    virtual void process (ModState::Ptr state);

    /** Restores the kind's settings from `node`. The base (and every kind,
        first) clears `links`; the processor re-adds links afterwards. */
    virtual void loadState (juce::ValueTree node);

    /** Writes the kind's settings into `node`. The base writes nothing. */
    virtual void saveState (juce::ValueTree node);

    /** A new editor component for this modulator (the caller owns it), or
        null for a kind without one. The base and the kinds ask the editor
        factory (ModulatorEditorFactory), which the user interface fills: the base
        gets a `BlankModUI`, each kind its own editor; null when no user
        interface is registered. Message thread. */
    virtual juce::Component* createEditor();

    //==============================================================================

    /** "MOD", "LFO", "ENV", "ADSR", "SEQ", "META", "CURVE", "MIDI" or "AUDIO"
        by `modType` ("MOD" for any other value). */
    juce::String getDisplayName() const;

    /** A copy of the look-and-feel's icon for `modType`; empty for an unknown
        type or when the default look-and-feel is not the framework's. Message thread. */
    juce::Path getIcon() const;

    /** Stores the type; sends a change message when it differs. */
    void setModType (int newType);

    /** Under the state-list lock: appends `state` unless already registered.
        Becomes the current state when the current one is not registered. */
    void addModState (ModState::Ptr state);

    /** Under the state-list lock: removes the first occurrence of `state`.
        When it was the current state, the first remaining one takes over. */
    void removeModState (ModState::Ptr state);

    /** The state whose values the editor shows (may be null). Any thread but
        the audio thread (takes the state-list lock). */
    ModState::Ptr getCurrentState() const;

    /** Under the state-list lock: makes `state` current when it is registered
        or while none is (so the audio thread never holds the last reference
        to a current state). Message thread. */
    void adoptAsCurrent (const ModState::Ptr& state);

    /** Audio thread, at the end of `process`: makes `state` current, queues
        its last output value for the display and publishes it as
        `displayLevel`. Try-lock only: a busy lock or a full queue drops this
        block's value. True when `state` is the current state, that is when
        the kind should publish its own display values of this block too. */
    bool pushDisplayValue (ModState::Ptr state) noexcept;

    /** The last output value of the current state, as the audio thread last
        published it (0 before any block). Any thread. */
    float getDisplayLevel() const noexcept { return displayLevel.load (std::memory_order_relaxed); }

    /** Reads waiting display values (only when more than 2 wait) into the
        history and returns the 70 history values, oldest first. Message thread. */
    juce::Array<float> getHistory();

    /** True for a link whose depth counts: non-zero and finite. Any thread. */
    static bool isActiveScalar (float scalar) noexcept { return scalar != 0.0f && std::isfinite (scalar); }

    //==============================================================================
    // Fields

    std::atomic<bool> enabled { true };   ///< a disabled modulator's output is not applied
    juce::Colour colour;                  ///< tint of linked parameters; set at construction
    LockFreeQueue::Ptr displayQueue;      ///< one value per processed block, audio -> UI
    juce::Array<float> history;           ///< 70 displayed values (circular), message thread
    int historyWritePos = 0;
    StateList modStates;                  ///< the per-instance states this modulator serves
    ModState::Ptr currentState;           ///< see getCurrentState
    std::shared_ptr<MySharedData> sharedData; ///< sample rate and shared play head

    MidiParam sync { "Sync", juce::NormalisableRange<float> (0.0f, 1.0f) };           ///< on = follow the host transport
    MidiParam range { "Range", juce::NormalisableRange<float> (0.0f, 1.0f) };         ///< on (default) = bipolar
    MidiParam loopMode { "Loop Mode", juce::NormalisableRange<float> (0.0f, 1.0f) };  ///< on (default) = loop

    LinkList links;                       ///< the parameters this modulator drives (see class comment)
    std::atomic<int> modType { blankMod }; ///< a `ModType`; each kind sets its own

protected:
    /** Written by the audio thread once per block (see pushDisplayValue). The
        editors never read a `ModState` the audio thread is writing: they read
        this and the kinds' own display atomics instead. */
    std::atomic<float> displayLevel { 0.0f };

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (AutoMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoMod)
};

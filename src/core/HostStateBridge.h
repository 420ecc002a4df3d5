#pragma once

#include "modulation/AutoMod.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <optional>

class ChannelStrip;
class HostParameter;
class MidiParam;

/**
    The processor's side of the host chunk: writes the chunk a host stores,
    checks a chunk a host hands back and, once it is sound, passes it on.

    A chunk is a "state" tree: the current preset's record as properties, an
    optional "asset" child and the plug-in state node (a child of the node
    type, or in the older form hexadecimal text in the "state" property).
    Host chunks are untrusted: a chunk that is not a sound tree of this
    processor is refused whole, before any of it is used, and nothing of the
    processor changes.

    It knows the processor only through the collaborators given at
    construction, so it can be built and tested on its own. Every collaborator
    given is required.

    It also keeps the node a host (or a preset load) handed over until the
    load-save thread has applied it whole: until then that node is what the
    processor saves, and the host's view waits for it.

    Given the processor's node parts (NodeCollaborators) it also builds the
    state node, tells the host what a handed-over node will give, starts the
    load-save thread's apply job and applies the node there. A bridge built
    with the chunk collaborators alone checks and passes on chunks only.

    Trees (meta, state, state snapshot) are changed only while the state lock
    is held. The host's set-state call only tries that lock (for the meta
    merge); the node itself is handed over, so the newest node is never lost
    and is what the processor saves until it has been applied whole.

    Threads: any thread but the audio thread (the host's own state calls);
    the hand-over and apply calls say which thread they run on.
*/
class HostStateBridge
{
public:
    /** What the bridge needs from the processor. */
    struct Collaborators
    {
        /** The type of the plug-in state node (a valid identifier). */
        std::function<juce::Identifier()> getStateNodeType;
        /** Whether a state-node child of this type is a parameter the
            processor stores. */
        std::function<bool (const juce::Identifier& childType)> isStoredParameter;
        /** Whether a child of this type of a strip node ("inNode",
            "outNode") is a parameter the strips store. */
        std::function<bool (const juce::Identifier& childType)> isStoredStripParameter;
        /** The skew a stored parameter of this type keeps through any
            restore, or nothing for one that takes the stored skew (one
            whose mapping follows a setting of the product's). */
        std::function<std::optional<float> (const juce::Identifier& childType)> getFixedSkew;
        /** The same for a parameter of a strip node. */
        std::function<std::optional<float> (const juce::Identifier& childType)> getFixedStripSkew;
        /** Whether the product's own part of a state node (besides the
            bridge's slot counts and preset name) holds a property of this
            name. */
        std::function<bool (const juce::Identifier& key)> isStoredNodeProperty;
        /** Whether the values of the product's own part of a state node are
            ones the product can hold (its names are asked of
            isStoredNodeProperty). */
        std::function<bool (const juce::ValueTree& node)> isSoundProductPart;
        /** Fills a new chunk root: the preset record's properties, the state
            node and the asset child. Called with nothing of the bridge locked;
            the callee keeps a half-applied state out of it. */
        std::function<void (juce::ValueTree& root)> writeChunk;
        /** A sound chunk arrived: the processor takes it as its state. */
        std::function<void (const juce::ValueTree& root)> takeChunk;
    };

    /** The processor's trees, and the state lock that guards them. */
    struct Trees
    {
        juce::CriticalSection& stateLock;
        /** The current preset's record (its "asset" child first). */
        juce::ValueTree& meta;
        /** The node the last apply job was given. */
        juce::ValueTree& state;
        /** What the change mark compares against. */
        juce::ValueTree& stateSnapshot;
    };

    /** The modulator slots a node stores. The lists must outlive the bridge. */
    struct ModSlots
    {
        AutoMod::ModList& main;
        AutoMod::ModList& meta;
        AutoMod::ModList& midi;
        /** Appends a main modulator of `type` (null when refused). */
        std::function<AutoMod::Ptr (int type)> add;
        /** Removes main slot `index` (the last slot turns blank instead). */
        std::function<void (int index)> remove;
        /** Replaces main slot `index` by a modulator of `type`. */
        std::function<void (int index, int type)> setType;
        /** The main list was resized: slot states follow, and the audio
            thread and the editors hear of it. */
        std::function<void()> mainListResized;
    };

    /** The processor's stored parts besides the modulators. */
    struct Parts
    {
        /** The stored parameters, in index order (links name them by index). */
        const juce::Array<MidiParam*>& params;
        /** "Enabled": a master instance keeps its own when a node is applied. */
        MidiParam& enabled;
        ChannelStrip& inputStrip;
        ChannelStrip& outputStrip;
        /** The host-facing proxies, told what a handed-over node will give. */
        const juce::Array<HostParameter*>& hostParams;
        std::function<bool()> isMaster;
        /** The product's own and its session part of a node. */
        std::function<void (juce::ValueTree)> saveSession, loadSession, saveCustom, loadCustom;
    };

    /** The processor's presets, notices and message-thread hops. */
    struct Events
    {
        /** The tree of the preset file `presetName`, invalid when there is
            no readable one. */
        std::function<juce::ValueTree (const juce::String& presetName)> readPresetTree;
        /** The default preset's name, and: a node of it was applied. */
        std::function<juce::String()> getDefaultPresetName;
        std::function<void()> defaultPresetApplied;
        /** Starts the one-time settings load (asked on master instances). */
        std::function<void()> startSettingsLoad;
        /** A node was applied whole (load-save thread). */
        std::function<void()> stateApplied;
        /** Has startPendingApplyJob called while the processor lives (the
            processor starts it at once, on the calling thread, so a load
            never waits for the message thread). Any thread but the audio thread. */
        std::function<void()> scheduleApplyJob;
    };

    /** The load-save thread's apply job, as the bridge drives it. */
    struct ApplyJobs
    {
        /** Whether there is a load-save thread at all. */
        std::function<bool()> exists;
        /** Marks a new job's hand-over as running or done. */
        std::function<void (bool starting)> setStarting;
        /** Asks a running apply job (not a settings job) to stop. */
        std::function<void()> stopRunningApplyJob;
        /** The node and hand-over number the next apply job works on. */
        std::function<void (juce::ValueTree node, juce::uint64 generation)> setNextNode;
        std::function<void()> startApplyJob;
    };

    /** Everything the node members need; the references must outlive the bridge. */
    struct NodeCollaborators
    {
        Trees trees;
        ModSlots slots;
        Parts parts;
        Events events;
        ApplyJobs jobs;
    };

    /** A bridge for the host chunk alone: the node members must not be called. */
    explicit HostStateBridge (Collaborators collaborators);
    HostStateBridge (Collaborators collaborators, NodeCollaborators nodeCollaborators);

    /** Replaces `destData` by the chunk `writeChunk` fills. */
    void getStateInformation (juce::MemoryBlock& destData);

    /** Reads a host chunk with the bounded reader; a chunk that is sound
        (see isSoundHostChunk) is handed to `takeChunk`, anything else is
        ignored. The chunk must be one tree in the form JUCE's writer gives
        (SafeValueTreeReader::Limits::exactlyWhatJuceWrites) and nothing
        after it but JUCE's VST3 trailer, which its wrapper takes off itself
        unless the trailer's text was damaged. Null data or a size of 0 or
        less is ignored. */
    void setStateInformation (const void* data, int sizeInBytes);

    /** Whether every part of a chunk root is what this processor writes:
        plain property values, an asset child of plain values, and a state
        node (child or older text form) holding only stored parameters,
        modulator entries, the strips and the session, each at most once. A
        root without any node is sound (the previous node is then applied
        again). A node need not hold every stored parameter: one a later
        version added takes its default from an older chunk. */
    bool isSoundHostChunk (const juce::ValueTree& root) const;

    /** Whether a state node holds only what this processor writes, with
        numbers where numbers belong and ranges a parameter can hold (each
        range's start below its end, a skew near 1 and a parameter's own
        where its skew is fixed, the current range inside the maximum one,
        the value inside its maximum range), values of the product's part
        it can hold, each child type once. An invalid node is not sound. */
    bool isSoundStateNode (const juce::ValueTree& node) const;

    /** The state node child of `root` for a node of `nodeType`; a "Tidewick"
        node is also found under its former name "Selvane". Invalid when
        there is none. */
    static juce::ValueTree findStateNode (const juce::ValueTree& root, const juce::Identifier& nodeType);

    /** The tree in a hexadecimal "state" text (the older chunk form), read
        with the bounded reader; invalid when it holds no sound tree. */
    static juce::ValueTree decodeHexState (const juce::var& text);

    //==============================================================================
    // The hand-over of a state node to the load-save thread

    /** A handed-over node. */
    struct HandOver
    {
        /** False: the previous state tree is applied again. */
        bool hasNode = false;
        juce::ValueTree node;
        /** Counts hand-overs, from 1. */
        juce::uint64 generation = 0;
    };

    /** Takes `node` as the newest handed-over node; it is pending from now
        until finishHandOver of its generation. Any thread (a brief lock). */
    void handOver (juce::ValueTree node, bool hasNode);

    /** Whether a node is being handed over or applied. Any thread. */
    bool isStatePending() const;

    /** While a node is pending: that node, or `previous` when the hand-over
        carries none; otherwise an invalid tree. Any thread. */
    juce::ValueTree getPendingNode (const juce::ValueTree& previous) const;

    /** The newest pending hand-over, once: several hand-overs before this
        call give only the newest, and a hand-over already started gives
        nothing. Message thread. */
    std::optional<HandOver> startNewestHandOver();

    /** The apply job of `generation` finished: its node stops being pending,
        unless a newer one was handed over since. Any thread. */
    void finishHandOver (juce::uint64 generation);

    //==============================================================================
    // The state node (these need the node collaborators)

    /** Most slots one modulator list holds. */
    static constexpr int maxModulatorsPerList = 64;

    /** A new state node with every stored part (parameters, strips, modulator
        slots and links, the product's part); while a node is pending, that
        node instead (with this instance's "Enabled" on a master). With
        includeSession the "session" child is filled too. Takes the state
        lock. Any thread but the audio thread. */
    juce::ValueTree saveStateNode (bool includeSession);
    /** The node saveStateNode returns, without marking the sound as saved
        (the change mark's snapshot is left as it is). */
    juce::ValueTree buildStateNode (bool includeSession);

    /** Adds a copy of a fresh state node to `root` (its child of the node
        type, created or reused) and the meta tree's "asset" child, when
        there is one, at index 0. */
    void writeStateInto (juce::ValueTree& root);

    /** Takes the preset record of a chunk or preset tree into the meta tree;
        only tries the state lock (nothing happens while a job holds it). An
        invalid source changes nothing. Any thread. */
    void mergePresetMeta (juce::ValueTree source);

    /** Finds the state node in `source` (its child of the node type, or the
        older hexadecimal text), hands it over, tells the host what it will
        give and schedules its apply job. Any thread. */
    void LoadStateNode (juce::ValueTree source);

    /** Tells every host proxy whose parameter `node` restores the value the
        node will give, until the apply job is through. */
    void predictHostValues (const juce::ValueTree& node);

    /** Starts the apply job of the newest pending hand-over (nothing when
        there is none, or it was started already). Any thread but the audio
        thread; calls from several threads take turns. It may wait for a
        running apply job to stop, never for the state lock: while someone
        else holds that, the job itself makes the node the state tree and
        gives it to itself (takeStartedHandOver) once it has the lock. */
    void startPendingApplyJob();

    /** With the state lock held: makes the node of the newest started
        hand-over the state tree (or keeps the previous one when it carries
        none), takes the record of the preset it names and gives a copy to
        the next apply job (setNextNode). Nothing when that was done already.
        Where the node is applied, or where the job is started. */
    void takeStartedHandOver();

    /** The apply job of `generation` finished its node. Any thread. */
    void finishPendingState (juce::uint64 generation) { finishHandOver (generation); }

    /** Applies `node` to the processor (load-save thread, state lock held);
        false when `job` was asked to stop part way. A node without children
        changes nothing. */
    bool applyStateNode (juce::ValueTree node, juce::Thread& job);
    /** The same, stopping part way once `shouldStop` answers true (where the
        host makes its call, nothing stops it). */
    bool applyStateNode (juce::ValueTree node, const std::function<bool()>& shouldStop);

    /** Resizes the main modulator list to numMods slots (1 ..
        maxModulatorsPerList; new slots are blank). Message or load thread. */
    void setNumMods (int numMods);

private:
    bool isSoundStripNode (const juce::ValueTree& strip) const;
    void takeMetaFromPresetFile();
    void applyModSlot (int index, juce::ValueTree entry);
    void applyOlderLinks (MidiParam& param, juce::ValueTree paramChild);
    NodeCollaborators& nodeParts();

    Collaborators collaborators;
    std::optional<NodeCollaborators> nodeCollaborators;

    // Guards the hand-over; only held briefly.
    juce::CriticalSection handOverLock;
    bool pending = false;
    HandOver newest;
    juce::uint64 startedGeneration = 0;
    // Started, not yet made the state tree (see takeStartedHandOver).
    std::optional<HandOver> startedNotTaken;
    // Held while an apply job is being started, so starts take turns.
    juce::CriticalSection applyStartLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostStateBridge)
};

#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <optional>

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
    is required.

    It also keeps the node a host (or a preset load) handed over until the
    load-save thread has applied it whole: until then that node is what the
    processor saves, and the host's view waits for it.

    Threads: any thread but the audio thread (the host's own state calls);
    the hand-over calls say which thread they run on.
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
        /** Fills a new chunk root: the preset record's properties, the state
            node and the asset child. Called with nothing of the bridge locked;
            the callee keeps a half-applied state out of it. */
        std::function<void (juce::ValueTree& root)> writeChunk;
        /** A sound chunk arrived: the processor takes it as its state. */
        std::function<void (const juce::ValueTree& root)> takeChunk;
    };

    explicit HostStateBridge (Collaborators collaborators);

    /** Replaces `destData` by the chunk `writeChunk` fills. */
    void getStateInformation (juce::MemoryBlock& destData);

    /** Reads a host chunk with the bounded reader; a chunk that is sound
        (see isSoundHostChunk) is handed to `takeChunk`, anything else is
        ignored. Null data or a size of 0 or less is ignored. */
    void setStateInformation (const void* data, int sizeInBytes);

    /** Whether every part of a chunk root is what this processor writes:
        plain property values, an asset child of plain values, and a state
        node (child or older text form) holding only stored parameters,
        modulator entries, the strips and the session. A root without any node
        is sound (the previous node is then applied again). */
    bool isSoundHostChunk (const juce::ValueTree& root) const;

    /** Whether a state node holds only what this processor writes, with
        numbers where numbers belong. An invalid node is not sound. */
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

private:
    Collaborators collaborators;

    // Guards the hand-over; only held briefly.
    juce::CriticalSection handOverLock;
    bool pending = false;
    HandOver newest;
    juce::uint64 startedGeneration = 0; // message thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostStateBridge)
};

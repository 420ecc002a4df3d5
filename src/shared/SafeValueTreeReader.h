#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Reads JUCE's binary `juce::ValueTree` stream form from untrusted data
    (settings files, library files, host chunks) without trusting the counts
    in it.

    JUCE's own `ValueTree::readFromStream` reserves room for whatever child
    count the data claims and loops over whatever property or array count it
    claims, so a few corrupt bytes can ask for gigabytes or billions of
    iterations. This reader first takes at most `Limits::maxBytes` into memory,
    then checks every count against the bytes that are actually left and
    against the limits before it builds anything. Any damage (truncation, bad
    counts, empty names, invalid UTF-8, too deep, too many nodes) gives an
    invalid tree: callers fall back to their defaults and never get half a
    tree.

    The accepted form is exactly what `ValueTree::writeToStream` writes: every
    value's size field must match what its kind takes (a number's exact size,
    a text ending at its terminator, an array's elements filling it), so one
    damaged size field refuses the whole tree instead of shifting the rest of
    it. Bytes after the root tree are ignored and a property named twice in
    one tree keeps its last value, as in JUCE's reader, unless
    `Limits::exactlyWhatJuceWrites` refuses them. Any thread; allocates. */
class SafeValueTreeReader
{
public:
    struct Limits
    {
        /** Largest input taken, in bytes. */
        juce::int64 maxBytes = 64 * 1024 * 1024;
        /** Deepest nesting of trees (the root is depth 1) and of arrays inside a value. */
        int maxDepth = 64;
        /** Most children of one tree. */
        int maxChildrenPerTree = 100000;
        /** Most properties of one tree. */
        int maxPropertiesPerTree = 10000;
        /** Most trees in the whole input. */
        int maxTotalTrees = 1000000;
        /** Most elements of one array value. */
        int maxArrayElements = 100000;
        /** Refuses what JUCE's writer never gives for a tree the program
            built, even where JUCE's reader takes it: bytes after the root
            tree, a property named twice in one tree, a name or type holding
            control characters, and a value of a kind JUCE does not know. For
            data that is nothing but one tree written with
            `ValueTree::writeToStream` (host chunks), where each means damage:
            a child count that lost a bit leaves the rest of the tree behind,
            a name that lost one can turn into its neighbour's, a value's size
            byte that lost one makes the value's own bytes be read as a name,
            and a kind marker that lost one empties the value. Off, the reader
            takes what JUCE's reader takes (settings files an older version
            wrote). */
        bool exactlyWhatJuceWrites = false;
    };

    /** Reads a tree from the rest of `input` (at most `limits.maxBytes`).
        Returns an invalid tree when the data is not a sound tree. */
    static juce::ValueTree readFromStream (juce::InputStream& input, const Limits& limits);
    static juce::ValueTree readFromStream (juce::InputStream& input) { return readFromStream (input, Limits()); }

    /** Reads a tree from `numBytes` bytes at `data`. */
    static juce::ValueTree readFromData (const void* data, size_t numBytes, const Limits& limits);
    static juce::ValueTree readFromData (const void* data, size_t numBytes) { return readFromData (data, numBytes, Limits()); }

    /** Reads a tree from a file. A missing, unreadable or larger-than-allowed
        file gives an invalid tree; the file itself is never changed. */
    static juce::ValueTree readFromFile (const juce::File& file, const Limits& limits);
    static juce::ValueTree readFromFile (const juce::File& file) { return readFromFile (file, Limits()); }
};

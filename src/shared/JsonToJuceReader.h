#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/** Turns a JSON reply of the online service into a `juce::ValueTree` that the
    caller supplies.

    Rules:
    - a JSON object fills the tree: a member holding a plain value (number,
      string, boolean, null) becomes a property named after the member, with
      the value's kind kept (null becomes a void var); a member holding an
      object or an array becomes a child tree typed by the member's name.
      Members are visited from the last to the first, so children and
      properties appear in the reverse of their order in the text.
    - a JSON array fills the tree in order: an object element becomes a child
      of type "object", an array element a child of type "array", any other
      element the property "<index>" holding the element's text
      (`juce::var::toString`, so numbers and booleans arrive as strings).
    - a reply whose whole body is an array fills the given tree directly.

    Bounds: replies come from the network, so a text nested deeper than
    `maxDepth` levels, or holding an object or array with more than
    `maxEntries` entries, is refused like any other text that is not JSON
    (before JUCE's recursive parser sees it).

    Make one reader per reply, on the thread that holds the reply; it keeps no
    shared state. The target tree must not be used by another thread while it
    is being filled. */
class JsonToJuceReader
{
public:
    /** Deepest nesting of objects and arrays that is accepted. */
    static constexpr int maxDepth = 64;
    /** Most members of one object, or elements of one array, that are accepted. */
    static constexpr int maxEntries = 10000;

    JsonToJuceReader() = default;

    /** Parses `json` and converts it into `target`.
        - empty or blank text: true, nothing converted;
        - text that is not JSON (for example an HTML page), malformed or
          truncated JSON, or JSON beyond the bounds: false, and `target` is left
          exactly as it was;
        - otherwise true, with `target` filled by `convertObject`.
        `target` is shared, not copied: the caller's tree is written. */
    bool parse (const juce::String& json, juce::ValueTree target);

    /** Copies an object's members into `tree` (last member first); an array is
        handed to `convertArray` with the same tree; a plain or void value adds
        nothing. */
    void convertObject (const juce::var& value, juce::ValueTree tree);

    /** Copies an array's elements into `tree`, first to last. */
    void convertArray (const juce::var& array, juce::ValueTree tree);

    /** True when `json` stays within `maxDepth` and `maxEntries` (brackets and
        commas inside strings don't count). Does not check anything else. */
    static bool isWithinBounds (const juce::String& json);

    /** The caller's tree during a conversion (shared with the caller). */
    juce::ValueTree targetTree;
    /** The value the last text parsed into. */
    juce::var parsedValue;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JsonToJuceReader)
};

#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** A bounded check in front of JUCE's XML reader, for text that comes from
    files, hosts or the network.

    JUCE's reader trusts its input. On some damaged shapes it never finishes
    (a processing instruction followed by text inside an element sends it
    round the same spot for ever), reads past the end of the text (a "&#x"
    reference cut off at the end), expands declared entities without limit,
    reads the files a document type names, and recurses once per nesting
    level.

    `check` walks the text once, in time linear in its length, and passes only
    plain well-formed XML of the kind JUCE writes: an optional declaration,
    comments and processing instructions around one root element; elements
    with quoted attributes and matching end tags; text, comments, CDATA
    sections; and the references "&amp;", "&lt;", "&gt;", "&quot;", "&apos;"
    and numeric ones for real characters. Whatever follows the root element is
    not read (the reader stops there too). Text that passes is read by JUCE in
    bounded time.

    Any thread. */
namespace XmlTextCheck
{
    enum class Result
    {
        wellFormed,  ///< safe to hand to juce::XmlDocument
        malformed,   ///< not well-formed: cut off, damaged or not XML at all
        refused      ///< nests deeper than allowed, declares a document type
                     ///< or entities, or has a shape the reader cannot take
    };

    /** Checks `text`, whose root element counts as depth 1. */
    Result check (const juce::String& text, int maxDepth);

    /** The root element of `text` when `check` passes it, else null. */
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text, int maxDepth);
} // namespace XmlTextCheck

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The file that keeps the hosted-plug-in list between runs:
    userAppFolder / "plugins_nonNative.xml", the text of
    `juce::KnownPluginList::createXml`.

    Several processes (the standalone application and plug-ins in hosts) share
    the file, so it is only ever replaced whole: a write goes to a temporary
    file that takes the target's place once it is complete. A file that can't
    be used (too large, nested too deeply, not XML, another root) is never
    overwritten: it is moved aside to a new sibling named
    "plugins_nonNative.unreadable<n>.xml" before the list is written again.

    Any thread (the list has its own locks); callers serialise writes. */
namespace PluginListFile
{
/** Files longer than this are not read (a list of thousands of plug-ins
        stays far below it). */
constexpr juce::int64 maxFileBytes = 32 * 1024 * 1024;

/** Deeper element nesting is refused before parsing (the list nests 2 deep);
        the text is checked with XmlTextCheck first. */
constexpr int maxNestingDepth = 16;

/** userAppFolder / "plugins_nonNative.xml". */
juce::File getDefaultFile();

enum class ReadResult
{
    loaded,  ///< the list now holds the file's types and blacklist
    created, ///< there was no file; an empty one was created
    empty,   ///< the file was empty; the list is empty
    unusable ///< the file could not be used (and is left as it is); the list is empty
};

/** Replaces the content of `list` with the file's. */
ReadResult read (juce::KnownPluginList& list, const juce::File& file);

/** Writes the list to `file` through a temporary file. False (and the old
        file untouched) when the write failed. */
bool write (const juce::KnownPluginList& list, const juce::File& file);

/** The root element of an XML text when it parses within the bounds
        above, else null. */
std::unique_ptr<juce::XmlElement> parseBounded (const juce::String& text);
} // namespace PluginListFile

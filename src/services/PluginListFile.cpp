#include "services/PluginListFile.h"

#include "shared/SharedHeader.h"
#include "shared/XmlTextCheck.h"

namespace
{
/** Moves an unusable list file to a new sibling, so that the next write can't
    destroy what may still be somebody's data. */
void setAside (const juce::File& file)
{
    const auto target = file.getParentDirectory().getNonexistentChildFile (
        file.getFileNameWithoutExtension() + ".unreadable", file.getFileExtension(), false);
    file.moveFileTo (target);
}

enum class FileState
{
    empty,
    list,
    unusable
};

/** Reads a list file within the bounds; `xml` gets the root of a usable list. */
FileState readListFile (const juce::File& file, std::unique_ptr<juce::XmlElement>& xml)
{
    if (file.getSize() > PluginListFile::maxFileBytes)
        return FileState::unusable;

    const auto text = file.loadFileAsString();

    if (text.trim().isEmpty())
        return FileState::empty;

    xml = PluginListFile::parseBounded (text);
    return xml != nullptr && xml->hasTagName ("KNOWNPLUGINS") ? FileState::list : FileState::unusable;
}
} // namespace

namespace PluginListFile
{
juce::File getDefaultFile()
{
    return userAppFolder.getChildFile ("plugins_nonNative.xml");
}

std::unique_ptr<juce::XmlElement> parseBounded (const juce::String& text)
{
    return XmlTextCheck::parse (text, maxNestingDepth);
}

ReadResult read (juce::KnownPluginList& list, const juce::File& file)
{
    list.clear();
    list.clearBlacklistedFiles();

    if (! file.existsAsFile())
    {
        file.create();
        return ReadResult::created;
    }

    std::unique_ptr<juce::XmlElement> xml;

    switch (readListFile (file, xml))
    {
        case FileState::empty: return ReadResult::empty;

        case FileState::unusable:
            // Left where it is; a write moves it aside first.
            return ReadResult::unusable;

        case FileState::list: break;
    }

    list.recreateFromXml (*xml);
    return ReadResult::loaded;
}

bool write (const juce::KnownPluginList& list, const juce::File& file)
{
    const auto xml = list.createXml();

    if (xml == nullptr || ! file.getParentDirectory().createDirectory().wasOk())
        return false;

    // A file that can't be read as a list (damaged, a hand edit, another
    // program's) is kept beside the new one rather than replaced.
    if (file.existsAsFile())
    {
        std::unique_ptr<juce::XmlElement> existing;

        if (readListFile (file, existing) == FileState::unusable)
            setAside (file);
    }

    return xml->writeTo (file);
}
} // namespace PluginListFile

#include "shared/PluginListFile.h"

#include "shared/SharedHeader.h"

#include <string>

namespace
{
/** Whether the element nesting of an XML text stays within `limit`. Markup
    characters are ASCII, so the UTF-8 bytes are scanned directly; comments,
    CDATA, processing instructions and quoted attribute values are skipped. An
    unterminated construct fails (the parser would refuse it too). */
bool nestingWithin (const std::string& text, int limit)
{
    const auto size = text.size();
    int depth = 0;
    size_t i = 0;

    auto skipPast = [&] (const char* terminator) -> bool
    {
        const auto end = text.find (terminator, i);

        if (end == std::string::npos)
            return false;

        i = end + std::char_traits<char>::length (terminator);
        return true;
    };

    while (i < size)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        if (text.compare (i, 4, "<!--") == 0)
        {
            i += 4;
            if (! skipPast ("-->"))
                return false;
        }
        else if (text.compare (i, 9, "<![CDATA[") == 0)
        {
            i += 9;
            if (! skipPast ("]]>"))
                return false;
        }
        else if (text.compare (i, 2, "<?") == 0)
        {
            i += 2;
            if (! skipPast ("?>"))
                return false;
        }
        else if (text.compare (i, 2, "<!") == 0 || text.compare (i, 2, "</") == 0)
        {
            if (text[i + 1] == '/')
                --depth;

            i += 2;
            if (! skipPast (">"))
                return false;
        }
        else
        {
            // A start tag: find its end outside quoted attribute values.
            char quote = 0;
            size_t j = i + 1;

            for (; j < size; ++j)
            {
                const char c = text[j];

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    break;
                }
            }

            if (j >= size)
                return false;

            if (text[j - 1] != '/' && ++depth > limit)
                return false;

            i = j + 1;
        }
    }

    return true;
}

/** Moves an unusable list file to a new sibling, so that the next write can't
    destroy what may still be somebody's data. */
void setAside (const juce::File& file)
{
    const auto target = file.getParentDirectory()
                            .getNonexistentChildFile (file.getFileNameWithoutExtension() + ".unreadable",
                                                      file.getFileExtension(), false);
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
    if (! nestingWithin (text.toStdString(), maxNestingDepth))
        return {};

    return juce::parseXML (text);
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
        case FileState::empty:
            return ReadResult::empty;

        case FileState::unusable:
            // Left where it is; a write moves it aside first.
            return ReadResult::unusable;

        case FileState::list:
            break;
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

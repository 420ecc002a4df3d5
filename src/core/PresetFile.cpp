#include "core/PresetFile.h"

#include <cstring>

namespace PresetFile
{
namespace
{
void setProblem (juce::String* problem, const char* text)
{
    if (problem != nullptr)
        *problem = text;
}

bool startsWithAt (juce::String::CharPointerType p, const char* text)
{
    for (; *text != 0; ++text, ++p)
        if (*p != (juce::juce_wchar) (unsigned char) *text)
            return false;

    return true;
}

/** Moves p past the first occurrence of `terminator`; false when there is none. */
bool skipPast (juce::String::CharPointerType& p, const char* terminator)
{
    for (; ! p.isEmpty(); ++p)
    {
        if (startsWithAt (p, terminator))
        {
            p += (int) std::strlen (terminator);
            return true;
        }
    }

    return false;
}
} // namespace

bool isSafeXmlText (const juce::String& text, int maxDepth)
{
    auto p = text.getCharPointer();
    int depth = 0;

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWithAt (p, "<!--"))
        {
            if (! skipPast (p, "-->"))
                return true;   // unterminated: the parser refuses it
            continue;
        }

        if (startsWithAt (p, "<![CDATA["))
        {
            if (! skipPast (p, "]]>"))
                return true;
            continue;
        }

        // <!DOCTYPE ...> and <!ENTITY ...>: never in a preset, and the
        // parser expands what they declare without any bound.
        if (startsWithAt (p, "<!"))
            return false;

        if (startsWithAt (p, "<?"))
        {
            if (! skipPast (p, "?>"))
                return true;
            continue;
        }

        if (startsWithAt (p, "</"))
        {
            depth = juce::jmax (0, depth - 1);
            if (! skipPast (p, ">"))
                return true;
            continue;
        }

        // An opening tag: walk to its end, skipping quoted attribute values
        // (which may hold ">" or "/>").
        ++p;
        bool selfClosing = false;

        while (! p.isEmpty() && *p != '>')
        {
            const auto c = *p;

            if (c == '"' || c == '\'')
            {
                ++p;
                while (! p.isEmpty() && *p != c)
                    ++p;
            }
            else if (c == '/')
            {
                auto next = p;
                ++next;
                selfClosing = *next == '>';
            }

            if (! p.isEmpty())
                ++p;
        }

        if (! selfClosing && ++depth > maxDepth)
            return false;
    }

    return true;
}

juce::ValueTree parse (const juce::String& text, juce::String* problem)
{
    if (text.trim().isEmpty())
    {
        setProblem (problem, "empty");
        return {};
    }

    if (! isSafeXmlText (text, maxNestingDepth))
    {
        setProblem (problem, "not a preset");
        return {};
    }

    // Parsed from text with no input source, so nothing outside the file is
    // ever read.
    juce::XmlDocument document (text);
    const auto xml = document.getDocumentElement();

    if (xml == nullptr)
    {
        setProblem (problem, "damaged");
        return {};
    }

    if (! xml->hasTagName ("Preset") || xml->getNumChildElements() == 0)
    {
        setProblem (problem, "not a preset");
        return {};
    }

    auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid())
        setProblem (problem, "not a preset");

    return tree;
}

juce::ValueTree read (const juce::File& file, juce::String* problem)
{
    if (! file.existsAsFile())
    {
        setProblem (problem, "missing");
        return {};
    }

    const auto size = file.getSize();

    if (size <= 0)
    {
        setProblem (problem, "empty");
        return {};
    }

    if (size > maxFileBytes)
    {
        setProblem (problem, "too large");
        return {};
    }

    juce::FileInputStream in (file);

    if (! in.openedOk())
    {
        setProblem (problem, "unreadable");
        return {};
    }

    // The file may have been replaced since its size was checked: one byte
    // more than allowed is read to tell.
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) maxFileBytes + 1);

    if ((juce::int64) bytes.getSize() > maxFileBytes)
    {
        setProblem (problem, "too large");
        return {};
    }

    return parse (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()), problem);
}

bool write (const juce::ValueTree& preset, const juce::File& target)
{
    if (! preset.isValid() || target == juce::File())
        return false;

    const auto xml = preset.createXml();

    if (xml == nullptr || ! target.getParentDirectory().createDirectory().wasOk())
        return false;

    juce::TemporaryFile temp (target);

    {
        juce::FileOutputStream out (temp.getFile(), 16384);

        if (! out.openedOk())
            return false;

        xml->writeTo (out);
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    if (! temp.overwriteTargetFileWithTemporary())
        return false;

    target.setLastModificationTime (juce::Time::getCurrentTime());
    return true;
}
} // namespace PresetFile

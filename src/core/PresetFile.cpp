#include "core/PresetFile.h"

#include "shared/XmlTextCheck.h"

namespace PresetFile
{
namespace
{
void setProblem (juce::String* problem, const char* text)
{
    if (problem != nullptr)
        *problem = text;
}
} // namespace

juce::ValueTree parse (const juce::String& text, juce::String* problem)
{
    if (text.trim().isEmpty())
    {
        setProblem (problem, "empty");
        return {};
    }

    // Checked first: JUCE's reader never finishes on some damaged shapes.
    switch (XmlTextCheck::check (text, maxNestingDepth))
    {
        case XmlTextCheck::Result::wellFormed:  break;
        case XmlTextCheck::Result::malformed:   setProblem (problem, "damaged");       return {};
        case XmlTextCheck::Result::refused:     setProblem (problem, "not a preset");  return {};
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
    // more than allowed is read to tell. Read to the end of what was opened:
    // JUCE's memory stream would stop at the size the path has now, which
    // (when a save replaced the file meanwhile) is the new file's, and cut the
    // opened one short.
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream out (bytes, false);
        out.OutputStream::writeFromInputStream (in, maxFileBytes + 1);
    }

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

#include "core/InternalPlugin.h"
#include "shared/SharedHeader.h"

// Preset navigation by name. Preset files are not read in this build: a load
// request is recorded (the current and the last requested name) and every
// listed name counts as available.

bool InternalPlugin::hasPresetFile (const juce::String& name) const
{
    return name.isNotEmpty();
}

void InternalPlugin::loadPreset (const juce::String& name, bool force)
{
    const ScopedCurrentPlugin current (this);

    if (! force && name.equalsIgnoreCase (getCurrentPresetName()))
        return;

    const juce::ScopedLock sl (stateLock);
    lastRequestedPresetName = name;
    presetWasLoaded = true;
    meta.setProperty ("name", name, nullptr);
}

void InternalPlugin::loadNextPreset()
{
    loadPresetStep (1);
}

void InternalPlugin::loadPreviousPreset()
{
    loadPresetStep (-1);
}

void InternalPlugin::loadPresetStep (int direction)
{
    const auto names = getPresetNames();
    const int n = names.size();
    if (n == 0)
        return;

    const auto current = getCurrentPresetName();
    int i = -1;
    for (int k = 0; k < n; ++k)
        if (names[k].equalsIgnoreCase (current)) { i = k; break; }

    // With no current name (i = -1) a step back starts at n - 2: the last name is tried last.
    const int start = ((i + direction) % n + n) % n;
    int c = start;
    do
    {
        if (hasPresetFile (names[c]))
        {
            loadPreset (names[c], false);
            return;
        }
        c = (c + direction + n) % n;
    } while (c != start);
}

void InternalPlugin::loadPresetAtIndex (int index)
{
    const auto names = getPresetNames();
    loadPreset (juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String(), false);
}

juce::StringArray InternalPlugin::getPresetNames() const
{
    const juce::ScopedLock sl (stateLock);
    return presetNames;
}

void InternalPlugin::setPresetNames (const juce::StringArray& names)
{
    const juce::ScopedLock sl (stateLock);
    presetNames = names;
}

juce::String InternalPlugin::getCurrentPresetName() const
{
    return meta.getProperty ("name").toString();
}

juce::String InternalPlugin::getLastRequestedPresetName() const
{
    const juce::ScopedLock sl (stateLock);
    return lastRequestedPresetName;
}

//==============================================================================
// Preset files: the least the host state needs. A preset name is one file
// name (no separators, no wildcards); matching is exact.

juce::File InternalPlugin::findPresetFile (const juce::String& productName, const juce::String& presetName) const
{
    auto isPlainName = [] (const juce::String& s)
    {
        return s.isNotEmpty() && s != "." && s != ".." && ! s.containsAnyOf ("/\\*?:");
    };

    if (! isPlainName (productName) || ! isPlainName (presetName))
        return {};

    const auto fileName = presetName + ".fx";

    for (const juce::File& root : { presetsFolder.get(), commonPresetsFolder.get() })
    {
        const auto folder = root.getChildFile (productName);
        if (! folder.isDirectory())
            continue;

        juce::File newest;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.fx", juce::File::findFiles))
        {
            const auto file = entry.getFile();
            if (file.getFileName() == fileName
                && (newest == juce::File() || file.getLastModificationTime() > newest.getLastModificationTime()))
                newest = file;
        }

        if (newest != juce::File())
            return newest;
    }

    return {};
}

juce::ValueTree InternalPlugin::readPresetFile (const juce::File& file)
{
    // Preset files come from anywhere: an oversized or unreadable one is
    // refused and left as it is.
    constexpr juce::int64 maxPresetFileBytes = 16 * 1024 * 1024;

    if (! file.existsAsFile() || file.getSize() > maxPresetFileBytes)
        return {};

    const auto xml = juce::parseXML (file);
    if (xml == nullptr || xml->getNumChildElements() == 0)
        return {};

    return juce::ValueTree::fromXml (*xml);
}

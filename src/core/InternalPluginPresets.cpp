#include "core/InternalPlugin.h"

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
    const auto names = getPresetNames();
    const int n = names.size();
    if (n == 0)
        return;

    const auto current = getCurrentPresetName();
    int i = -1;
    for (int k = 0; k < n; ++k)
        if (names[k].equalsIgnoreCase (current)) { i = k; break; }

    const int start = (i + 1) % n;
    int c = start;
    do
    {
        if (hasPresetFile (names[c]))
        {
            loadPreset (names[c], false);
            return;
        }
        c = (c + 1) % n;
    } while (c != start);
}

void InternalPlugin::loadPreviousPreset()
{
    const auto names = getPresetNames();
    const int n = names.size();
    if (n == 0)
        return;

    const auto current = getCurrentPresetName();
    int i = -1;
    for (int k = 0; k < n; ++k)
        if (names[k].equalsIgnoreCase (current)) { i = k; break; }

    // With no current name (i = -1) this starts at n - 2: the last name is tried last.
    const int start = ((n + i - 1) % n + n) % n;
    int c = start;
    do
    {
        if (hasPresetFile (names[c]))
        {
            loadPreset (names[c], false);
            return;
        }
        c = (n + c - 1) % n;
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

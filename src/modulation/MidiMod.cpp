/*
 * Keeps the MIDI modulator's source index atomically, clamped to 0..numSources - 1; the
 * constructor tags its type.
 */
#include "modulation/MidiMod.h"

MidiMod::MidiMod (int source)
{
    setSourceIndex (source);
    modType = midiMod;
}

MidiMod::~MidiMod() = default;

int MidiMod::getSourceIndex() const noexcept
{
    return sourceIndex.load();
}

void MidiMod::setSourceIndex (int newIndex) noexcept
{
    sourceIndex = juce::jlimit (0, numSources - 1, newIndex);
}

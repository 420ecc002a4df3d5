#include "core/InternalPlugin.h"

// The audio side of the modulator lists: the hand-over of the message-thread
// lists to the audio thread and the per-block run. In this build every slot is
// a blank modulator, so the run stops after the hand-over.

namespace
{
// Copies `source` into `target` under try-locks; false when a lock was busy.
bool tryHandOver (AutoMod::ModList& source, AutoMod::StateList& sourceStates,
                  AutoMod::ModList& target, AutoMod::StateList& targetStates)
{
    const juce::ScopedTryLock listLock (source.getLock());
    if (! listLock.isLocked())
        return false;

    const juce::ScopedTryLock stateLock (sourceStates.getLock());
    if (! stateLock.isLocked())
        return false;

    {
        const juce::ScopedLock copyLock (target.getLock());
        target.clearQuick();
        target.addArray (source);
    }
    {
        const juce::ScopedLock copyLock (targetStates.getLock());
        targetStates.clearQuick();
        targetStates.addArray (sourceStates);
    }
    return true;
}
} // namespace

void InternalPlugin::runModulators (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi)
{
    juce::ignoreUnused (work, midi);

    if (! isMasterProcessor())
        return;

    if (metaModulators.isEmpty() && midiModulators.isEmpty())
    {
        const juce::ScopedLock sl (modulators.getLock());
        if (modulators.isEmpty() || (modulators.size() == 1 && modulators.getUnchecked (0)->modType == blankMod))
            return;
    }

    struct Lists { int bit; AutoMod::ModList& src; AutoMod::StateList& srcStates; AutoMod::ModList& dst; AutoMod::StateList& dstStates; };
    Lists lists[] = { { 1, modulators, modStates, audioModulators, audioModStates },
                      { 2, metaModulators, metaModStates, audioMetaModulators, audioMetaModStates },
                      { 4, midiModulators, midiModStates, audioMidiModulators, audioMidiModStates } };

    for (auto& l : lists)
        if ((changedModLists.load() & l.bit) != 0 && tryHandOver (l.src, l.srcStates, l.dst, l.dstStates))
            changedModLists.fetch_and (~l.bit);
}

void InternalPlugin::runAudioRateModulators (juce::AudioBuffer<float>& work)
{
    juce::ignoreUnused (work);
}

void InternalPlugin::applyControlRateModulation (AutoMod::ModList& list)
{
    juce::ignoreUnused (list);
}

void InternalPlugin::resetAudioRateTargets (int numSamples)
{
    juce::ignoreUnused (numSamples);
}

void InternalPlugin::publishMetaModulationOffsets() noexcept
{
}

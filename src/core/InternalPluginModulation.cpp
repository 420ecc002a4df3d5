/*
 * Edits the processor's three modulator lists, builds the modulation host that runs them each
 * block, and forwards the audio-thread block steps to that host. Each editor takes a list's lock
 * and, where the list has a state array, that array's lock, always in that order. It then changes
 * the list and sets a bit in changedModLists, the flags the host was handed at construction. Only
 * once the locks are dropped does it send the change message and call drainReleases.
 * modulationHost is dereferenced unchecked, so it must be set before any of these members runs.
 */
#include "core/InternalPlugin.h"

#include "modulation/MetaMod.h"
#include "modulation/ModulationFunctions.h"
#include "modulation/ModulationHost.h"
#include "services/MySharedData.h"
#include "shared/CustomPlayHead.h"

#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"

#include <cmath>

// The modulator slots: message-thread editing of the three lists. Their
// hand-over to the audio thread and the per-block run belong to the
// modulation host, which the members at the end of this file drive.

namespace
{
// Any type not listed here, midiMod included, sets supported to false and returns nullptr: addMod
// then refuses the slot, while setModType falls back to a blank AutoMod.
AutoMod* makeModulator (int type, bool& supported)
{
    supported = true;

    switch (type)
    {
        case blankMod:       return new AutoMod();
        case lfoMod:         return new WaveGenMod();
        case envFollowerMod: return new EnvFollMod();
        case adsrMod:        return new ADSRMod();
        case sequencerMod:   return new SeqMod();
        case curveMod:       return new CurveMod();
        case audioRateMod:   return new AudioMod();

        default:
            supported = false;
            return nullptr;
    }
}

} // namespace

//==============================================================================
void InternalPlugin::ModulationHostDeleter::operator() (ModulationHost* host) const noexcept
{
    // Deleting here, where ModulationHost.h makes the type complete, lets the deleter be used
    // where the host is only declared.
    delete host;
}

ModulationHost* InternalPlugin::createModulationHost()
{
    ModulationHost::Processor processor;
    // These lambdas capture this, so the host must not call them once the processor is gone.
    processor.isMaster = [this] { return isMasterProcessor(); };
    // A processor with no input channels, or one running standalone, counts as an instrument.
    processor.isInstrument = [this]
    { return getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone; };
    processor.heldNotes = [this] { return heldNotes.load(); };
    // Falls back to 120 BPM when there is no shared data, when the play head gives no tempo, or
    // when the tempo is zero, negative, NaN or infinite.
    processor.tempoBpm = [this]
    {
        if (sharedData != nullptr)
            if (auto bpm = sharedData->playHead.position.getBpm())
                if (*bpm > 0.0 && std::isfinite (*bpm))
                    return *bpm;
        return 120.0;
    };
    // Uses processingRate when it is set; otherwise the sample rate times the oversampling factor,
    // e.g. 48000 × 2 = 96000.
    processor.processingRate = [this]
    { return processingRate > 0.0 ? processingRate : (double) getSampleRate() * frame.getOversamplingFactor(); };

    // Each of the three control-rate and three audio-rate lists is paired with its state array,
    // and the shared change flags go along.
    return new ModulationHost (
        { { modulators, modStates }, { metaModulators, metaModStates }, { midiModulators, midiModStates } },
        { { audioModulators, audioModStates },
          { audioMetaModulators, audioMetaModStates },
          { audioMidiModulators, audioMidiModStates } },
        changedModLists, std::move (processor));
}

//==============================================================================
// Message thread (and the load-save thread)

AutoMod::Ptr InternalPlugin::addMod (int type)
{
    AutoMod::Ptr mod;
    {
        const juce::ScopedLock listLock (modulators.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

        // At the cap nothing is added and no change message is sent.
        if (modulators.size() >= maxModulatorsPerList)
            return nullptr;

        bool supported = false;
        mod = makeModulator (type, supported);
        if (! supported || mod == nullptr)
            return nullptr;

        // An audio-rate modulator gets its sources before it joins the list.
        if (auto* audio = dynamic_cast<AudioMod*> (mod.get()))
            audio->setAudioSources (getAudioSources());

        // Earlier slots get their states first, so the new state lands at the
        // modulator's own index.
        syncModStates (modStates, modulators);

        // With 3 slots, the new modulator lands at index 3 and its state is inserted at 3, next to
        // the earlier slots' states.
        modulators.add (mod);
        AutoMod::ModState::Ptr slotState = new AutoMod::ModState();
        mod->addModState (slotState);
        modStates.insert (modulators.size() - 1, slotState);

        // Bit 1 flags the main list for the host; addMetaMod uses bit 2.
        changedModLists.fetch_or (1);
    }

    // Sent only after both locks are released.
    modulationChangeBroadcaster.sendChangeMessage();
    modulationHost->drainReleases();
    return mod;
}

AutoMod::Ptr InternalPlugin::addMetaMod()
{
    AutoMod::Ptr knob;
    {
        const juce::ScopedLock listLock (metaModulators.getLock());
        const juce::ScopedLock statesLock (metaModStates.getLock());

        if (metaModulators.size() >= maxModulatorsPerList)
            return nullptr;

        auto* newKnob = new MetaMod();
        // Every meta knob made here belongs to the master.
        newKnob->meta.belongsToMaster = true;
        knob = newKnob;

        metaModulators.add (knob);
        // No state is inserted by hand for a knob; the state array is synced after the add
        // instead.
        syncModStates (metaModStates, metaModulators);
        changedModLists.fetch_or (2);
    }

    modulationChangeBroadcaster.sendChangeMessage();
    modulationHost->drainReleases();
    return knob;
}

void InternalPlugin::removeMod (int index)
{
    {
        const juce::ScopedLock listLock (modulators.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

        // With a single slot the index is never checked, so even an out-of-range index blanks slot
        // 0 and the list never empties.
        if (modulators.size() == 1)
        {
            // The last slot is never deleted; it becomes a blank one.
            auto* mod = modulators.getObjectPointerUnchecked (0);
            clearLinkedModulation (*mod);
            removeAllModLinks (*mod);
            mod->setModType (blankMod);
        }
        else if (juce::isPositiveAndBelow (index, modulators.size()))
        {
            auto* mod = modulators.getObjectPointerUnchecked (index);
            clearLinkedModulation (*mod);
            removeAllModLinks (*mod);

            // A slot beyond the end of modStates has no state to detach, but the modulator is
            // still removed.
            if (index < modStates.size())
            {
                mod->removeModState (modStates[index]);
                modStates.remove (index);
            }

            modulators.remove (index);
        }
        else
        {
            // An empty list or an invalid index changes nothing and sends no message.
            return;
        }

        changedModLists.fetch_or (1);
    }

    modulationChangeBroadcaster.sendChangeMessage();
    modulationHost->drainReleases();
}

void InternalPlugin::setModType (int index, int type)
{
    {
        const juce::ScopedLock listLock (modulators.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

        if (! juce::isPositiveAndBelow (index, modulators.size()))
            return;

        AutoMod::Ptr old = modulators[index];
        // Setting the type a slot already has is a no-op, with no change message.
        if (old == nullptr || old->modType.load() == type)
            return;

        // Slots made before any edit may have no state yet.
        syncModStates (modStates, modulators);

        clearLinkedModulation (*old);
        removeAllModLinks (*old);

        bool supported = false;
        AutoMod::Ptr mod = makeModulator (type, supported);
        if (mod == nullptr)
            mod = new AutoMod();

        if (auto* audio = dynamic_cast<AudioMod*> (mod.get()))
            audio->setAudioSources (getAudioSources());

        // The slot's state moves from the old modulator to the new one, so the slot keeps its
        // state.
        if (index < modStates.size())
        {
            AutoMod::ModState::Ptr slotState = modStates[index];
            old->removeModState (slotState);
            mod->addModState (slotState);
        }

        modulators.set (index, mod);

        const int last = modulators.size() - 1;
        // A MIDI slot is moved to the end: with 4 slots and index 1, it moves to 3, the former
        // slots 2 and 3 shift down to 1 and 2, and the states are moved the same way.
        if (type == midiMod && index != last)
        {
            modulators.move (index, last);
            if (index < modStates.size())
                modStates.move (index, modStates.size() - 1);
        }

        changedModLists.fetch_or (1);
    }

    modulationChangeBroadcaster.sendChangeMessage();
    modulationHost->drainReleases();
}

void InternalPlugin::removeModLinksToParams (int firstIndex, int numParams)
{
    // The parameters (and the values they show) whose links go.
    juce::Array<MidiParam*> targets;
    juce::Array<ParameterValueObject*> targetValues;

    // The range is clamped to params: firstIndex -2 with numParams 5 visits only indices 0 to 2.
    for (int i = juce::jmax (0, firstIndex); i < firstIndex + numParams && i < params.size(); ++i)
    {
        if (auto* p = params[i])
        {
            targets.add (p);
            if (auto* vo = p->getValueObject())
                targetValues.add (vo);
        }
    }

    if (targets.isEmpty())
        return;

    // Only each list's lock and each modulator's link lock are taken here; the state locks are
    // not.
    for (auto* list : { &modulators, &metaModulators, &midiModulators })
    {
        const juce::ScopedLock listLock (list->getLock());

        for (auto* mod : *list)
        {
            if (mod == nullptr)
                continue;

            const ModLinkLock::ScopedLockType linkLock (mod->links.getLock());

            // Walking backwards keeps a removal from shifting links not yet visited.
            for (int k = mod->links.size(); --k >= 0;)
            {
                auto* p = mod->links.getReference (k).param.get();
                if (p == nullptr)
                    continue;

                auto* vo = p->getValueObject();
                // A link also goes when its parameter shares a value object with a target.
                if (targets.contains (p) || (vo != nullptr && targetValues.contains (vo)))
                {
                    mod->links.remove (k);
                    // The link count never drops below zero.
                    if (vo != nullptr)
                        vo->linkCount = juce::jmax (0, vo->linkCount - 1);
                }
            }
        }
    }

    // Sent whenever any target parameter existed, even if no link matched.
    modulationChangeBroadcaster.sendChangeMessage();
}

//==============================================================================
// Audio thread: the block's steps, run by the modulation host

void InternalPlugin::runModulators (juce::AudioBuffer<float>& work)
{
    // Each audio-thread step below only forwards to the host.
    modulationHost->beginBlock (work);
}

void InternalPlugin::resetAudioRateTargets (int numSamples)
{
    modulationHost->finishAudioRate (numSamples);
}

void InternalPlugin::applyControlRateModulation()
{
    modulationHost->endBlock();
}

void InternalPlugin::publishMetaModulationOffsets() noexcept
{
    // Being noexcept, an exception thrown by the host here would end the program.
    modulationHost->publishMetaModulationOffsets();
}

#include "core/InternalPlugin.h"

#include "modulation/MetaMod.h"
#include "modulation/ModulationFunctions.h"
#include "services/MySharedData.h"
#include "shared/CustomPlayHead.h"

#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"

#include <array>
#include <cmath>

// The modulator slots: message-thread editing of the three lists, their
// hand-over to the audio thread, and the per-block run.
//
// Lifetimes: the audio thread never drops the last reference to a modulator,
// a state or a value object. Objects that leave its copies are kept alive and
// handed to the message thread, which releases them (ModulationRuntime).

namespace
{
/** A small set of raw pointers with fixed storage (audio thread). */
template <typename T, size_t capacity>
struct FixedSet
{
    std::array<T*, capacity> items {};
    int size = 0;

    int indexOf (const T* p) const noexcept
    {
        for (int i = 0; i < size; ++i)
            if (items[(size_t) i] == p)
                return i;
        return -1;
    }

    bool contains (const T* p) const noexcept { return indexOf (p) >= 0; }

    bool add (T* p) noexcept
    {
        if (size >= (int) capacity)
            return false;
        items[(size_t) size++] = p;
        return true;
    }

    void removeAt (int i) noexcept
    {
        items[(size_t) i] = items[(size_t) (size - 1)];
        --size;
    }
};

/** The value a modulated parameter takes: its own normalised value plus the
    offset, clamped, mapped through the max range, then kept inside the current
    range, quantised and made integer like a user edit would be. With a zero
    offset this is the parameter's own value. */
float modulatedValue (const ParameterValueObject& vo, float offset) noexcept
{
    const auto& maxRange = vo.getMaxRange();
    const auto n = juce::jlimit (0.0f, 1.0f, vo.normalisedValue.load() + offset);

    auto v = maxRange.convertFrom0to1 (n);
    v = vo.getCurrentRange().snapToLegalValue (v);
    v = vo.quantise (v);
    v = maxRange.snapToLegalValue (v);
    if (vo.isIntegerOnly())
        v = std::round (v);
    return v;
}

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

/** Whether the selected source is an external one (an empty source, outside
    the list, is not). A busy source list counts as not external. */
bool isSelectedSourceExternal (AudioMod& audio) noexcept
{
    const juce::ScopedTryLock sl (audio.sourceLock);
    if (! sl.isLocked())
        return false;

    const int index = audio.sourceIndex.load();
    return juce::isPositiveAndBelow (index, audio.sources.size()) && audio.sources.getReference (index).external;
}

void tintPerSampleTargets (AutoMod& mod) noexcept
{
    const juce::ScopedTryLock linkLock (mod.links.getLock());
    if (! linkLock.isLocked())
        return;

    for (auto& link : mod.links)
        if (auto* param = link.param.get())
            if (auto* vo = param->getValueObject())
                if (vo->audioRate)
                    vo->modulationColour.store (mod.colour.getARGB());
}
} // namespace

//==============================================================================
struct InternalPlugin::ModulationRuntime : private juce::Timer
{
    static constexpr int releaseCapacity = 512;
    static constexpr int maxTrackedValues = 1024;

    ModulationRuntime() { startTimer (250); }

    ~ModulationRuntime() override
    {
        stopTimer();
        drainReleases();

        for (int i = 0; i < modulated.size; ++i)
            modulated.items[(size_t) i]->decReferenceCount();
        for (int i = 0; i < perSampleTargets.size; ++i)
            perSampleTargets.items[(size_t) i]->decReferenceCount();
    }

    //==============================================================================
    // Releases: the audio thread queues objects it holds the last reference to
    // (already retained); the message thread lets go of them.

    int getFreeReleaseSlots() const noexcept { return releaseFifo.getFreeSpace(); }

    /** Audio thread. The caller has added the reference that is handed over. */
    bool queueRelease (juce::ReferenceCountedObject* object) noexcept
    {
        int start1, size1, start2, size2;
        releaseFifo.prepareToWrite (1, start1, size1, start2, size2);
        if (size1 + size2 < 1)
            return false;
        releaseSlots[(size_t) (size1 > 0 ? start1 : start2)] = object;
        releaseFifo.finishedWrite (1);
        return true;
    }

    /** Message thread or load-save thread. */
    void drainReleases()
    {
        const juce::ScopedLock sl (drainLock);

        for (;;)
        {
            int start1, size1, start2, size2;
            releaseFifo.prepareToRead (1, start1, size1, start2, size2);
            if (size1 + size2 < 1)
                return;

            auto* object = releaseSlots[(size_t) (size1 > 0 ? start1 : start2)];
            releaseFifo.finishedRead (1);
            if (object != nullptr)
                object->decReferenceCount();
        }
    }

    void timerCallback() override { drainReleases(); }

    juce::AbstractFifo releaseFifo { releaseCapacity };
    std::array<juce::ReferenceCountedObject*, releaseCapacity> releaseSlots {};
    juce::CriticalSection drainLock;

    //==============================================================================
    // Control-rate bookkeeping (audio thread)

    /** Value objects consumed in this block (no references held). */
    FixedSet<ParameterValueObject, maxTrackedValues> handled;
    /** Value objects whose value carries a modulation offset (one reference each). */
    FixedSet<ParameterValueObject, maxTrackedValues> modulated;
    /** A link array was busy this block, so absent targets may still be modulated. */
    bool linksWereBusy = false;

    /** Value objects prepared for per-sample modulation in the last block (one reference each). */
    FixedSet<ParameterValueObject, maxTrackedValues> perSampleTargets;
    FixedSet<ParameterValueObject, maxTrackedValues> perSampleThisBlock;

    /** The empty fallback list of the per-block run. */
    AutoMod::StateList noStates;
};

void InternalPlugin::ModulationRuntimeDeleter::operator() (ModulationRuntime* runtime) const noexcept
{
    delete runtime;
}

InternalPlugin::ModulationRuntime* InternalPlugin::createModulationRuntime()
{
    return new ModulationRuntime();
}

//==============================================================================
// Message thread (and the load-save thread)

AutoMod::Ptr InternalPlugin::addMod (int type)
{
    AutoMod::Ptr mod;
    {
        const juce::ScopedLock listLock (modulators.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

        if (modulators.size() >= maxModulatorsPerList)
            return nullptr;

        bool supported = false;
        mod = makeModulator (type, supported);
        if (! supported || mod == nullptr)
            return nullptr;

        if (auto* audio = dynamic_cast<AudioMod*> (mod.get()))
            audio->setAudioSources (getAudioSources());

        // Earlier slots get their states first, so the new state lands at the
        // modulator's own index.
        syncModStates (modStates, modulators);

        modulators.add (mod);
        AutoMod::ModState::Ptr slotState = new AutoMod::ModState();
        mod->addModState (slotState);
        modStates.insert (modulators.size() - 1, slotState);

        changedModLists.fetch_or (1);
    }

    modulationChangeBroadcaster.sendChangeMessage();
    modRuntime->drainReleases();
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
        newKnob->meta.belongsToMaster = true;
        knob = newKnob;

        metaModulators.add (knob);
        syncModStates (metaModStates, metaModulators);
        changedModLists.fetch_or (2);
    }

    modulationChangeBroadcaster.sendChangeMessage();
    modRuntime->drainReleases();
    return knob;
}

void InternalPlugin::removeMod (int index)
{
    {
        const juce::ScopedLock listLock (modulators.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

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

            if (index < modStates.size())
            {
                mod->removeModState (modStates[index]);
                modStates.remove (index);
            }

            modulators.remove (index);
        }
        else
        {
            return;
        }

        changedModLists.fetch_or (1);
    }

    modulationChangeBroadcaster.sendChangeMessage();
    modRuntime->drainReleases();
}

void InternalPlugin::setModType (int index, int type)
{
    {
        const juce::ScopedLock listLock (modulators.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

        if (! juce::isPositiveAndBelow (index, modulators.size()))
            return;

        AutoMod::Ptr old = modulators[index];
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

        if (index < modStates.size())
        {
            AutoMod::ModState::Ptr slotState = modStates[index];
            old->removeModState (slotState);
            mod->addModState (slotState);
        }

        modulators.set (index, mod);

        const int last = modulators.size() - 1;
        if (type == midiMod && index != last)
        {
            modulators.move (index, last);
            if (index < modStates.size())
                modStates.move (index, modStates.size() - 1);
        }

        changedModLists.fetch_or (1);
    }

    modulationChangeBroadcaster.sendChangeMessage();
    modRuntime->drainReleases();
}

void InternalPlugin::removeModLinksToParams (int firstIndex, int numParams)
{
    // The parameters (and the values they show) whose links go.
    juce::Array<MidiParam*> targets;
    juce::Array<ParameterValueObject*> targetValues;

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

    for (auto* list : { &modulators, &metaModulators, &midiModulators })
    {
        const juce::ScopedLock listLock (list->getLock());

        for (auto* mod : *list)
        {
            if (mod == nullptr)
                continue;

            const juce::ScopedLock linkLock (mod->links.getLock());

            for (int k = mod->links.size(); --k >= 0;)
            {
                auto* p = mod->links.getReference (k).param.get();
                if (p == nullptr)
                    continue;

                auto* vo = p->getValueObject();
                if (targets.contains (p) || (vo != nullptr && targetValues.contains (vo)))
                {
                    mod->links.remove (k);
                    if (vo != nullptr)
                        vo->linkCount = juce::jmax (0, vo->linkCount - 1);
                }
            }
        }
    }

    modulationChangeBroadcaster.sendChangeMessage();
}

//==============================================================================
// Audio thread

namespace
{
/** Makes `target` a copy of `source` (both try-locked by the caller) without
    ever dropping a last reference here: objects leaving `target` are retained
    and queued for release on the message thread. False (nothing changed)
    when the release queue has no room for them. */
template <typename Object, typename Runtime>
bool copyKeepingReleases (const juce::ReferenceCountedArray<Object, juce::CriticalSection>& source,
                          juce::ReferenceCountedArray<Object, juce::CriticalSection>& target,
                          Runtime& runtime) noexcept
{
    const juce::ScopedTryLock targetLock (target.getLock());
    if (! targetLock.isLocked())
        return false;

    int leaving = 0;
    for (auto* object : target)
        if (object != nullptr && ! source.contains (object))
            ++leaving;

    if (leaving > runtime.getFreeReleaseSlots())
        return false;

    for (auto* object : target)
    {
        if (object != nullptr && ! source.contains (object))
        {
            object->incReferenceCount();
            runtime.queueRelease (object);
        }
    }

    target.clearQuick();
    target.addArray (source);
    return true;
}
} // namespace

void InternalPlugin::runModulators (juce::AudioBuffer<float>& work)
{
    auto& runtime = *modRuntime;

    // Hand-over: each changed list is copied when both of its message-side
    // locks are free at this moment; otherwise it is tried again next block.
    // Every instance keeps its copies, which are all the audio thread reads.
    struct Lists { int bit; AutoMod::ModList& src; AutoMod::StateList& srcStates; AutoMod::ModList& dst; AutoMod::StateList& dstStates; };
    Lists lists[] = { { 1, modulators, modStates, audioModulators, audioModStates },
                      { 2, metaModulators, metaModStates, audioMetaModulators, audioMetaModStates },
                      { 4, midiModulators, midiModStates, audioMidiModulators, audioMidiModStates } };

    for (auto& l : lists)
    {
        if ((changedModLists.load() & l.bit) == 0)
            continue;

        const juce::ScopedTryLock listLock (l.src.getLock());
        if (! listLock.isLocked())
            continue;

        const juce::ScopedTryLock statesLock (l.srcStates.getLock());
        if (! statesLock.isLocked())
            continue;

        // Both copies must fit the release queue together.
        int leaving = 0;
        for (auto* m : l.dst)
            if (m != nullptr && ! l.src.contains (m))
                ++leaving;
        for (auto* s : l.dstStates)
            if (s != nullptr && ! l.srcStates.contains (s))
                ++leaving;
        if (leaving > runtime.getFreeReleaseSlots())
            continue;

        if (! copyKeepingReleases (l.src, l.dst, runtime) || ! copyKeepingReleases (l.srcStates, l.dstStates, runtime))
            continue;

        // Cleared while the message list is still held, so an edit made after
        // this copy always leaves its bit set.
        changedModLists.fetch_and (~l.bit);
    }

    // Only a master instance runs modulators.
    if (! isMasterProcessor())
        return;

    // Nothing to run: one blank slot (or none) and no knobs or MIDI modulators.
    // (The copies are only ever changed on this thread: read without locking.)
    if (audioMetaModulators.isEmpty() && audioMidiModulators.isEmpty() && audioModulators.size() <= 1)
    {
        auto* first = audioModulators.isEmpty() ? nullptr : *audioModulators.begin();
        if (first == nullptr || first->modType.load() == blankMod)
            return;
    }

    const int n = work.getNumSamples();
    constexpr int chunk = AutoMod::ModState::maxOutputSamples;

    // Blocks longer than a state's output storage run in chunks, so time
    // advances by the whole block and nothing grows on this thread.
    auto runOne = [n] (AutoMod& mod, AutoMod::ModState* slotState)
    {
        AutoMod::ModState::Ptr ptr (slotState);
        int done = 0;
        do
        {
            slotState->numSamples = juce::jmin (chunk, n - done);
            mod.process (ptr);
            done += slotState->numSamples;
        }
        while (done < n);
    };

    // Meta knobs first: the main modulators may read their parameters.
    {
        const juce::ScopedTryLock listLock (audioMetaModulators.getLock());
        const juce::ScopedTryLock statesLock (audioMetaModStates.getLock());
        if (listLock.isLocked() && statesLock.isLocked())
            for (int i = 0; i < audioMetaModulators.size() && i < audioMetaModStates.size(); ++i)
                if (auto* knob = audioMetaModulators.getObjectPointerUnchecked (i))
                    if (auto* slotState = audioMetaModStates.getObjectPointerUnchecked (i))
                        runOne (*knob, slotState);
    }

    // Main modulators, each told the block's input level.
    {
        const bool instrument = getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone;
        bool levelKnown = false;
        float inputLevel = 0.0f;

        auto getInputLevel = [&]
        {
            if (! levelKnown)
            {
                levelKnown = true;
                if (instrument)
                    inputLevel = heldNotes.load() >= 1 ? 1.0f : 0.0f;
                else if (n >= 1 && work.getNumChannels() > 0 && ! work.hasBeenCleared())
                    inputLevel = work.getRMSLevel (0, 0, n);
                else
                    inputLevel = 0.0f;
            }
            return inputLevel;
        };

        const juce::ScopedTryLock listLock (audioModulators.getLock());
        const juce::ScopedTryLock statesLock (audioModStates.getLock());
        if (listLock.isLocked() && statesLock.isLocked())
        {
            for (int i = 0; i < audioModulators.size() && i < audioModStates.size(); ++i)
            {
                auto* mod = audioModulators.getObjectPointerUnchecked (i);
                auto* slotState = audioModStates.getObjectPointerUnchecked (i);
                if (mod == nullptr || slotState == nullptr)
                    continue;

                slotState->inputLevel = getInputLevel();
                runOne (*mod, slotState);
            }
        }
    }

    // After a chunked run the outputs hold the last chunk; per-sample sums
    // cannot hold such a block, so only the control-rate part applies then.
    const bool fits = n <= chunk;
    const int produced = fits ? n : (n - 1) % chunk + 1;

    auto& noFallback = runtime.noStates;
    applyModsToParams (audioModulators, audioModStates, noFallback, produced, true, fits, nullptr);
    applyModsToParams (audioMetaModulators, audioMetaModStates, noFallback, produced, true, fits, nullptr);
    if (! audioMidiModulators.isEmpty())
        applyModsToParams (audioMidiModulators, audioMidiModStates, noFallback, produced, true, fits, nullptr);
}

void InternalPlugin::runAudioRateModulators (juce::AudioBuffer<float>& work)
{
    const int n = work.getNumSamples();

    // The audio-side copies of the main list and its states (runModulators
    // keeps them); the message-side lists are never touched here.
    const juce::ScopedTryLock listLock (audioModulators.getLock());
    if (! listLock.isLocked())
        return;

    auto* const* mods = audioModulators.begin();
    const int numMods = audioModulators.size();

    // 1. Every instance: per-sample targets show the audio-rate modulator's colour.
    bool anyAudioRate = false;
    for (int i = 0; i < numMods; ++i)
    {
        if (auto* mod = mods[i]; mod != nullptr && mod->modType.load() == audioRateMod)
        {
            anyAudioRate = true;
            tintPerSampleTargets (*mod);
        }
    }

    // 2.
    if (! isMasterProcessor() || ! anyAudioRate)
        return;

    auto& runtime = *modRuntime;
    const juce::ScopedTryLock statesLock (audioModStates.getLock());
    const int numStates = statesLock.isLocked() ? audioModStates.size() : 0;
    auto* const* states = audioModStates.begin();

    double tempo = 120.0;
    if (sharedData != nullptr)
        if (auto bpm = sharedData->playHead.position.getBpm())
            if (*bpm > 0.0 && std::isfinite (*bpm))
                tempo = *bpm;

    const auto rate = processingRate > 0.0 ? processingRate : (double) getSampleRate() * oversamplingFactor;

    // 3. Preparation; 4. processing; 5. application.
    for (int i = 0; i < numMods; ++i)
    {
        auto* audio = dynamic_cast<AudioMod*> (mods[i]);
        if (audio == nullptr || audio->modType.load() != audioRateMod)
            continue;

        audio->processedThisBlock = false;
        const bool external = isSelectedSourceExternal (*audio);

        {
            const juce::ScopedTryLock linkLock (audio->links.getLock());
            if (! linkLock.isLocked())
                continue;

            for (auto& link : audio->links)
            {
                auto* param = link.param.get();
                auto* vo = param != nullptr ? param->getValueObject() : nullptr;
                if (vo == nullptr || ! vo->audioRate)
                    continue;

                vo->audioModulationWritten = false;
                if (! external)
                    vo->prepareModulationBuffer (n);

                if (! runtime.perSampleThisBlock.contains (vo))
                    runtime.perSampleThisBlock.add (vo);
            }
        }

        if (! audio->enabled.load())
            continue;

        if (i < numStates)
            if (auto* slotState = states[i])
                slotState->numSamples = n;

        if (! external)
            audio->processAudio (work, rate, tempo);
    }

    for (int i = 0; i < numMods; ++i)
    {
        auto* audio = dynamic_cast<AudioMod*> (mods[i]);
        if (audio == nullptr || audio->modType.load() != audioRateMod || isSelectedSourceExternal (*audio))
            continue;

        const juce::ScopedTryLock linkLock (audio->links.getLock());
        if (! linkLock.isLocked())
            continue;

        for (auto& link : audio->links)
            if (auto* param = link.param.get())
                if (auto* vo = param->getValueObject())
                    if (vo->audioRate)
                        vo->applyModulation (n);
    }
}

void InternalPlugin::resetAudioRateTargets (int numSamples)
{
    auto& runtime = *modRuntime;

    {
        const juce::ScopedTryLock listLock (audioModulators.getLock());
        if (listLock.isLocked())
        {
            for (auto* mod : audioModulators)
            {
                auto* audio = dynamic_cast<AudioMod*> (mod);
                if (audio == nullptr || audio->modType.load() != audioRateMod || audio->processedThisBlock)
                    continue;

                audio->inputPeak = 0.0f;
                audio->outputMin = 0.0f;
                audio->outputMax = 0.0f;

                const juce::ScopedTryLock linkLock (audio->links.getLock());
                if (! linkLock.isLocked())
                    continue;

                for (auto& link : audio->links)
                {
                    auto* param = link.param.get();
                    auto* vo = param != nullptr ? param->getValueObject() : nullptr;
                    if (vo == nullptr || ! vo->audioRate)
                        continue;

                    vo->modulationMax.store (0.0f);
                    vo->modulationMin.store (0.0f);
                    if (vo->historyWriteIndex > 0)
                        vo->historyWriteIndex = 0;
                    vo->prepareModulationBuffer (numSamples);
                }
            }
        }
    }

    // Values that took per-sample modulation last block but have no
    // audio-rate modulator now (removed, retyped or unlinked) lose it.
    auto& last = runtime.perSampleTargets;
    auto& now = runtime.perSampleThisBlock;

    for (int i = last.size; --i >= 0;)
    {
        auto* vo = last.items[(size_t) i];
        if (now.contains (vo))
            continue;

        vo->modulationMax.store (0.0f);
        vo->modulationMin.store (0.0f);
        vo->prepareModulationBuffer (numSamples);

        if (runtime.queueRelease (vo))
            last.removeAt (i);
    }

    for (int i = 0; i < now.size; ++i)
    {
        auto* vo = now.items[(size_t) i];
        if (! last.contains (vo) && last.add (vo))
            vo->incReferenceCount();
    }

    now.size = 0;
}

void InternalPlugin::applyControlRateModulation (AutoMod::ModList& list)
{
    if (! isMasterProcessor())
        return;

    auto& runtime = *modRuntime;

    // One record spans the three lists of a block (main, meta, MIDI), so a
    // value linked from two lists is consumed once with the whole sum.
    if (&list == &audioModulators)
    {
        runtime.handled.size = 0;
        runtime.linksWereBusy = false;
    }

    {
        const juce::ScopedTryLock listLock (list.getLock());
        if (! listLock.isLocked())
        {
            runtime.linksWereBusy = true;
        }
        else
        {
            for (auto* mod : list)
            {
                if (mod == nullptr || ! mod->enabled.load())
                    continue;

                const int type = mod->modType.load();
                if (type == blankMod || type == audioRateMod)
                    continue;

                const juce::ScopedTryLock linkLock (mod->links.getLock());
                if (! linkLock.isLocked())
                {
                    runtime.linksWereBusy = true;
                    continue;
                }

                for (auto& link : mod->links)
                {
                    if (! AutoMod::isActiveScalar (link.scalar))
                        continue;

                    auto* param = link.param.get();
                    auto* vo = param != nullptr ? param->getValueObject() : nullptr;
                    if (vo == nullptr || runtime.handled.contains (vo) || ! runtime.handled.add (vo))
                        continue;

                    auto m = vo->modulationAccumulator;
                    vo->modulationAccumulator = 0.0f;
                    if (! std::isfinite (m))
                        m = 0.0f;

                    if (param->belongsToMaster.load())
                        param->setModulationOffset (m);

                    const int tracked = runtime.modulated.indexOf (vo);

                    if (m != 0.0f || tracked >= 0)
                        vo->setValue (modulatedValue (*vo, m), false);

                    if (m != 0.0f && tracked < 0)
                    {
                        if (runtime.modulated.add (vo))
                            vo->incReferenceCount();
                    }
                    else if (m == 0.0f && tracked >= 0)
                    {
                        vo->modulationOffset.store (0.0f);
                        if (runtime.queueRelease (vo))
                            runtime.modulated.removeAt (tracked);
                    }
                }
            }
        }
    }

    if (&list != &audioMidiModulators || runtime.linksWereBusy)
        return;

    // End of the block's three lists: a value modulated before but reached by
    // no active link now (modulator disabled or removed, link removed, depth 0)
    // returns to its own value.
    auto& modulated = runtime.modulated;
    for (int i = modulated.size; --i >= 0;)
    {
        auto* vo = modulated.items[(size_t) i];
        if (runtime.handled.contains (vo))
            continue;

        vo->modulationAccumulator = 0.0f;
        vo->modulationOffset.store (0.0f);
        vo->publishModulationOffset();
        vo->setValue (modulatedValue (*vo, 0.0f), false);

        if (runtime.queueRelease (vo))
            modulated.removeAt (i);
    }
}

void InternalPlugin::publishMetaModulationOffsets() noexcept
{
    const juce::ScopedTryLock listLock (audioMetaModulators.getLock());
    if (! listLock.isLocked())
        return;

    for (auto* mod : audioMetaModulators)
        if (auto* knob = dynamic_cast<MetaMod*> (mod))
            if (auto* vo = knob->meta.getValueObject())
                vo->publishModulationOffset();
}

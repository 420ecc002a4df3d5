#include "modulation/ModulationHost.h"

#include "modulation/AudioMod.h"
#include "modulation/MetaMod.h"
#include "modulation/ModulationFunctions.h"
#include "parameters/ParameterValueObject.h"
#include "shared/SharedTicker.h"

#include <cmath>
#include <iterator>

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

/** Message thread: moves the colours of the parameters `links` (a copy of
    `mod`'s) reach towards `mod`'s own by |applied x depth| x 0.4 (control
    rate), or gives its per-sample targets its colour (audio rate). */
void tintTargets (const AutoMod& mod, const juce::Array<ModLink>& links, float applied)
{
    const bool audioRate = mod.modType.load() == audioRateMod;

    for (auto& link : links)
    {
        auto* param = link.param.get();
        auto* vo = param != nullptr ? param->getValueObject() : nullptr;
        if (vo == nullptr)
            continue;

        if (audioRate)
        {
            if (vo->audioRate)
                vo->modulationColour.store (mod.colour.getARGB());
            continue;
        }

        if (! AutoMod::isActiveScalar (link.scalar))
            continue;

        const float v = applied * link.scalar;
        const auto tinted = juce::Colour (vo->modulationColour.load())
                                .interpolatedWith (mod.colour, juce::jlimit (0.0f, 1.0f, std::abs (v) * 0.4f));
        vo->modulationColour.store (tinted.getARGB());
    }
}

/** Runs `mod` for a block of `numSamples`. Blocks longer than a state's
    output storage run in chunks, so time advances by the whole block and
    nothing grows on this thread. */
void runInChunks (AutoMod& mod, AutoMod::ModState& slotState, int numSamples) noexcept
{
    constexpr int chunk = AutoMod::ModState::maxOutputSamples;
    AutoMod::ModState::Ptr ptr (&slotState);
    int done = 0;
    do
    {
        slotState.numSamples = juce::jmin (chunk, numSamples - done);
        mod.process (ptr);
        done += slotState.numSamples;
    } while (done < numSamples);
}

/** Whether `list` (an audio-side copy, read on the audio thread that alone
    changes it) holds an audio-rate modulator. */
bool hasAudioRateModulator (const AutoMod::ModList& list) noexcept
{
    for (auto* mod : list)
        if (mod != nullptr && mod->modType.load() == audioRateMod)
            return true;
    return false;
}

/** The audio-rate modulator behind `mod`, or null for any other kind. */
AudioMod* asAudioRate (AutoMod* mod) noexcept
{
    // The kind first: the cast only for the rare modulator that can be one.
    return mod != nullptr && mod->modType.load() == audioRateMod ? dynamic_cast<AudioMod*> (mod) : nullptr;
}
} // namespace

//==============================================================================
struct ModulationHost::Bookkeeping
{
    /** Value objects reached by an active link this block (no references
        held), and for each whether the parameter the first such link names
        belongs to the master instance. */
    FixedSet<ParameterValueObject, maxTrackedValues> targets;
    std::array<bool, maxTrackedValues> targetOfMasterParameter {};
    /** Value objects whose value carries a modulation offset (one reference each). */
    FixedSet<ParameterValueObject, maxTrackedValues> modulated;
    /** A list or link array was busy this block, so absent targets may still be modulated. */
    bool linksWereBusy = false;

    /** Value objects prepared for per-sample modulation in the last block (one reference each). */
    FixedSet<ParameterValueObject, maxTrackedValues> perSampleTargets;
    FixedSet<ParameterValueObject, maxTrackedValues> perSampleThisBlock;
};

//==============================================================================
ModulationHost::ModulationHost (Lists messageSide, Lists audioSide, std::atomic<int>& changed, Processor p)
    : messageLists (messageSide), audioLists (audioSide), changedLists (changed), processor (std::move (p)),
      book (std::make_unique<Bookkeeping>())
{
    jassert (processor.isMaster && processor.isInstrument && processor.heldNotes && processor.tempoBpm
             && processor.processingRate);
    SharedTicker::housekeeping().add (*this);
}

ModulationHost::~ModulationHost()
{
    SharedTicker::housekeeping().remove (*this);
    drainReleases();

    for (int i = 0; i < book->modulated.size; ++i)
        book->modulated.items[(size_t) i]->decReferenceCount();
    for (int i = 0; i < book->perSampleTargets.size; ++i)
        book->perSampleTargets.items[(size_t) i]->decReferenceCount();
}

//==============================================================================
// Releases: the audio thread queues objects it holds the last reference to
// (already retained); the message thread lets go of them.

int ModulationHost::getFreeReleaseSlots() const noexcept
{
    return releaseFifo.getFreeSpace();
}

bool ModulationHost::queueRelease (juce::ReferenceCountedObject* object) noexcept
{
    int start1, size1, start2, size2;
    releaseFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 < 1)
        return false;
    releaseSlots[(size_t) (size1 > 0 ? start1 : start2)] = object;
    releaseFifo.finishedWrite (1);
    return true;
}

void ModulationHost::drainReleases()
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

void ModulationHost::timerCallback()
{
    // Runs on the process's housekeeping tick; the time it passes is carried,
    // so that the runs keep their interval on average.
    sinceLastRun += SharedTicker::housekeepingPeriodMs;
    if (sinceLastRun < currentInterval)
        return;
    sinceLastRun = juce::jmin (sinceLastRun - currentInterval, currentInterval - 1);

    drainReleases();
    currentInterval = tintLinkedParameters() ? tintingInterval : restingInterval;
}

//==============================================================================
// Colours: published by the audio thread, computed on the message thread

void ModulationHost::publishAppliedOutput (int slot, const AutoMod* mod, float output) noexcept
{
    if (! juce::isPositiveAndBelow (slot, (int) appliedOutputs.size()))
        return;

    auto& entry = appliedOutputs[(size_t) slot];
    entry.output.store (output, std::memory_order_relaxed);
    entry.modulator.store (mod, std::memory_order_release);
}

float ModulationHost::findAppliedOutput (const AutoMod* mod) const noexcept
{
    for (const auto& entry : appliedOutputs)
        if (entry.modulator.load (std::memory_order_acquire) == mod)
            return entry.output.load (std::memory_order_relaxed);
    return 0.0f;
}

const juce::Array<ModLink>* ModulationHost::copyOfLinks (AutoMod& mod, int pass)
{
    // The copy is taken again only after an edit moved the lock's version,
    // and then only with a try-lock: a lock held here 30 times a second
    // would make the audio thread skip the modulator's links for a block.
    auto& copy = linkCopies[&mod];
    copy.pass = pass;

    const auto version = mod.links.getLock().getVersion();
    if (copy.version != version)
    {
        const ModLinkLock::ScopedTryLockType linkLock (mod.links.getLock());
        if (! linkLock.isLocked())
            return nullptr;

        copy.links.clearQuick();
        copy.links.addArray (mod.links.begin(), mod.links.size());
        copy.version = mod.links.getLock().getVersion();
    }

    return &copy.links;
}

bool ModulationHost::tintLinkedParameters()
{
    bool tinted = false;
    const int pass = ++tintPass;

    // Only a master's modulators run, so only a master tints from their
    // outputs; audio-rate targets take their colour on every instance.
    const bool master = processor.isMaster();

    for (auto* lists : { &messageLists.main, &messageLists.meta, &messageLists.midi })
    {
        const juce::ScopedLock listLock (lists->modulators.getLock());

        for (auto* mod : lists->modulators)
        {
            if (mod == nullptr)
                continue;

            const int type = mod->modType.load();
            const bool tints = type == audioRateMod || (master && type != blankMod && mod->enabled.load());
            if (! tints)
                continue;

            tinted = true;
            if (const auto* links = copyOfLinks (*mod, pass))
                tintTargets (*mod, *links, type == audioRateMod ? 0.0f : findAppliedOutput (mod));
        }
    }

    // Copies of modulators that no longer tint (or are gone) are dropped.
    for (auto it = linkCopies.begin(); it != linkCopies.end();)
        it = it->second.pass == pass ? std::next (it) : linkCopies.erase (it);

    return tinted;
}

//==============================================================================
// Audio thread

namespace
{
/** Makes `target` a copy of `source` (both try-locked by the caller) without
    ever dropping a last reference here: objects leaving `target` are retained
    and queued for release on the message thread. False (nothing changed)
    when the release queue has no room for them. */
template <typename Object, typename Queue>
bool copyKeepingReleases (const juce::ReferenceCountedArray<Object, juce::CriticalSection>& source,
                          juce::ReferenceCountedArray<Object, juce::CriticalSection>& target, int freeSlots,
                          Queue&& queueRelease) noexcept
{
    const juce::ScopedTryLock targetLock (target.getLock());
    if (! targetLock.isLocked())
        return false;

    int leaving = 0;
    for (auto* object : target)
        if (object != nullptr && ! source.contains (object))
            ++leaving;

    if (leaving > freeSlots)
        return false;

    for (auto* object : target)
    {
        if (object != nullptr && ! source.contains (object))
        {
            object->incReferenceCount();
            queueRelease (object);
        }
    }

    target.clearQuick();
    target.addArray (source);
    return true;
}

template <typename Object>
int countLeaving (const juce::ReferenceCountedArray<Object, juce::CriticalSection>& source,
                  const juce::ReferenceCountedArray<Object, juce::CriticalSection>& target) noexcept
{
    int leaving = 0;
    for (auto* object : target)
        if (object != nullptr && ! source.contains (object))
            ++leaving;
    return leaving;
}
} // namespace

void ModulationHost::beginBlock (juce::AudioBuffer<float>& work) noexcept
{
    book->targets.size = 0;
    book->linksWereBusy = false;

    takeOverChangedLists();
    runControlRateModulators (work);
    runAudioRateModulators (work);
}

void ModulationHost::takeOverChangedLists() noexcept
{
    // Each changed list is copied when both of its message-side locks are
    // free at this moment; otherwise it is tried again next block. Every
    // instance keeps its copies, which are all the audio thread reads.
    struct Hand
    {
        int bit;
        ListPair source, copy;
    };
    const Hand hands[] = { { 1, messageLists.main, audioLists.main },
                           { 2, messageLists.meta, audioLists.meta },
                           { 4, messageLists.midi, audioLists.midi } };

    auto queue = [this] (juce::ReferenceCountedObject* object) { queueRelease (object); };

    for (const auto& h : hands)
    {
        if ((changedLists.load() & h.bit) == 0)
            continue;

        const juce::ScopedTryLock listLock (h.source.modulators.getLock());
        if (! listLock.isLocked())
            continue;

        const juce::ScopedTryLock statesLock (h.source.states.getLock());
        if (! statesLock.isLocked())
            continue;

        // Both copies must fit the release queue together.
        const int leaving =
            countLeaving (h.source.modulators, h.copy.modulators) + countLeaving (h.source.states, h.copy.states);
        if (leaving > getFreeReleaseSlots())
            continue;

        if (! copyKeepingReleases (h.source.modulators, h.copy.modulators, getFreeReleaseSlots(), queue)
            || ! copyKeepingReleases (h.source.states, h.copy.states, getFreeReleaseSlots(), queue))
            continue;

        // Cleared while the message list is still held, so an edit made after
        // this copy always leaves its bit set.
        changedLists.fetch_and (~h.bit);
    }
}

void ModulationHost::runControlRateModulators (juce::AudioBuffer<float>& work) noexcept
{
    if (! processor.isMaster())
        return;

    auto& mains = audioLists.main.modulators;
    auto& metas = audioLists.meta.modulators;
    auto& midis = audioLists.midi.modulators;

    // Nothing to run: one blank slot (or none) and no knobs or MIDI modulators.
    // (The copies are only ever changed on this thread: read without locking.)
    if (metas.isEmpty() && midis.isEmpty() && mains.size() <= 1)
    {
        auto* first = mains.isEmpty() ? nullptr : *mains.begin();
        if (first == nullptr || first->modType.load() == blankMod)
            return;
    }

    const int n = work.getNumSamples();
    constexpr int chunk = AutoMod::ModState::maxOutputSamples;

    // Meta knobs first: the main modulators may read their parameters.
    {
        auto& states = audioLists.meta.states;
        const juce::ScopedTryLock listLock (metas.getLock());
        const juce::ScopedTryLock statesLock (states.getLock());
        if (listLock.isLocked() && statesLock.isLocked())
            for (int i = 0; i < metas.size() && i < states.size(); ++i)
                if (auto* knob = metas.getObjectPointerUnchecked (i))
                    if (auto* slotState = states.getObjectPointerUnchecked (i))
                        runInChunks (*knob, *slotState, n);
    }

    runMainModulators (work);

    // After a chunked run the outputs hold the last chunk; per-sample sums
    // cannot hold such a block, so only the control-rate part applies then.
    const bool fits = n <= chunk;
    const int produced = fits ? n : (n - 1) % chunk + 1;

    addOutputsToTargets (audioLists.main, 0, produced, fits);
    addOutputsToTargets (audioLists.meta, maxPublishedSlots, produced, fits);
    addOutputsToTargets (audioLists.midi, 2 * maxPublishedSlots, produced, fits);
}

void ModulationHost::runMainModulators (juce::AudioBuffer<float>& work) noexcept
{
    // Each main modulator is told the block's input level, measured once
    // and only when a modulator runs.
    const int n = work.getNumSamples();
    bool levelKnown = false;
    float inputLevel = 0.0f;

    auto getInputLevel = [&]
    {
        if (! levelKnown)
        {
            levelKnown = true;
            if (processor.isInstrument())
                inputLevel = processor.heldNotes() >= 1 ? 1.0f : 0.0f;
            else if (n >= 1 && work.getNumChannels() > 0 && ! work.hasBeenCleared())
                inputLevel = work.getRMSLevel (0, 0, n);
            else
                inputLevel = 0.0f;
        }
        return inputLevel;
    };

    auto& mains = audioLists.main.modulators;
    auto& states = audioLists.main.states;
    const juce::ScopedTryLock listLock (mains.getLock());
    const juce::ScopedTryLock statesLock (states.getLock());
    if (! listLock.isLocked() || ! statesLock.isLocked())
        return;

    for (int i = 0; i < mains.size() && i < states.size(); ++i)
    {
        auto* mod = mains.getObjectPointerUnchecked (i);
        auto* slotState = states.getObjectPointerUnchecked (i);
        if (mod == nullptr || slotState == nullptr)
            continue;

        slotState->inputLevel = getInputLevel();
        runInChunks (*mod, *slotState, n);
    }
}

void ModulationHost::addOutputsToTargets (ListPair lists, int slotBase, int numSamples, bool perSample) noexcept
{
    // The one walk over the links of a block: each active link adds its
    // modulator's last output times its depth to the target's sum (and, for
    // a block that fits, the whole output to its per-sample sum), and the
    // target is recorded for `endBlock`; the output each modulator added is
    // published for the colours. The lists are held for the whole walk
    // (try-locks only), so no element can be released meanwhile.
    auto& mods = lists.modulators;
    const juce::ScopedTryLock modLock (mods.getLock());
    if (! modLock.isLocked())
    {
        book->linksWereBusy = true;
        return;
    }

    const juce::ScopedTryLock stateLock (lists.states.getLock());
    const int numStates = stateLock.isLocked() ? lists.states.size() : 0;
    const int n = juce::jlimit (0, AutoMod::ModState::maxOutputSamples, numSamples);

    for (int i = mods.size(); i < maxPublishedSlots; ++i)
        publishAppliedOutput (slotBase + i, nullptr, 0.0f);

    for (int i = 0; i < mods.size(); ++i)
    {
        auto* mod = mods.getObjectPointerUnchecked (i);
        const int type = mod != nullptr ? mod->modType.load() : blankMod;
        if (mod == nullptr || ! mod->enabled.load() || type == blankMod || type == audioRateMod)
        {
            if (i < maxPublishedSlots)
                publishAppliedOutput (slotBase + i, mod, 0.0f);
            continue;
        }

        auto* state = i < numStates ? lists.states.getObjectPointerUnchecked (i) : nullptr;
        if (state != nullptr && state->output.size() < n)
            state->output.resize (n); // within the reserved storage: no allocation

        const ModLinkLock::ScopedTryLockType linkLock (mod->links.getLock());
        if (! linkLock.isLocked())
        {
            book->linksWereBusy = true;
            continue;
        }

        // A modulator without a state here, or with a non-finite output,
        // adds nothing; its targets still count as reached.
        const float last = state != nullptr ? lastOutput (state->output) : 0.0f;
        const bool adds = state != nullptr && std::isfinite (last);
        if (i < maxPublishedSlots)
            publishAppliedOutput (slotBase + i, mod, adds ? last : 0.0f);

        for (auto& link : mod->links)
        {
            if (! AutoMod::isActiveScalar (link.scalar))
                continue;

            auto* param = link.param.get();
            auto* vo = param != nullptr ? param->getValueObject() : nullptr;
            if (vo == nullptr)
                continue;

            const bool masterParameter = param->belongsToMaster.load();
            recordTarget (*vo, masterParameter);

            if (! adds)
                continue;

            if (perSample && masterParameter && state->output.size() >= n)
                addPerSampleOutput (*vo, state->output, n, link.scalar);

            vo->modulationAccumulator += last * link.scalar;
        }
    }
}

void ModulationHost::recordTarget (ParameterValueObject& value, bool masterParameter) noexcept
{
    // The first link to reach a value names the parameter whose offset it shows.
    auto& targets = book->targets;
    if (! targets.contains (&value) && targets.add (&value))
        book->targetOfMasterParameter[(size_t) (targets.size - 1)] = masterParameter;
}

void ModulationHost::runAudioRateModulators (juce::AudioBuffer<float>& work) noexcept
{
    const int n = work.getNumSamples();
    auto& list = audioLists.main.modulators;

    // The audio-side copies of the main list and its states; the
    // message-side lists are never touched here. (The copies are only ever
    // changed on this thread: the look for an audio-rate modulator needs no lock.)
    if (! processor.isMaster() || ! hasAudioRateModulator (list))
        return;

    const juce::ScopedTryLock listLock (list.getLock());
    if (! listLock.isLocked())
        return;

    auto* const* mods = list.begin();
    const int numMods = list.size();

    auto& statesList = audioLists.main.states;
    const juce::ScopedTryLock statesLock (statesList.getLock());
    const int numStates = statesLock.isLocked() ? statesList.size() : 0;
    auto* const* states = statesList.begin();

    const double tempo = processor.tempoBpm();
    const double rate = processor.processingRate();

    // Preparation of the targets, then processing, then application.
    for (int i = 0; i < numMods; ++i)
        if (auto* audio = asAudioRate (mods[i]))
            runAudioRateModulator (*audio, i < numStates ? states[i] : nullptr, work, rate, tempo);

    for (int i = 0; i < numMods; ++i)
    {
        auto* audio = asAudioRate (mods[i]);
        if (audio == nullptr || isSelectedSourceExternal (*audio))
            continue;

        const ModLinkLock::ScopedTryLockType linkLock (audio->links.getLock());
        if (! linkLock.isLocked())
            continue;

        for (auto& link : audio->links)
            if (auto* param = link.param.get())
                if (auto* vo = param->getValueObject())
                    if (vo->audioRate)
                        vo->applyModulation (n);
    }
}

void ModulationHost::runAudioRateModulator (AudioMod& audio, AutoMod::ModState* slotState,
                                            juce::AudioBuffer<float>& work, double rate, double tempo) noexcept
{
    // The per-sample targets are prepared (an external source writes them
    // itself), then the modulator adds its block into them.
    const int n = work.getNumSamples();
    audio.processedThisBlock = false;
    const bool external = isSelectedSourceExternal (audio);

    {
        const ModLinkLock::ScopedTryLockType linkLock (audio.links.getLock());
        if (! linkLock.isLocked())
            return;

        for (auto& link : audio.links)
        {
            auto* param = link.param.get();
            auto* vo = param != nullptr ? param->getValueObject() : nullptr;
            if (vo == nullptr || ! vo->audioRate)
                continue;

            vo->audioModulationWritten = false;
            if (! external)
                vo->prepareModulationBuffer (n);

            if (! book->perSampleThisBlock.contains (vo))
                book->perSampleThisBlock.add (vo);
        }
    }

    if (! audio.enabled.load())
        return;

    if (slotState != nullptr)
        slotState->numSamples = n;

    if (! external)
        audio.processAudio (work, rate, tempo);
}

void ModulationHost::finishAudioRate (int numSamples) noexcept
{
    if (auto& list = audioLists.main.modulators; hasAudioRateModulator (list))
    {
        const juce::ScopedTryLock listLock (list.getLock());
        if (listLock.isLocked())
        {
            for (auto* mod : list)
            {
                auto* audio = asAudioRate (mod);
                if (audio == nullptr || audio->processedThisBlock)
                    continue;

                audio->inputPeak = 0.0f;
                audio->outputMin = 0.0f;
                audio->outputMax = 0.0f;

                const ModLinkLock::ScopedTryLockType linkLock (audio->links.getLock());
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
    auto& last = book->perSampleTargets;
    auto& now = book->perSampleThisBlock;

    for (int i = last.size; --i >= 0;)
    {
        auto* vo = last.items[(size_t) i];
        if (now.contains (vo))
            continue;

        vo->modulationMax.store (0.0f);
        vo->modulationMin.store (0.0f);
        vo->prepareModulationBuffer (numSamples);

        if (queueRelease (vo))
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

void ModulationHost::endBlock() noexcept
{
    if (processor.isMaster())
    {
        applyTargets();

        if (! book->linksWereBusy)
            releaseUnreachedValues();
    }

    book->targets.size = 0;
    book->linksWereBusy = false;
}

void ModulationHost::applyTargets() noexcept
{
    // A value linked from several modulators (or lists) takes the whole sum once.
    auto& modulated = book->modulated;

    for (int t = 0; t < book->targets.size; ++t)
    {
        auto* vo = book->targets.items[(size_t) t];

        auto m = vo->modulationAccumulator;
        vo->modulationAccumulator = 0.0f;
        if (! std::isfinite (m))
            m = 0.0f;

        if (book->targetOfMasterParameter[(size_t) t])
            vo->setModulationOffset (m);

        const int tracked = modulated.indexOf (vo);

        if (m != 0.0f || tracked >= 0)
            vo->setValue (modulatedValue (*vo, m), false);

        if (m != 0.0f && tracked < 0)
        {
            if (modulated.add (vo))
                vo->incReferenceCount();
        }
        else if (m == 0.0f && tracked >= 0)
        {
            vo->setModulationOffset (0.0f);
            if (queueRelease (vo))
                modulated.removeAt (tracked);
        }
    }
}

void ModulationHost::releaseUnreachedValues() noexcept
{
    // A value modulated before but reached by no active link now (modulator
    // disabled or removed, link removed, depth 0) returns to its own value.
    auto& modulated = book->modulated;
    for (int i = modulated.size; --i >= 0;)
    {
        auto* vo = modulated.items[(size_t) i];
        if (book->targets.contains (vo))
            continue;

        vo->modulationAccumulator = 0.0f;
        vo->setModulationOffset (0.0f);
        vo->publishModulationOffset();
        vo->setValue (modulatedValue (*vo, 0.0f), false);

        if (queueRelease (vo))
            modulated.removeAt (i);
    }
}

void ModulationHost::publishMetaModulationOffsets() noexcept
{
    auto& metas = audioLists.meta.modulators;
    const juce::ScopedTryLock listLock (metas.getLock());
    if (! listLock.isLocked())
        return;

    for (auto* mod : metas)
        if (auto* knob = dynamic_cast<MetaMod*> (mod))
            if (auto* vo = knob->meta.getValueObject())
                vo->publishModulationOffset();
}

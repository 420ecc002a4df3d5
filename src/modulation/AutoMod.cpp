/*
 * Implements the base modulator. The constructor sets up the display queue, a zeroed history, the
 * shared data, the three two-state common parameters and a per-modulator colour. The state-list
 * methods keep `currentState` among the registered `ModState`s while any exist, always under the
 * state-list lock. On the audio thread, `pushDisplayValue` try-locks that list, queues one value
 * per block and publishes `displayLevel`; on the message thread, `getHistory` drains the queue
 * into a 70-value circular history. Names and icons are chosen by switching on `modType`.
 */
#include "modulation/AutoMod.h"

#include "modulation/ModulationFunctions.h"
#include "modulation/ModulatorEditorFactory.h"
#include "services/MySharedData.h"
#include "shared/FrameworkLook.h"

namespace
{
/** Counts modulators made in this process; never reset, so successive
    modulators get hues 0.1 apart. */
std::atomic<int> modulatorCounter { 0 };

/** The base of every modulator colour: the look-and-feel's highlight, or a
    sky blue when the framework's look-and-feel is not installed. */
juce::Colour getHighlightColour()
{
    // The colour id is checked before it is read, so without the framework's look-and-feel the
    // fixed fallback is used rather than an unset colour.
    auto& laf = juce::LookAndFeel::getDefaultLookAndFeel();
    if (laf.isColourSpecified (FrameworkColourIds::highlightColourId))
        return laf.findColour (FrameworkColourIds::highlightColourId);
    return juce::Colour (0xff4a90c8);
}

// The off icon of "Range" in a 16x20 box: a vertical axis at x=0, a baseline along the bottom
// (y=20) and a plus sign centred at (10,8).
juce::Path makeRangeIcon()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (0.0f, 20.0f);
    p.lineTo (16.0f, 20.0f);
    p.startNewSubPath (6.0f, 8.0f);
    p.lineTo (14.0f, 8.0f);
    p.startNewSubPath (10.0f, 4.0f);
    p.lineTo (10.0f, 12.0f);
    return p;
}

// The on (bipolar) icon: the same axis, but with the baseline across the middle (y=10), a plus
// sign above it at (10,3) and a minus stroke below it at y=16.
juce::Path makeRangeOnIcon()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (0.0f, 20.0f);
    p.startNewSubPath (0.0f, 10.0f);
    p.lineTo (16.0f, 10.0f);
    p.startNewSubPath (7.0f, 3.0f);
    p.lineTo (13.0f, 3.0f);
    p.startNewSubPath (10.0f, 0.0f);
    p.lineTo (10.0f, 6.0f);
    p.startNewSubPath (6.0f, 16.0f);
    p.lineTo (14.0f, 16.0f);
    return p;
}
} // namespace

//==============================================================================
AutoMod::ModState::ModState()
{
    // Reserving up front lets the audio thread fill up to `maxOutputSamples` values without
    // allocating.
    output.ensureStorageAllocated (maxOutputSamples);
}

AutoMod::ModState::~ModState() = default;

//==============================================================================
AutoMod::AutoMod()
{
    // 1. Display queue and history.
    displayQueue = new LockFreeQueue();
    displayQueue->setSize (displayQueueSize);
    // With 70 zeros in place, `getHistory` can return a full, flat history before any block has
    // been processed.
    history.insertMultiple (0, 0.0f, historyLength);

    // 2. Shared data (sample rate, play head).
    sharedData = getSharedData();

    // 3. The common parameters are two-state 0..1 parameters.
    for (auto* p : { &sync, &range, &loopMode })
        markIntegerOnly (*p);

    // 4. Sync: gold, off.
    if (auto* vo = sync.getValueObject())
    {
        vo->setIcon (FrameworkLook::getIconPath (FrameworkIcons::metronome));
        vo->setOnIcon (FrameworkLook::getIconPath (FrameworkIcons::metronome));
        vo->setColour (juce::Colour (0xffffd700), false);
    }
    sync.setValueInternal (0.0f, false, 0.0);

    // 5. Range: white, on (bipolar).
    if (auto* vo = range.getValueObject())
    {
        vo->setIcon (makeRangeIcon());
        vo->setOnIcon (makeRangeOnIcon());
        vo->setColour (juce::Colours::white, true);
    }
    // The default and the current value are both 1, so the parameter starts out bipolar and also
    // returns to bipolar when reset.
    range.setDefaultValue (1.0f, true);
    range.setValueInternal (1.0f, false, 0.0);

    // 6. Loop Mode: on.
    loopMode.setDefaultValue (1.0f, true);
    loopMode.setValueInternal (1.0f, false, 0.0);

    // 7. Colour.
    const auto counter = (float) (modulatorCounter.fetch_add (1) + 1);
    // Each modulator rotates the highlight hue by a tenth per creation: the first one made gets a
    // rotation of 0.1, the second 0.2, and so on.
    colour = getHighlightColour().withSaturation (0.9f)
                                 .withAlpha (1.0f)
                                 .withBrightness (0.9f)
                                 .withRotatedHue (counter * 0.1f);

    // 8.
    modType = blankMod;
}

AutoMod::~AutoMod()
{
    // Weak references are invalidated before the links are cleared, so a weak reference to this
    // modulator reads null from this point on.
    masterReference.clear();
    links.clear();
}

//==============================================================================
void AutoMod::trigger (ModState::Ptr state, bool hard)
{
    // Only a registered state is swapped in, so the list still holds the previous state.
    // `retrigger` runs even when `state` is null.
    if (state != nullptr)
    {
        const juce::ScopedLock sl (modStates.getLock());
        if (state != currentState && modStates.contains (state.get()))
            currentState = state;
    }

    retrigger (hard);
}

void AutoMod::retrigger (bool)
{
}

void AutoMod::process (ModState::Ptr)
{
}

void AutoMod::loadState (juce::ValueTree)
{
    // A blocking hold moves the lock's version when it ends, so readers holding a copy of the
    // links know to refresh it. The shrink allocates, which confines this call to the message
    // thread.
    const ModLinkLock::ScopedLockType sl (links.getLock());
    links.clear();
    links.minimiseStorageOverheads();
}

void AutoMod::saveState (juce::ValueTree)
{
}

juce::Component* AutoMod::createEditor()
{
    return ModulatorEditorFactory::createModulatorEditor (*this);
}

//==============================================================================
juce::String AutoMod::getDisplayName() const
{
    switch (modType.load())
    {
        case blankMod:       return "MOD";
        case lfoMod:         return "LFO";
        case envFollowerMod: return "ENV";
        case adsrMod:        return "ADSR";
        case sequencerMod:   return "SEQ";
        case metaMod:        return "META";
        case curveMod:       return "CURVE";
        case midiMod:        return "MIDI";
        case audioRateMod:   return "AUDIO";
        default:             return "MOD";
    }
}

juce::Path AutoMod::getIcon() const
{
    switch (modType.load())
    {
        case blankMod:       return FrameworkLook::getIconPath (FrameworkIcons::plus);
        case lfoMod:         return FrameworkLook::getIconPath (FrameworkIcons::sine);
        case envFollowerMod: return FrameworkLook::getIconPath (FrameworkIcons::jagged);
        case adsrMod:        return FrameworkLook::getIconPath (FrameworkIcons::adsr);
        case sequencerMod:   return FrameworkLook::getIconPath (FrameworkIcons::bars);
        case metaMod:        return FrameworkLook::getIconPath (FrameworkIcons::powerOn);
        case curveMod:       return FrameworkLook::getIconPath (FrameworkIcons::jagged);
        case midiMod:        return FrameworkLook::getIconPath (FrameworkIcons::power);
        case audioRateMod:   return FrameworkLook::getIconPath (FrameworkIcons::loudspeaker);
        default:             return {};
    }
}

void AutoMod::setModType (int newType)
{
    // `exchange` returns the old value, so storing the same type again sends no message.
    if (modType.exchange (newType) != newType)
        sendChangeMessage();
}

//==============================================================================
void AutoMod::addModState (ModState::Ptr state)
{
    if (state == nullptr)
        return;

    const juce::ScopedLock sl (modStates.getLock());
    // A duplicate registration is ignored; the list holds each state once.
    modStates.addIfNotAlreadyThere (state);

    // The current state is kept among the registered ones whenever there are
    // any, so the audio thread never drops the last reference to a state.
    if (currentState == nullptr || ! modStates.contains (currentState.get()))
        currentState = state;
}

void AutoMod::removeModState (ModState::Ptr state)
{
    const juce::ScopedLock sl (modStates.getLock());
    // If the list empties, `currentState` keeps the removed state and its reference. Example: with
    // {A,B} and A current, removing A makes B current; with {A}, A stays current.
    modStates.removeObject (state.get());

    if (state == currentState && ! modStates.isEmpty())
        currentState = modStates.getFirst();
}

void AutoMod::adoptAsCurrent (const ModState::Ptr& state)
{
    const juce::ScopedLock sl (modStates.getLock());
    // While no state is registered any state, null included, can be adopted; after that, only a
    // registered one can.
    if (modStates.isEmpty() || modStates.contains (state.get()))
        currentState = state;
}

AutoMod::ModState::Ptr AutoMod::getCurrentState() const
{
    const juce::ScopedLock sl (modStates.getLock());
    return currentState;
}

bool AutoMod::pushDisplayValue (ModState::Ptr state) noexcept
{
    if (state == nullptr)
        return false;

    // The audio thread never waits. A busy lock or an empty list drops this block's value before
    // anything is queued.
    const juce::ScopedTryLock sl (modStates.getLock());
    if (! sl.isLocked() || modStates.isEmpty())
        return false;

    // Only a registered state becomes current: the list keeps the previous
    // current state alive, so this assignment never deletes on the audio thread.
    if (state != currentState && modStates.contains (state.get()))
        currentState = state;

    // A full queue drops the value; the result of `write` is not checked.
    const float value = lastOutput (state->output);
    if (displayQueue != nullptr)
        displayQueue->write (&value, 1);

    // Several instances may share this modulator: the editor follows the current one.
    if (state != currentState)
        return false;

    // Relaxed order is enough because only this single value is published.
    displayLevel.store (value, std::memory_order_relaxed);
    return true;
}

juce::Array<float> AutoMod::getHistory()
{
    // Restores the fixed length that the index arithmetic below relies on.
    if (history.size() != historyLength)
        history.resize (historyLength);

    if (displayQueue != nullptr && displayQueue->fifo != nullptr)
    {
        int waiting = displayQueue->fifo->getNumReady();

        // One or two waiting values stay queued until a later call finds more than two.
        if (waiting > 2)
        {
            if (waiting > historyLength)
            {
                // Discards the oldest values beyond 70 so the stack buffer is big enough: with 100
                // waiting, 30 are skipped and 70 are read.
                displayQueue->fifo->finishedRead (waiting - historyLength);
                waiting = historyLength;
            }

            float values[historyLength];
            const int got = displayQueue->read (values, waiting);

            for (int i = 0; i < got; ++i)
            {
                history.set (historyWritePos, values[i]);
                historyWritePos = (historyWritePos + 1) % historyLength;
            }
        }
    }

    juce::Array<float> result;
    result.ensureStorageAllocated (historyLength);
    // Starting at the write position yields oldest first: with the position at 5, indices 5..69
    // come first, then 0..4.
    for (int i = 0; i < historyLength; ++i)
        result.add (history.getUnchecked ((historyWritePos + i) % historyLength));
    return result;
}

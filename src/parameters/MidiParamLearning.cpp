// MidiParam: MIDI learn and key mapping.
#include "parameters/MidiParam.h"

#include "parameters/MessageThread.h"
#include "shared/Notices.h"

// Returns the master instance when one is linked, otherwise this object, so that mapping queries
// go to whichever instance owns the MIDI map.
MidiLearner* MidiParam::learnerTarget() noexcept
{
    if (auto* master = masterParam.get())
        return master;
    return this;
}

void MidiParam::handleMidiValue (float v, double time)
{
    const int mode = keyMode.load();

    // In any key mode other than ValueMode, every positive value becomes fully on; for example, a
    // controller at 0.3 is treated as 1.
    if (mode != ValueMode && v > 0.0f)
        v = 1.0f;

    if (mode == MomentaryMode && v == 0.0f)
    {
        // A release is ignored while another trigger still holds the parameter.
        if (learnerTarget()->anyEntryLastReceived (1.0f))
            return;
    }

    if (mode == ToggleMode)
    {
        if (v == 0.0f)
            return;
        // Only presses change a toggle. The new value flips around 0.5, so a real value of 0.7
        // becomes 0 and a value of 0.2 becomes 1.
        v = getRealValue() >= 0.5f ? 0.0f : 1.0f;
    }

    // If a gesture is already open, this change joins it and no second begin/end pair is sent.
    const bool ownGesture = ! isChanging();
    if (ownGesture)
        beginGesture();

    setValueInternal (v, true, time);

    if (ownGesture)
        endGesture();

    // Off the message thread the host is told later, inside a gesture of its own.
    if (ownGesture && ! isOnMessageThread())
        triggerGesture.store (true, std::memory_order_release);
}

int MidiParam::getMidiValue()
{
    // Truncates the normalised value to the 0..127 MIDI scale; for example, 0.5 gives 63.
    return (int) (getValue() * 127.0f);
}

bool MidiParam::handleKey (const juce::KeyPress& key, bool isKeyDown)
{
    // While key learning is on, the next key-down becomes the mapping and is consumed, whatever
    // key it is.
    if (isKeyLearning() && isKeyDown)
    {
        setMappedKey (key);
        showDisplayMessage ("Mapped Key: " + key.getTextDescription());
        return true;
    }

    const auto mapped = getMappedKey();
    if (! mapped.isValid())
        return false;

    if (key != mapped)
    {
        // A mapping stored without modifiers also matches the same key code pressed with
        // modifiers. A mapping that has modifiers needs an exact match.
        const bool sameCodeWithoutModifiers = mapped.getModifiers() == juce::ModifierKeys()
                                              && key.getKeyCode() == mapped.getKeyCode();
        if (! sameCodeWithoutModifiers)
            return false;
    }

    float v = isKeyDown ? 1.0f : 0.0f;
    if (keyMode.load() == ToggleMode)
    {
        // Releasing a toggle key does nothing, but the event is still reported as handled.
        if (! isKeyDown)
            return true;
        v = getRealValue() >= 0.5f ? 0.0f : 1.0f;
    }

    // Key presses always open and close their own gesture, with time 0.
    beginGesture();
    setValueInternal (v, true, 0.0);
    endGesture();
    return true;
}

bool MidiParam::hasMapping()
{
    // The qualified call runs the base implementation on the master. This skips virtual dispatch,
    // which would route the call through the master's own override again.
    if (auto* master = masterParam.get())
        return master->MidiLearner::hasMapping();
    return MidiLearner::hasMapping();
}

bool MidiParam::isKeyLearning()
{
    if (auto* master = masterParam.get())
        return master->MidiLearner::isKeyLearning();
    return MidiLearner::isKeyLearning();
}

void MidiParam::setKeyLearning (bool shouldLearn)
{
    if (auto* master = masterParam.get())
        return master->MidiLearner::setKeyLearning (shouldLearn);
    MidiLearner::setKeyLearning (shouldLearn);
}

juce::KeyPress MidiParam::getMappedKey()
{
    if (auto* master = masterParam.get())
        return master->MidiLearner::getMappedKey();
    return MidiLearner::getMappedKey();
}

void MidiParam::setMappedKey (const juce::KeyPress& key)
{
    if (auto* master = masterParam.get())
        return master->MidiLearner::setMappedKey (key);
    MidiLearner::setMappedKey (key);
}

const juce::OwnedArray<MidiMapEntry>& MidiParam::getMidiMap()
{
    if (auto* master = masterParam.get())
        return master->MidiLearner::getMidiMap();
    return MidiLearner::getMidiMap();
}

void MidiParam::addMapEntry (const MidiMapEntry& entry)
{
    if (auto* master = masterParam.get())
    {
        // Learning ends on this instance, and the new entry is stored in the master's map.
        midiLearning = false;
        return master->MidiLearner::addMapEntry (entry);
    }
    MidiLearner::addMapEntry (entry);
}

void MidiParam::clearMapping()
{
    if (auto* master = masterParam.get())
    {
        midiLearning = false;
        return master->MidiLearner::clearMapping();
    }
    MidiLearner::clearMapping();
}

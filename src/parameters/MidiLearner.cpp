/*
 * Maps learned MIDI notes, controllers, program changes and pitch-wheel moves, plus one keyboard
 * key, to a learner, and mirrors that mapping in a shared settings tree. MidiMapEntry holds one
 * message with its device and value, and compares messages by status and first data byte. On the
 * audio thread, processMidi either hands the first learnable note or controller to LearnHandoff,
 * or drives the first matching entry under a try-lock. LearnHandoff's message-thread timer then
 * calls deliverLearnedMessage to add the entry. midiMap is guarded by mapLock, with numEntries as
 * a lock-free count, and tree writes hold the shared settings lock on the tree that loadMapping
 * binds.
 */
#include "parameters/MidiLearner.h"
#include "services/MySharedData.h"
#include "shared/StoredValues.h"

#include "shared/Notices.h"

#include <cmath>
#include <cstring>

namespace
{
/** Pitch-wheel positions are stored as position / 16129 (127 x 127). */
constexpr float pitchWheelScale = 16129.0f;

bool isNoteStatus (juce::uint8 status) noexcept
{
    // Masks off the channel nibble, so note-offs and note-ons on any channel both count as note
    // messages.
    const auto kind = status & 0xf0;
    return kind == 0x80 || kind == 0x90;
}

bool isControllerStatus (juce::uint8 status) noexcept { return (status & 0xf0) == 0xb0; }
bool isProgramStatus (juce::uint8 status) noexcept { return (status & 0xf0) == 0xc0; }
bool isPitchWheelStatus (juce::uint8 status) noexcept { return (status & 0xf0) == 0xe0; }

juce::String filterIdentifier (const juce::String& text)
{
    // Keeps only ASCII letters, digits and underscore so the result can name a tree child; for
    // example, "Cut-off 2" becomes "Cutoff2".
    return text.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}
} // namespace

//==============================================================================
MidiMapEntry::MidiMapEntry (const juce::MidiMessage& m, const juce::MidiInput* input)
    : MidiMapEntry (m, input != nullptr ? input->getName() : juce::String())
{
    // A controller learned with a value from 0 to 3 stores 0; the delegated constructor has
    // already stored the raw controller value.
    if (m.isController() && m.getControllerValue() <= 3)
        value = 0.0f;
}

MidiMapEntry::MidiMapEntry (const juce::MidiMessage& m, const juce::String& deviceName)
    : device (deviceName), message (m)
{
    // value holds the raw controller value or program number, the note velocity as 0..1, or the
    // pitch position over 16129; for example, wheel position 8192 gives about 0.508.
    if (m.isController())
        value = (float) m.getControllerValue();
    else if (m.isNoteOnOrOff())
        value = m.getFloatVelocity();
    else if (m.isProgramChange())
        value = (float) m.getProgramChangeNumber();
    else if (m.isPitchWheel())
        value = (float) m.getPitchWheelValue() / pitchWheelScale;
}

bool MidiMapEntry::matches (const juce::MidiMessage& m, bool allBytes) const noexcept
{
    return matches (m.getRawData(), m.getRawDataSize(), allBytes);
}

bool MidiMapEntry::matches (const juce::uint8* data, int numBytes, bool allBytes) const noexcept
{
    const auto* own = message.getRawData();
    const auto ownSize = message.getRawDataSize();

    // Messages of different lengths never match, so a 3-byte controller can never match a 2-byte
    // program change.
    if (data == nullptr || numBytes != ownSize || numBytes < 1)
        return false;

    // Note-on and note-off with the same channel and note number match each other, and velocity is
    // ignored.
    if (isNoteStatus (own[0]) && isNoteStatus (data[0]))
        return numBytes >= 2 && (own[0] & 0x0f) == (data[0] & 0x0f) && own[1] == data[1];

    // A pitch wheel is one control per channel; its position is the value.
    if (isPitchWheelStatus (own[0]) && isPitchWheelStatus (data[0]))
        return own[0] == data[0];

    // With allBytes the value byte must also agree; otherwise only status (kind and channel) and
    // first data byte count, so controller 7 on channel 1 matches at any value.
    if (allBytes)
        return std::memcmp (own, data, (size_t) numBytes) == 0;

    return own[0] == data[0] && (numBytes < 2 || own[1] == data[1]);
}

bool MidiMapEntry::isSameAs (const MidiMapEntry& other) const noexcept
{
    const auto* a = message.getRawData();
    const auto* b = other.message.getRawData();
    const auto size = message.getRawDataSize();

    // Used to drop duplicates while loading: an entry is the same when its note and channel agree,
    // or its status and first data byte agree, and this entry's device is empty or equal.
    if (size != other.message.getRawDataSize() || size < 1)
        return false;

    const bool sameNote = isNoteStatus (a[0]) && isNoteStatus (b[0]) && size >= 2
                          && (a[0] & 0x0f) == (b[0] & 0x0f) && a[1] == b[1];
    const bool sameBytes = a[0] == b[0] && (size < 2 || a[1] == b[1]);

    return (sameNote || sameBytes) && (device.isEmpty() || device == other.device);
}

float MidiMapEntry::getTriggerValue (const juce::uint8* data, int numBytes) noexcept
{
    // Turns raw bytes into the value passed to handleMidiValue. Controllers and note-ons give
    // data[2]/127 (64 gives about 0.504), a program change gives its raw number, and anything
    // unrecognised gives 0.
    if (data == nullptr || numBytes < 2)
        return 0.0f;

    const auto status = data[0];
    if (isControllerStatus (status))
        return numBytes >= 3 ? (float) data[2] / 127.0f : 0.0f;
    if ((status & 0xf0) == 0x90)
        return numBytes >= 3 ? (float) data[2] / 127.0f : 0.0f; // velocity 0 is a note-off
    if ((status & 0xf0) == 0x80)
        return 0.0f;
    if (isProgramStatus (status))
        return (float) data[1];
    if (isPitchWheelStatus (status) && numBytes >= 3)
        return (float) (data[1] | (data[2] << 7)) / pitchWheelScale;
    return 0.0f;
}

juce::String MidiMapEntry::getTypeName (const juce::MidiMessage& m)
{
    if (m.isNoteOnOrOff()) return "NoteOn";
    if (m.isController())  return "Control";
    if (m.isProgramChange()) return "Program";
    if (m.isPitchWheel())  return "PitchWheel";
    return {};
}

//==============================================================================
MidiGlowEffect::MidiGlowEffect()
{
    setGlowProperties (radius, colour);
}

void MidiGlowEffect::setGlow (float newRadius, juce::Colour newColour)
{
    radius = newRadius;
    colour = newColour;
    setGlowProperties (newRadius, newColour);
}

void MidiGlowEffect::applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha)
{
    // The kernel is twice the radius in physical pixels and at least 1 wide; for example, radius 3
    // at scale 2 gives 12.
    const auto kernelSize = juce::jmax (1, juce::roundToInt (2.0f * radius * scaleFactor));

    juce::Image blurred (image.getFormat(), image.getWidth(), image.getHeight(), true);
    juce::ImageConvolutionKernel kernel (kernelSize);
    // The blur radius never goes below 0.01. The weights are then multiplied by radius, so they
    // sum to about radius rather than 1.
    kernel.createGaussianBlur (juce::jmax (0.01f, radius));
    kernel.rescaleAllValues (radius);
    kernel.applyToImage (blurred, image, image.getBounds());

    g.setColour (colour.withMultipliedAlpha (alpha));
    // Filling the alpha channel with the current brush tints the blurred shape with colour, giving
    // the halo under the sharp image drawn next.
    g.drawImageAt (blurred, 0, 0, true);

    g.setOpacity (alpha);
    g.drawImageAt (image, 0, 0, false);

    // The overlay tint is capped at alpha 0.2, and a fully transparent colour skips it.
    const auto fillAlpha = juce::jmin (colour.getFloatAlpha(), 0.2f);
    if (fillAlpha > 0.0f)
    {
        g.setColour (colour.withAlpha (fillAlpha));
        g.fillRect (image.getBounds());
    }
}

//==============================================================================
/** Carries one learned message from the audio thread to the message thread
    without locks or allocation; a timer on the message thread picks it up. */
struct MidiLearner::LearnHandoff : private juce::Timer
{
    explicit LearnHandoff (MidiLearner& o) : owner (o) {}
    ~LearnHandoff() override { stopTimer(); }

    // post moves Empty to Writing to Ready on the audio thread, and take moves Ready back to Empty
    // on the message thread; while the state is Writing, take never sees half-copied bytes.
    enum State { Empty, Writing, Ready };

    /** Audio thread. */
    bool post (const juce::uint8* data, int size, const juce::String& deviceName) noexcept
    {
        int expected = Empty;
        // Fails instead of waiting when a message is already pending or being written.
        if (! state.compare_exchange_strong (expected, Writing))
            return false;

        // At most 4 bytes are kept, which covers note, controller, program and pitch messages. The
        // device name is cut to fit 256 bytes, including the terminator.
        numBytes = juce::jmin (size, (int) sizeof (bytes));
        std::memcpy (bytes, data, (size_t) numBytes);
        deviceName.copyToUTF8 (device, sizeof (device));
        // This release pairs with take's acquire, so the bytes, numBytes and device are visible
        // once Ready is seen.
        state.store (Ready, std::memory_order_release);
        return true;
    }

    /** Message thread. */
    bool take (juce::MidiMessage& message, juce::String& deviceName)
    {
        if (state.load (std::memory_order_acquire) != Ready)
            return false;

        message = juce::MidiMessage (bytes, numBytes);
        // The juce::String is built here on the message thread; post only copies into a plain char
        // array.
        deviceName = juce::String::fromUTF8 (device);
        // Returning to Empty lets the next post succeed.
        state.store (Empty, std::memory_order_release);
        return true;
    }

    void start() { startTimer (20); }

    void timerCallback() override
    {
        owner.deliverLearnedMessage();
        // The timer stops once learning has ended and nothing is pending; startMidiLearn restarts
        // it.
        if (! owner.isMidiLearning() && state.load() == Empty)
            stopTimer();
    }

    MidiLearner& owner;
    std::atomic<int> state { Empty };
    juce::uint8 bytes[4] = {};
    int numBytes = 0;
    char device[256] = {};
};

//==============================================================================
MidiLearner::MidiLearner()
    : handoff (std::make_unique<LearnHandoff> (*this))
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        Notices::startDelivery();
}

MidiLearner::~MidiLearner()
{
    // The handoff is destroyed first so its timer stops before calling back into a learner being
    // torn down. Clearing masterReference makes the weak references held by pending menu callbacks
    // return null.
    handoff.reset();
    masterReference.clear();
}

bool MidiLearner::hasMapping()
{
    // numEntries is atomic, so the count is read here without taking mapLock.
    return numEntries.load() > 0 || mappedKey.isValid();
}

bool MidiLearner::isKeyLearning()
{
    return keyLearning;
}

void MidiLearner::setKeyLearning (bool shouldLearn)
{
    keyLearning = shouldLearn;
    sendChangeMessage();
}

juce::KeyPress MidiLearner::getMappedKey()
{
    return mappedKey;
}

void MidiLearner::setMappedKey (const juce::KeyPress& key)
{
    mappedKey = key;
    keyLearning = false;
    {
        const juce::ScopedLock sl (MySharedData::getSettingsLock());
        // Stores the key's text description, which loadMapping turns back into a key with
        // KeyPress::createFromDescription.
        getLearnerChild().setProperty ("mappedKey", key.getTextDescription(), nullptr);
    }
    sendChangeMessage();
}

const juce::OwnedArray<MidiMapEntry>& MidiLearner::getMidiMap()
{
    return midiMap;
}

void MidiLearner::addMapEntry (const MidiMapEntry& entry)
{
    {
        const juce::ScopedLock sl (mapLock);
        midiMap.add (new MidiMapEntry (entry));
        // numEntries mirrors midiMap.size() so processMidi can skip an empty map without the lock.
        numEntries.store (midiMap.size());
    }

    midiLearning = false;
    devices.addIfNotAlreadyThere (entry.device);

    const auto& m = entry.message;
    const auto* raw = m.getRawData();
    const bool isController = m.isController();

    juce::ValueTree mapEntry ("mapEntry");
    mapEntry.setProperty ("device", entry.device, nullptr);
    mapEntry.setProperty ("type", MidiMapEntry::getTypeName (m), nullptr);
    mapEntry.setProperty ("channel", m.getChannel(), nullptr);
    // number stores the first data byte: the note, controller or program number, or the pitch
    // wheel's low byte.
    mapEntry.setProperty ("number", m.getRawDataSize() > 1 ? (int) raw[1] : 0, nullptr);
    mapEntry.setProperty ("midiValueNormalized", entry.value, nullptr);
    mapEntry.setProperty ("deviceMode", entry.deviceMode, nullptr);
    mapEntry.setProperty ("fine", entry.fine, nullptr);
    if (isController)
    {
        mapEntry.setProperty ("controllerNumber", m.getControllerNumber(), nullptr);
        mapEntry.setProperty ("controllerValue", m.getControllerValue(), nullptr);
    }

    {
        // The bound tree is the product's settings tree, shared by every instance.
        const juce::ScopedLock sl (MySharedData::getSettingsLock());
        // New entries are inserted first in the tree's midiMap child, so the tree lists the newest
        // first while midiMap appends at its end.
        getLearnerChild().getOrCreateChildWithName ("midiMap", nullptr).addChild (mapEntry, 0, nullptr);
    }
    sendChangeMessage();
}

void MidiLearner::handleMidiValue (float, double) {}

int MidiLearner::getMidiValue()
{
    return 0;
}

void MidiLearner::clearMapping()
{
    {
        const juce::ScopedLock sl (mapLock);
        midiMap.clear();
        numEntries.store (0);
    }

    devices.clear();
    midiLearning = false;
    keyLearning = false;

    mappedKey = juce::KeyPress();
    {
        const juce::ScopedLock sl (MySharedData::getSettingsLock());
        auto child = getLearnerChild();
        // The midiMap child is kept but emptied, and the key property is removed.
        child.getOrCreateChildWithName ("midiMap", nullptr).removeAllChildren (nullptr);
        child.removeProperty ("mappedKey", nullptr);
    }
    sendChangeMessage();
}

//==============================================================================
juce::String MidiLearner::getDisplayName() const
{
    const juce::SpinLock::ScopedLockType sl (displayNameLock);
    return displayName;
}

void MidiLearner::setName (const juce::String& text)
{
    {
        // The old text is released after the lock, outside any reader's copy.
        juce::String copy (text);
        const juce::SpinLock::ScopedLockType sl (displayNameLock);
        displayName.swapWith (copy);
    }
    // hostName takes a name only while it is empty.
    if (hostName.isEmpty())
        hostName = text;
    // The identifier is derived from the name only while it is still "none"; for example, "Filter
    // Cutoff" gives FilterCutoff.
    if (id == juce::Identifier ("none") && text.isNotEmpty())
        setIdentifierFrom (text);
    sendChangeMessage();
}

void MidiLearner::setIdentifierFrom (const juce::String& text)
{
    const auto filtered = filterIdentifier (text);
    // A name with no allowed characters leaves id as a null Identifier, which getTreeName turns
    // into "invalid" and loadMapping refuses.
    id = filtered.isNotEmpty() ? juce::Identifier (filtered) : juce::Identifier();
}

juce::Identifier MidiLearner::getTreeName() const
{
    return id.isValid() && id.toString().isNotEmpty() ? id : juce::Identifier ("invalid");
}

void MidiLearner::setInverted (bool shouldBeInverted)
{
    inverted = shouldBeInverted;
}

juce::ValueTree MidiLearner::getLearnerChild()
{
    // Creates the child on first use in the tree that loadMapping bound.
    return settings.getOrCreateChildWithName (getTreeName(), nullptr);
}

void MidiLearner::startMidiLearn()
{
    midiLearning = true;
    showDisplayMessage (" Waiting for Midi ");
    // Polling for a learned message starts only when this is called on the message thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
        handoff->start();
    sendChangeMessage();
}

void MidiLearner::setFine (const juce::MidiMessage& m, bool isFine)
{
    // Every map entry with the same controller or note number is flagged, on any channel or
    // device. In the tree, only the first matching child is updated.
    const bool controller = m.isController();
    const bool note = m.isNoteOnOrOff();
    if (! controller && ! note)
        return;

    const int number = controller ? m.getControllerNumber() : m.getNoteNumber();

    {
        const juce::ScopedLock sl (mapLock);
        for (auto* entry : midiMap)
        {
            const auto& em = entry->message;
            if ((controller && em.isController() && em.getControllerNumber() == number)
                || (note && em.isNoteOnOrOff() && em.getNoteNumber() == number))
                entry->fine = isFine;
        }
    }

    const juce::Identifier key (controller ? "controllerNumber" : "number");
    const juce::ScopedLock sl (MySharedData::getSettingsLock());
    auto list = getLearnerChild().getOrCreateChildWithName ("midiMap", nullptr);
    for (auto child : list)
    {
        // With -1 as the default, children lacking the key never equal a MIDI number of 0..127 and
        // are passed over.
        if (readStoredInt (child, key, -1) == number)
        {
            child.setProperty ("fine", isFine, nullptr);
            break;
        }
    }
}

void MidiLearner::loadMapping (juce::ValueTree settingsTree)
{
    // Without a usable id or tree there is no child to read, so the map and the bound tree stay as
    // they were.
    if (! id.isValid() || id.toString().isEmpty() || ! settingsTree.isValid())
        return;

    const juce::ScopedLock settingsLock (MySharedData::getSettingsLock());
    settings = settingsTree;
    auto child = settingsTree.getOrCreateChildWithName (id, nullptr);

    const auto keyText = child.getProperty ("mappedKey", juce::String()).toString();
    mappedKey = keyText.isNotEmpty() ? juce::KeyPress::createFromDescription (keyText) : juce::KeyPress();

    juce::OwnedArray<MidiMapEntry> loaded;
    juce::StringArray loadedDevices;

    for (auto item : child.getOrCreateChildWithName ("midiMap", nullptr))
    {
        auto entry = std::make_unique<MidiMapEntry>();
        entry->device = item.getProperty ("device", juce::String()).toString();
        const auto type = item.getProperty ("type", juce::String()).toString();
        // Channel, number and controller value are read with bounds 1..16 and 0..127, so the
        // rebuilt messages stay within MIDI ranges.
        const auto channel = readStoredIntClamped (item, "channel", 1, 1, 16);
        const auto number = readStoredIntClamped (item, "number", 0, 0, 127);
        const auto controllerValue = readStoredIntClamped (item, "controllerValue", 0, 0, 127);
        entry->value = (float) readStoredNumber (item, "midiValueNormalized", 0.0);
        entry->deviceMode = readStoredInt (item, "deviceMode", 0);

        if (type == "NoteOn")
            entry->message = juce::MidiMessage::noteOn (channel, number, juce::jlimit (0.0f, 1.0f, entry->value));
        else if (type == "Control")
            entry->message = juce::MidiMessage::controllerEvent (channel, number, controllerValue);
        else if (type == "Program")
            entry->message = juce::MidiMessage::programChange (channel, number);
        else if (type == "PitchWheel")
            entry->message = juce::MidiMessage::pitchWheel (channel, juce::jlimit (0, 16383, juce::roundToInt (entry->value * pitchWheelScale)));
        else
            continue; // an unknown kind of trigger can never match: ignore it

        // Only the first of several equal entries is kept; because addMapEntry inserts at the
        // front, that is the most recently added copy.
        bool duplicate = false;
        for (auto* existing : loaded)
            if (existing->isSameAs (*entry))
                duplicate = true;
        if (duplicate)
            continue;

        entry->fine = (bool) item.getProperty ("fine", false);
        loadedDevices.addIfNotAlreadyThere (entry->device);
        loaded.add (entry.release());
    }

    {
        const juce::ScopedLock sl (mapLock);
        // Entries are built outside mapLock and swapped in whole, so the audio thread sees either
        // the old map or the new one. The old entries are deleted with loaded after mapLock is
        // released.
        midiMap.swapWith (loaded);
        numEntries.store (midiMap.size());
    }
    devices = loadedDevices;
}

//==============================================================================
bool MidiLearner::processMidi (const juce::MidiBuffer& events, const juce::MidiBuffer&,
                               const juce::String& deviceName, float currentValue)
{
    // lastValue is updated every block, even when nothing else happens, so the fine path starts
    // from the current value.
    lastValue.store (currentValue, std::memory_order_relaxed);

    if ((! midiLearning.load() && numEntries.load() == 0) || events.isEmpty())
        return false;

    bool drove = false;

    for (const auto metadata : events)
    {
        const auto* data = metadata.data;
        const auto size = metadata.numBytes;
        // One-byte messages such as clock or active sensing are skipped.
        if (data == nullptr || size < 2)
            continue;

        const auto status = data[0];
        // Only notes and controllers can be learned; program changes and pitch-wheel moves can
        // only drive entries loaded from the tree.
        const bool learnable = isNoteStatus (status) || isControllerStatus (status);

        if (midiLearning.load())
        {
            if (! learnable)
                continue;

            // The entry is added on the message thread: it writes the
            // settings tree and shows a notice, neither of which may happen here.
            midiLearning = false;
            handoff->post (data, size, deviceName);
            continue;
        }

        if (! learnable && ! isProgramStatus (status) && ! isPitchWheelStatus (status))
            continue;

        // Each event drives at most one entry, and drove reports whether any event in the block
        // did.
        const bool handled = driveMappedEntry (data, size, deviceName, (double) metadata.samplePosition);
        drove = drove || handled;
    }

    return drove;
}

bool MidiLearner::driveMappedEntry (const juce::uint8* data, int size, const juce::String& deviceName, double time)
{
    // A try-lock, so the audio thread never waits on loadMapping or addMapEntry; while the map is
    // busy the event counts as unhandled.
    const juce::ScopedTryLock tl (mapLock);
    if (! tl.isLocked())
        return false;

    const auto v = MidiMapEntry::getTriggerValue (data, size);
    // An empty deviceName accepts entries from any device, and matching ignores the value byte.
    auto qualifies = [&] (const MidiMapEntry& e)
    { return (deviceName.isEmpty() || deviceName == e.device) && e.matches (data, size, false); };

    bool handled = false;
    // Coarse entries are tried first, in map order, and the first match wins; fine entries are
    // used only when none matched.
    for (auto* entry : midiMap)
    {
        if (entry->fine || ! qualifies (*entry))
            continue;

        entry->lastValue = v;
        handleMidiValue (v, time);
        lastValue.store (v, std::memory_order_relaxed);
        handled = true;
        break;
    }

    if (! handled)
    {
        for (auto* entry : midiMap)
        {
            if (! qualifies (*entry))
                continue;

            // A fine controller sets the position inside the current 1/127 step.
            entry->lastValue = v;
            const auto h = lastValue.load (std::memory_order_relaxed);
            const auto step = 1.0f / 127.0f;
            // Keeps the whole 1/127 steps of the last value and adds v/127 inside the step. For
            // example, last value 0.5 with v 1.0 gives 0.49606 + 0.00787 = 0.50394.
            handleMidiValue (h - std::fmod (h, step) + v / 127.0f, time);
            handled = true;
            break;
        }
    }

    return handled;
}

bool MidiLearner::anyEntryLastReceived (float v) noexcept
{
    // Compares exactly against each entry's last received value, and returns false instead of
    // waiting when the map is busy.
    const juce::ScopedTryLock tl (mapLock);
    if (tl.isLocked())
        for (auto* entry : midiMap)
            if (entry->lastValue == v)
                return true;
    return false;
}

void MidiLearner::deliverLearnedMessage()
{
    juce::MidiMessage message;
    juce::String deviceName;
    if (! handoff->take (message, deviceName))
        return;

    // Uses the device-name constructor, so the rule that zeroes controller values from 0 to 3 does
    // not apply to learned entries.
    addMapEntry (MidiMapEntry (message, deviceName));
    showDisplayMessage ("Mapped " + deviceName + message.getDescription());
}

//==============================================================================
juce::PopupMenu MidiLearner::getLearnMenu()
{
    // The three fixed actions use their own ids, the disabled key line uses MappedKeyId, and each
    // mapped message gets i + 3, listed from the end of midiMap backwards.
    juce::PopupMenu menu;
    menu.addItem (AddMidiTriggerId, "Add Midi Trigger");
    menu.addItem (AddKeyTriggerId, "Add Keyboard Trigger");
    menu.addItem (ClearTriggersId, "Clear Triggers");

    const auto key = getMappedKey();
    if (key.isValid())
    {
        menu.addSectionHeader ("Keyboard Shortcut:");
        juce::PopupMenu::Item item ("Key: " + key.getTextDescription());
        item.itemID = MappedKeyId;
        item.isEnabled = false;
        item.colour = juce::Colour (0xff00ffff);
        menu.addItem (item);
    }

    const auto& entries = getMidiMap();
    if (! entries.isEmpty())
    {
        menu.addSectionHeader ("Mapped MIDI:");
        for (int i = entries.size(); --i >= 0;)
        {
            juce::PopupMenu::Item item (entries[i]->message.getDescription());
            item.itemID = i + 3;
            item.colour = juce::Colour (0xff008000);
            menu.addItem (item);
        }
    }

    return menu;
}

bool MidiLearner::showLearnMenu (juce::Component* target)
{
    // Only a right-button press opens the menu; returning false leaves the click to the caller.
    if (target == nullptr || ! juce::ModifierKeys::getCurrentModifiers().isRightButtonDown())
        return false;

    // The menu is asynchronous, so the callback holds a weak reference and does nothing if the
    // learner is gone by then.
    juce::WeakReference<MidiLearner> weakThis (this);
    getLearnMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                                  [weakThis] (int result)
                                  {
                                      if (auto* learner = weakThis.get())
                                          learner->handleLearnMenuResult (result);
                                  });
    return true;
}

void MidiLearner::handleLearnMenuResult (int result)
{
    // The mapped-key id and the per-entry ids reach default and do nothing.
    switch (result)
    {
        case AddMidiTriggerId:
            startMidiLearn();
            break;
        case ClearTriggersId:
            clearMapping();
            break;
        case AddKeyTriggerId:
            setKeyLearning (true);
            showDisplayMessage ("Press any key to map it to this parameter");
            break;
        default:
            break;
    }
}

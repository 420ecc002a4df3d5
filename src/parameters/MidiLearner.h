#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

//==============================================================================
/**
    One learned trigger: a MIDI message and the device it came from.

    `value` holds the controller value as a number 0..127, the note velocity
    0..1, the program number or the pitch-wheel position / 16129.
*/
class MidiMapEntry
{
public:
    MidiMapEntry() = default;

    /** From a message and the input it came from (null: any device).
        Controller values of 3 or less are stored as 0. */
    explicit MidiMapEntry (const juce::MidiMessage& message, const juce::MidiInput* device = nullptr);

    /** From a message and a device name (empty: any device). */
    MidiMapEntry (const juce::MidiMessage& message, const juce::String& deviceName);

    /** True when m is the same trigger: note-on/off with equal channel and
        note, else equal first two bytes (or all bytes when asked). */
    bool matches (const juce::MidiMessage& m, bool allBytes = false) const noexcept;

    /** Same test on raw bytes; audio thread, no allocation. */
    bool matches (const juce::uint8* data, int numBytes, bool allBytes) const noexcept;

    /** True when both entries name the same trigger and this one's device is
        empty or equal to the other's. */
    bool isSameAs (const MidiMapEntry& other) const noexcept;

    /** The value a message carries as a trigger: controller / 127, note-on
        velocity 0..1 (note-off 0), program number, pitch wheel / 16129. */
    static float getTriggerValue (const juce::uint8* data, int numBytes) noexcept;

    /** Text written as "type" for a message ("NoteOn", "Control", "Program",
        "PitchWheel" or empty). */
    static juce::String getTypeName (const juce::MidiMessage& m);

    juce::String device;
    juce::MidiMessage message;
    int deviceMode = 0;
    float value = 0.0f;
    float lastValue = -1.0f;
    bool fine = false;

    JUCE_LEAK_DETECTOR (MidiMapEntry)
};

//==============================================================================
/** The highlight drawn around a control that has or is learning a trigger. */
class MidiGlowEffect : public juce::GlowEffect
{
public:
    MidiGlowEffect();

    void setGlow (float newRadius, juce::Colour newColour);
    float getRadius() const noexcept { return radius; }
    juce::Colour getColour() const noexcept { return colour; }

    void applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha) override;

private:
    float radius = 2.0f;
    juce::Colour colour { juce::Colours::transparentBlack };
};

//==============================================================================
/**
    The triggers of one parameter: learned MIDI messages with their source
    devices and one keyboard key, plus the parameter's identifier, names,
    inverted flag and learn state. A change message follows every state change.

    Threads: processMidi runs on the audio thread; it reads the entries under
    a try-lock only and never allocates or blocks. A message learned there is
    handed over lock-free and added (settings tree, notice) on the message
    thread. Everything else runs on the message thread or the load-save thread.
*/
class MidiLearner : public juce::ChangeBroadcaster
{
public:
    MidiLearner();
    virtual ~MidiLearner();

    //==============================================================================
    // Virtual operations (a linked parameter forwards them to its master)

    /** At least one entry or a mapped key. */
    virtual bool hasMapping();
    virtual bool isKeyLearning();
    virtual void setKeyLearning (bool shouldLearn);
    virtual juce::KeyPress getMappedKey();
    /** Stores the key, ends key learning, writes "mappedKey". */
    virtual void setMappedKey (const juce::KeyPress& key);
    /** The entries. Message thread. */
    virtual const juce::OwnedArray<MidiMapEntry>& getMidiMap();
    /** Appends a copy, ends MIDI learning, writes a "mapEntry" first in "midiMap". */
    virtual void addMapEntry (const MidiMapEntry& entry);
    /** Applies a trigger value (0..1) at a time stamp. Empty here. */
    virtual void handleMidiValue (float value, double time);
    /** The value as a 0..127 controller value. 0 here. */
    virtual int getMidiValue();
    /** Deletes all entries, ends both learn modes, clears the key. */
    virtual void clearMapping();

    //==============================================================================
    /** Display name := text; host name only while empty; the identifier is
        taken from the text while it is still "none". */
    void setName (const juce::String& text);
    /** A copy: a state load may rename the parameter on the load-save thread
        while the editor or a host reads the name. */
    juce::String getDisplayName() const;
    const juce::String& getHostName() const noexcept { return hostName; }

    void setInverted (bool shouldBeInverted);
    bool isInverted() const noexcept { return inverted.load (std::memory_order_relaxed); }

    const juce::Identifier& getIdentifier() const noexcept { return id; }
    /** The identifier as a child-tree name ("invalid" when empty). */
    juce::Identifier getTreeName() const;

    bool isMidiLearning() const noexcept { return midiLearning.load(); }
    /** Waits for the next note or controller message. Message thread. */
    void startMidiLearn();

    /** Sets "fine" on every entry for the same controller or note number. */
    void setFine (const juce::MidiMessage& message, bool isFine);

    /** Binds a settings tree and reads the triggers from it. */
    void loadMapping (juce::ValueTree settingsTree);

    /** Runs a block of MIDI through the triggers. Audio thread: no allocation,
        no blocking lock. `currentValue` is the parameter's normalised value.
        Returns true when an event drove the parameter. */
    bool processMidi (const juce::MidiBuffer& events, const juce::MidiBuffer& unused,
                      const juce::String& deviceName, float currentValue);

    /** Adds a learned message handed over by the audio thread, if any.
        Message thread; also run by an internal timer while learning. */
    void deliverLearnedMessage();

    juce::PopupMenu getLearnMenu();
    /** Shows the learn menu at the component while the right button is down. */
    bool showLearnMenu (juce::Component* target);
    void handleLearnMenuResult (int result);

    /** True when an entry's latest trigger value equals v. Audio thread safe
        (try-lock; false while the entries are being changed). */
    bool anyEntryLastReceived (float v) noexcept;

    float getLastValue() const noexcept { return lastValue.load (std::memory_order_relaxed); }
    const juce::StringArray& getDevices() const noexcept { return devices; }
    juce::ValueTree getSettings() const { return settings; }
    MidiGlowEffect& getGlowEffect() noexcept { return glowEffect; }

    /** Menu ids of the learn menu. */
    enum LearnMenuIds
    {
        AddMidiTriggerId = 221,
        ClearTriggersId = 222,
        AddKeyTriggerId = 223,
        MappedKeyId = 9999
    };

protected:
    /** Sets the identifier (letters, digits and "_" of the text). */
    void setIdentifierFrom (const juce::String& text);
    /** The learner's own child in the bound tree, created when missing. */
    juce::ValueTree getLearnerChild();
    /** Entries in the local list; no forwarding. */
    bool hasLocalEntries() const noexcept { return numEntries.load() > 0; }

    std::atomic<bool> midiLearning { false };
    bool keyLearning = false;
    juce::KeyPress mappedKey;
    MidiGlowEffect glowEffect;
    juce::OwnedArray<MidiMapEntry> midiMap;
    juce::StringArray devices;
    std::atomic<float> lastValue { -1.0f };
    juce::Identifier id { "none" };
    juce::ValueTree settings { "settings" };
    juce::String displayName, hostName;
    mutable juce::SpinLock displayNameLock;   // guards displayName
    std::atomic<bool> inverted { false };

    /** Guards midiMap: writers lock, the audio thread only tries. */
    juce::CriticalSection mapLock;

private:
    /** Drives the parameter from the first entry that matches the event: a
        coarse one first, else a fine one. Audio thread; false when none
        matched or the map is busy. */
    bool driveMappedEntry (const juce::uint8* data, int size, const juce::String& deviceName, double time);

    struct LearnHandoff;
    std::unique_ptr<LearnHandoff> handoff;
    std::atomic<int> numEntries { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiLearner)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearner)
};

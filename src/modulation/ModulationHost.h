#pragma once

#include "modulation/AutoMod.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

class AudioMod;
class ParameterValueObject;

/**
    Runs a processor's modulators once per block and puts their outputs on
    the linked parameters.

    A block is bracketed explicitly:
    - `beginBlock` (before the product processes): takes over changed
      modulator lists, runs the modulators, walks every link once to add the
      outputs into the targets (control-rate sums, per-sample sums) and runs
      the audio-rate modulators;
    - `finishAudioRate` (after the product): settles the per-sample targets;
    - `endBlock` (master, at the end of the block): gives every target the
      value its summed offset asks for, and returns targets no link reaches
      any more to their own values. It reads what `beginBlock` recorded and
      never walks the links again. Without a `beginBlock` in the same block
      (the product was held) every modulated target returns to its value.

    The processor lends its lists and answers a few questions through
    `Processor`; the host holds no reference to the processor itself.

    Lifetimes: the audio thread never drops the last reference to a
    modulator, a state or a value object. Objects that leave its copies are
    kept alive and handed to the message thread, which releases them
    (`drainReleases`, also on the housekeeping tick).

    Colours: the audio thread only publishes the output each modulator added
    to its links; the message thread tints the linked parameters from it
    (`tintLinkedParameters`).

    Threads: construction, destruction and `drainReleases` on the message
    thread (or the load-save thread for `drainReleases`); the block calls on
    the audio thread, where nothing allocates and only try-locks are taken.
*/
class ModulationHost : private juce::Timer
{
public:
    /** One list of modulators and their per-instance states, index for index. */
    struct ListPair
    {
        AutoMod::ModList& modulators;
        AutoMod::StateList& states;
    };

    /** The three lists in block order: main, meta knobs, MIDI. */
    struct Lists
    {
        ListPair main, meta, midi;
    };

    /** What the host asks of its processor (audio thread; none may allocate or block). */
    struct Processor
    {
        /** Only a master instance runs modulators. */
        std::function<bool()> isMaster;
        /** An instrument (no audio input, or standalone) takes its input level from held notes. */
        std::function<bool()> isInstrument;
        /** The number of notes held now. */
        std::function<int()> heldNotes;
        /** The transport's tempo in BPM; 120 when unknown. */
        std::function<double()> tempoBpm;
        /** The rate of the work buffer in Hz (oversampled when oversampling). */
        std::function<double()> processingRate;
    };

    /** `messageLists` are edited on the message thread under their locks;
        `audioLists` are the audio thread's copies (kept by the processor,
        storage reserved there). Bit 1, 2 or 4 of `changedLists` (main,
        meta, MIDI) asks for that list to be copied again. All of them must
        outlive this object. */
    ModulationHost (Lists messageLists, Lists audioLists, std::atomic<int>& changedLists, Processor processor);
    ~ModulationHost() override;

    //==============================================================================
    // Audio thread

    /** Starts a block of `work` (the processor's work buffer): hands over
        changed lists, runs the modulators (master only), adds their outputs
        to the linked targets and runs the audio-rate modulators. */
    void beginBlock (juce::AudioBuffer<float>& work) noexcept;

    /** After the product has processed `numSamples`: per-sample targets of
        audio-rate modulators that did not run this block are cleared, and
        values that lost their audio-rate modulator since the last block
        lose their per-sample modulation. */
    void finishAudioRate (int numSamples) noexcept;

    /** Ends the block (master): every target recorded by `beginBlock` takes
        its parameter's value plus its summed offset (clamped, quantised
        like a user edit); modulated values no active link reaches return to
        their own values. Does nothing on a non-master instance. */
    void endBlock() noexcept;

    /** Publishes the modulation offset of each meta knob's own value. */
    void publishMetaModulationOffsets() noexcept;

    //==============================================================================
    /** Tints the linked parameters' `modulationColour` from what the audio
        thread published: on a master, each active link of a running
        modulator moves its target towards the modulator's colour by
        |applied output x depth| x 0.4; on every instance, the per-sample
        targets of an audio-rate modulator take its colour. Returns true when
        some modulator tinted (its targets' colours may still move). Called
        from the process's housekeeping tick: 30 times a second while a
        modulator tints, 4 times otherwise, so that a processor without
        running modulators hardly works. Message thread; takes the
        message-side list locks, and a link lock (trying) only after that
        modulator's links were edited. */
    bool tintLinkedParameters();

    //==============================================================================
    /** Releases the objects the audio thread handed back. Message thread or
        load-save thread. */
    void drainReleases();

    /** Most value objects one block can record or hold modulated. */
    static constexpr int maxTrackedValues = 1024;
    /** Room of the hand-back queue (objects). */
    static constexpr int releaseCapacity = 512;
    /** Slots per list whose applied output is published for the colours. */
    static constexpr int maxPublishedSlots = 64;

private:
    static constexpr int tintingInterval = 33, restingInterval = 250;   // ms
    int currentInterval = restingInterval, sinceLastRun = 0;              // ms, message thread

    /** The housekeeping tick: drains and tints every `currentInterval`. */
    void timerCallback() override;

    bool queueRelease (juce::ReferenceCountedObject* object) noexcept;
    int getFreeReleaseSlots() const noexcept;
    void takeOverChangedLists() noexcept;
    void runControlRateModulators (juce::AudioBuffer<float>& work) noexcept;
    void addOutputsToTargets (ListPair lists, int slotBase, int numSamples, bool perSample) noexcept;
    void publishAppliedOutput (int slot, const AutoMod* mod, float output) noexcept;
    float findAppliedOutput (const AutoMod* mod) const noexcept;
    void recordTarget (ParameterValueObject& value, bool masterParameter) noexcept;
    void runMainModulators (juce::AudioBuffer<float>& work) noexcept;
    void runAudioRateModulators (juce::AudioBuffer<float>& work) noexcept;
    void runAudioRateModulator (AudioMod& audio, AutoMod::ModState* slotState, juce::AudioBuffer<float>& work,
                                double rate, double tempo) noexcept;
    void applyTargets() noexcept;
    void releaseUnreachedValues() noexcept;
    const juce::Array<ModLink>* copyOfLinks (AutoMod& mod, int pass);

    Lists messageLists, audioLists;
    std::atomic<int>& changedLists;
    Processor processor;

    juce::AbstractFifo releaseFifo { releaseCapacity };
    std::array<juce::ReferenceCountedObject*, releaseCapacity> releaseSlots {};
    juce::CriticalSection drainLock;

    struct Bookkeeping;
    std::unique_ptr<Bookkeeping> book;

    /** Per slot of the audio copies (main, meta, MIDI in turn): the modulator
        there and the output it last added to its links. The message thread
        only compares the pointer, never follows it. */
    struct AppliedOutput
    {
        std::atomic<const AutoMod*> modulator { nullptr };
        std::atomic<float> output { 0.0f };
    };
    std::array<AppliedOutput, 3 * maxPublishedSlots> appliedOutputs;

    /** Message thread: each tinting modulator's links as of its link lock's
        `version`, and the tinting pass that last used them. */
    struct LinkCopy
    {
        std::uint64_t version = 0;
        int pass = 0;
        juce::Array<ModLink> links;
    };
    std::map<const AutoMod*, LinkCopy> linkCopies;
    int tintPass = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulationHost)
};

#pragma once

#include "eq/CurveRefinement.h"
#include "eq/topologies/FilterTopology.h"
#include "eq/topologies/FilterTopologyFactory.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

/** One band of the ten-band EQ.

    The band owns one filter topology per processed channel (the first two
    channels) and a display topology that only answers magnitude queries for
    the response curve. It smooths its four settings (frequency, resonance,
    drive, order) per sample, pushes them to the channel topologies when they
    have moved far enough to matter (1 Hz, 0.01) and always once more when a
    ramp ends, swaps in topologies of a new type that another thread prepared,
    crossfades from the old type to the new one in 10 ms, and silences and
    resets itself when its output turns non-finite or runs away.

    Threads:
    - prepare: the owner's prepare step, never while a block is processed.
    - process, processMono: the audio thread. They never allocate, free, lock
      or wait. Topologies that a swap or the end of a crossfade retires are
      handed back and deleted later off the audio thread.
    - The four setters, setFilterMode, snapSmoothersToTargets and reset only
      publish values (atomics); the audio thread applies them at the start of
      its next block, so they are safe from any thread.
    - setTopologyIndex, preparePendingTopology and the queries
      (getMagnitudeForFrequency, getParameterInfo...) run on the message thread
      or the state-loading thread; they may allocate and take the band's
      control lock, which the audio thread never touches.
    - The display topology belongs to those non-audio threads alone: it is
      brought to the latest targets and mode when it is queried. It exists
      from construction, set up for `defaultSampleRate` until the first
      prepare, so that the curve shows the targets whether or not audio
      ever runs. */
class CreativeFilter
{
public:
    CreativeFilter();
    ~CreativeFilter();

    //==============================================================================
    /** Prepares the band for spec.sampleRate and spec.maximumBlockSize (the EQ
        passes 2 channels). Ends any running crossfade, re-prepares a pending
        topology set at the new rate, ends every ramp and pushes the settings to
        the channel topologies. Not while a block is processed; allocates. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Processes the first channel of the block and, when there is one, the
        second; further channels are left untouched. A one-channel block goes
        through processMono. Audio thread. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    /** Processes one channel, whichever channel of the buffer it is, with the
        first channel topology. Any block length. Audio thread. */
    void processMono (float* samples, int numSamples) noexcept;

    //==============================================================================
    /** Target of the frequency smoother, Hz, clamped to 20..20000. Non-finite
        values are ignored. Any thread; the ramp starts at the next block. */
    void setFrequency (float hz) noexcept;

    /** Target of the resonance smoother (resonance, Q or boost in dB, as the
        active parameter description says), unclamped; non-finite values are
        ignored. Any thread. */
    void setResonance (float value) noexcept;

    /** Target of the drive smoother (third setting, usually 0..100 %),
        unclamped; non-finite values are ignored. Any thread. */
    void setDrive (float value) noexcept;

    /** Target of the order smoother (the slope, 12..96 dB/oct with the first
        labels), unclamped; non-finite values are ignored. Marks the curve dirty.
        Any thread. */
    void setOrder (float value) noexcept;

    /** Stores the filter mode (1..11, any integer is forwarded). The channel
        topologies receive it at the start of the next block, together with one
        full update of their settings; pending topologies receive it when they
        are swapped in; fading topologies keep theirs. Any thread. */
    void setFilterMode (int mode) noexcept;

    /** Records `index` as pendingTopologyIndex unless it is already pending or
        outside 0..18. Message or state-loading thread. */
    void setTopologyIndex (int index) noexcept;

    /** Builds, prepares and publishes the channel topologies of type `index`
        for the audio thread to swap in at its next block, and replaces the
        display topology at once. Ends every ramp. An index outside 0..18 builds
        the factory's fallback, the clean cascade, and is recorded as 0. A set
        that is still waiting is replaced; a set the audio thread is taking at
        that moment is left to it. Message or state-loading thread; allocates. */
    void preparePendingTopology (int index);

    /** Ends every ramp (current value = target), clears the channel
        topologies' state and pushes the settings to them, at the start of the
        next block. The fade, the display topology and the pending hand-off are
        untouched. Any thread. */
    void reset() noexcept;

    /** Ends every ramp at the start of the next block: the band jumps to its
        targets. Any thread. */
    void snapSmoothersToTargets() noexcept;

    /** True while a setting is ramping, or a new target is waiting for the
        next block. Audio thread. */
    bool isSmoothing() const noexcept;

    //==============================================================================
    // A block in two steps, for the owner that runs several bands as one
    // vectorised chain (kernels/Chain.h). Audio thread; nothing allocates.

    /** Starts a stereo block: takes what other threads published (targets,
        mode, reset, a new topology) as process does. Returns true when the
        whole block runs with the settings held (no ramp, no crossfade); the
        channel topologies then have their final settings. Call exactly one of
        readChainLanes or processBegunBlock afterwards. */
    bool beginStereoBlock() noexcept;

    /** The chain family of the channel topologies (none when they have none
        or differ). */
    kernels::ChainFamily getChainFamily() const noexcept;

    /** Writes both channel topologies' stages into `chain` from lane
        `firstLane` on, marks the last one as the band's output and sets the
        lane count. Returns the number of lanes (0: the band cannot join). */
    int writeChainLanes (kernels::ChainStorage& chain, int firstLane) const noexcept;

    /** Takes back the states after a successful chain run; ends the block. */
    void readChainLanes (const kernels::ChainStorage& chain, int firstLane) noexcept;

    /** The rest of process after beginStereoBlock (or the start of a block):
        filters, guards and ends the block. */
    void processBegunBlock (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Replaces every non-finite sample by 0, as a band takes its input.
        Returns false when a sample lies beyond maxHealthyLevel: such a block
        is silenced and the band starts again from rest. */
    static bool sanitiseBlock (float* samples, int numSamples) noexcept;

    //==============================================================================
    /** Linear magnitude at `hz` of the display topology, which shows the
        target settings and mode, for a display at `sampleRate` (pass the rate
        of the last prepare, `getSampleRate`). Message thread. */
    float getMagnitudeForFrequency (float hz, float sampleRate) const;

    /** Description of setting `index` (0 frequency, 1 resonance, 2 drive,
        3 order) for the pending topology type while one is waiting, else the
        current one, from the set the filter mode selects. An empty description
        for any other index. Message thread; may allocate. */
    FilterParamInfo getParameterInfo (int index) const;

    /** The same description for any topology type (0..18; others give the
        fallback's) and mode, from a temporary topology. Any non-audio thread. */
    static FilterParamInfo getParameterInfoFor (int index, int topologyIndex, int mode);

    /** Name of getParameterInfo (index). Message thread. */
    juce::String getParameterName (int index) const;

    //==============================================================================
    /** Sample rate of the last prepare, Hz (`defaultSampleRate` before). */
    double getSampleRate() const noexcept { return sampleRate; }

    /** Crossfade position, 0 (all old) to 1 (no fade running). Audio thread. */
    float getFadePosition() const noexcept { return fadePosition; }

    /** The type the channel topologies ran before the last swap. Audio thread. */
    int getPreviousTopologyIndex() const noexcept { return previousTopologyIndex; }

    /** Channel topology 0 or 1, for inspection on the audio thread (or while no
        audio runs). Null for any other index. */
    const FilterTopology* getChannelTopology (int channel) const noexcept;

    //==============================================================================
    /** The response curve must be recomputed. Set when a target setting or
        the filter mode changes, by a block that ramps or ends a crossfade, by
        a topology change and by the owner; cleared by the curve computation.
        A block with unchanged settings leaves it as it is. */
    std::atomic<bool> curveDirty { true };

    /** The band's response curve: written and read only by the curve
        computation on the message thread. */
    juce::Array<double> magnitudes;
    juce::Path curvePath;
    juce::Array<CurveRefinement> refinements;

    std::atomic<bool> isSet { false };     ///< The band is in use (state key "set").
    std::atomic<bool> isEnabled { false }; ///< The band is switched on (state key "enabled").
    std::atomic<bool> useLeft { true };    ///< Acts on the first channel ("use_L").
    std::atomic<bool> useRight { true };   ///< Acts on the second channel ("use_R").

    /** The band's colour in the editor. Message thread. */
    juce::Colour colour { juce::Colours::orange };

    /** The band's filter mode as last stored (see setFilterMode). */
    std::atomic<int> filterMode { kernels::modePeak };

    /** The type the channel topologies run (factory index 0..18). Written by
        the audio thread when it swaps. */
    std::atomic<int> topologyIndex { defaultTopology };

    /** The type last requested (setTopologyIndex) or prepared. */
    std::atomic<int> pendingTopologyIndex { defaultTopology };

    /** True while a prepared topology set waits for the audio thread.
        preparePendingTopology sets it; the audio thread clears it when it
        starts a block. The owner may store true after preparePendingTopology
        as well; that is harmless. */
    std::atomic<bool> pendingTopologyReady { false };

    static constexpr int defaultTopology = defaultFilterTopologyIndex;
    /** The rate (Hz) a band is set up for before its first prepare: the
        processing rate at a 48 kHz host, which the EQ runs at twice. */
    static constexpr double defaultSampleRate = 96000.0;
    static constexpr float fadeTime = 0.01f; ///< Crossfade length, seconds.

    /** A band input or output beyond this level (+100 dBFS) is treated like
        a non-finite one: no audio and no setting of a healthy filter gets
        there. */
    static constexpr float maxHealthyLevel = kernels::maxHealthyOutput;

private:
    enum HandOffState { handOffIdle, handOffWriting, handOffReady, handOffTaking };
    static constexpr int retiredCapacity = 16;

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // Audio thread.
    void beginBlock() noexcept;
    void takePendingTopologies() noexcept;
    template <int numChannels>
    void processFrames (float* const* channels, int numSamples) noexcept;
    void crossfade (float* const* channels, int numChannels, int numSamples) noexcept;
    void guardOutput (float* const* channels, int numChannels, int numSamples) noexcept;
    void silenceAndReset (float* const* channels, int numChannels, int numSamples) noexcept;
    void processChannels (float* const* channels, int numChannels, int numSamples) noexcept;
    void processStill (float* const* channels, int numChannels, int numSamples) noexcept;
    void applyPendingPush (int numTopologies) noexcept;
    void pushSettings (int numTopologies, float f, float r, float d, float o, bool forced) noexcept;
    void snapSmoothers() noexcept;
    int smoothingMask() const noexcept;
    bool isCrossfading() const noexcept;
    void retire (std::unique_ptr<FilterTopology>& topology) noexcept;

    // Non-audio threads, under controlLock.
    void releaseRetiredTopologies() const;
    void syncDisplayTopology() const;
    void claimPendingSlots() noexcept;
    std::unique_ptr<FilterTopology> makeTopology (TopologyId type, float position, int mode) const;

    // Targets as published by the setters.
    std::atomic<float> targetFrequency { 1000.0f }, targetResonance { 0.707f },
        targetDrive { 1.0f }, targetOrder { 1.0f };
    std::atomic<bool> snapRequested { false }, resetRequested { false };

    // Audio-thread state (prepare may write it too).
    Smoother frequency, resonance, drive, order;
    float lastFrequency = 1000.0f, lastResonance = 0.707f, lastDrive = 1.0f, lastOrder = 1.0f;
    int activeRamps = 0;      // bit per smoother that was ramping after the last step
    bool crossfadedLastBlock = false;
    bool pushPending = false; // the next sample does one full update
    int appliedMode = kernels::modePeak;
    int previousTopologyIndex = defaultTopology;
    float fadePosition = 1.0f;
    float fadeIncrement = 0.0f;
    std::unique_ptr<FilterTopology> topologies[2];
    std::unique_ptr<FilterTopology> fadingTopologies[2];

    // Pending hand-off: written by the preparing thread while it holds the
    // slots (handOffWriting), moved out by the audio thread while it holds
    // them (handOffTaking).
    std::atomic<int> handOff { handOffIdle };
    std::unique_ptr<FilterTopology> pendingTopologies[2];
    int pendingSetIndex = defaultTopology;

    // Topologies the audio thread is done with, deleted off the audio thread.
    mutable std::array<std::atomic<FilterTopology*>, retiredCapacity> retired {};

    // Non-audio state, guarded by controlLock.
    mutable std::mutex controlLock;
    double sampleRate = defaultSampleRate;
    int preparedBlockSize = 512;
    mutable std::unique_ptr<FilterTopology> displayTopology;
    int displayTopologyIndex = defaultTopology;
    double displaySampleRate = -1.0;
    mutable int displayMode = 0;
    mutable float displayValues[4] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CreativeFilter)
};

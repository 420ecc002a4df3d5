#include "core/InternalPlugin.h"

#include "parameters/HostParameter.h"
#include "parameters/ValueObjectRetirement.h"
#include "services/MySharedData.h"

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

namespace
{
// Room reserved for MIDI events per block, so that copying the host's MIDI never
// grows a buffer on the audio thread in normal use.
constexpr int midiBytesReserved = 8192;

/** Flushes denormals to zero (and treats denormal inputs as zero) for its
    scope, as juce::ScopedNoDenormals does, but writes the control register
    only when those flags are not set already: a host, or the block of an
    enclosing processor, usually has set them. */
class FlushDenormalsInScope
{
public:
#if defined(__SSE__) || defined(_M_X64)
    FlushDenormalsInScope() noexcept : previous (_mm_getcsr())
    {
        if ((previous & flags) != flags)
            _mm_setcsr (previous | flags);
    }

    ~FlushDenormalsInScope()
    {
        if ((previous & flags) != flags)
            _mm_setcsr (previous);
    }

private:
    static constexpr unsigned int flags = 0x8040;   // flush to zero, denormals are zero
    const unsigned int previous;
#else
private:
    const juce::ScopedNoDenormals noDenormals;
#endif
    JUCE_DECLARE_NON_COPYABLE (FlushDenormalsInScope)
};
} // namespace

//==============================================================================
ProcessingFrame::Collaborators InternalPlugin::makeFrameCollaborators()
{
    ProcessingFrame::Collaborators c;
    c.getMixPercent = [this] { return mixParam.getRealValue(); };
    c.isBypassed = [this] { return enabledParam.getRealValue() == 0.0f; };
    return c;
}

bool InternalPlugin::isHostBitwigStudio() const
{
    return juce::PluginHostType().isBitwigStudio();
}

void InternalPlugin::initOversampler (int numChannels, int maximumBlockSize)
{
    frame.initOversampler (numChannels, maximumBlockSize);
}

//==============================================================================
void InternalPlugin::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // A host prepares a whole processor.
    openMessageThreadWork();

    const juce::ScopedLock sl (getCallbackLock());

    const bool master = isMasterProcessor();
    maximumBlockSize = juce::jmax (1, maximumBlockSize);

    // The frame picks the oversampling factor (a master below the threshold
    // oversamples by 2) and sizes its buffers for max(inputs, outputs)
    // channels, the number the host hands over, to stay allocation-free per block.
    const int numChannels = juce::jmax (1, getTotalNumInputChannels(), getTotalNumOutputChannels());
    const auto work = frame.prepare (sampleRate, maximumBlockSize, numChannels, master);
    const double rate = work.sampleRate;
    const int block = work.maximumBlockSize;

    hostSampleRate = (float) sampleRate;
    processingRate = rate;
    setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);

    midiCopy.ensureSize (midiBytesReserved);
    learnCopy.ensureSize (midiBytesReserved);
    learnScratch.ensureSize (midiBytesReserved);

    // Each strip runs at the rate of the buffer it processes.
    inputStrip.prepare (sampleRate, maximumBlockSize);
    outputStrip.prepare (rate, block);

    // Master only.
    if (master)
    {
        if (isHostBitwigStudio())
            MidiParam::setSynchronousGestures (false);

        if (sharedData != nullptr)
        {
            sharedData->processingSampleRate = (float) rate;
            sharedData->deviceSetup.bufferSize = block;
        }
    }

    // The product.
    prepareAudio (rate, block);

    // The load fade starts again at the dry input.
    awaitingFirstBlock = true;

    // The default preset, once, on the message thread.
    if (loadsDefaultPreset)
        postDefaultPresetJob();
}

void InternalPlugin::postDefaultPresetJob()
{
    callOnMessageThread ([] (InternalPlugin& p)
    {
        if (! p.loadsDefaultPreset || p.presetWasLoaded.load() || p.getCurrentPresetName().isNotEmpty())
            return;

        p.loadPreset (p.defaultPresetName, false);
    });
}

//==============================================================================
void InternalPlugin::hostBlockStarts() noexcept
{
    if (hostWrites != nullptr)
        hostWrites->blockStarted();

    // What the host hands over from this block on is newer than a state it
    // handed over before (see holdsBackValuesSetBeforeLoad).
    if (hostValuesHeldBack.load (std::memory_order_acquire) && hostValuesHeldBack.exchange (false))
        for (auto* h : hostParams)
            h->hostBlockStarted();
}

void InternalPlugin::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBlockStarts();
    juce::AudioPluginInstance::processBlockBypassed (buffer, midi);
}

void InternalPlugin::processBlock (juce::AudioBuffer<float>& host, juce::MidiBuffer& midi)
{
    // Set before this block reads whether a state loads: a load job that
    // finds no block running knows the next one sees its load (see
    // PlugLoadSave::waitForFadeOut).
    struct BlockInFlight
    {
        explicit BlockInFlight (std::atomic<bool>& f) noexcept : flag (f) { flag.store (true); }
        ~BlockInFlight() { flag.store (false); }
        std::atomic<bool>& flag;
    } const inFlight (blockRunning);

    hostBlockStarts();

    // The shared "No Audio Processing" switch: silence, nothing else runs.
    if (sharedData != nullptr && sharedData->noAudioProcessing)
    {
        midi.clear();
        if (! host.hasBeenCleared())
            host.clear();
        return;
    }

    // Never prepared: pass through untouched.
    if (hostSampleRate <= 0.0f)
        return;

    if (awaitingFirstBlock.load (std::memory_order_relaxed))
        awaitingFirstBlock.store (false);

    if (const auto thread = juce::Thread::getCurrentThreadId();
        lastBlockThread.load (std::memory_order_relaxed) != thread)
        lastBlockThread.store (thread, std::memory_order_relaxed);

    const FlushDenormalsInScope noDenormals;
    // Value objects read through parameters stay alive until the block ends,
    // even when a parameter is re-linked meanwhile.
    const ValueObjectRetirement::ScopedAudioRead valueObjectsInUse;

    // A non-finite host sample would stay in the oversampling filters and the
    // product's state for good: it enters as silence.
    ProcessingFrame::zeroNonFiniteSamples (host);

    // One reading of the master role for the whole block.
    const bool master = isMasterProcessor();

    if (! master && processInPlace (host, midi))
        return;

    countHeldNotes (midi);
    inputStrip.process (host);

    const bool useOversampler = master && frame.canOversample (host.getNumChannels());
    auto& work = frame.enterWorkBuffer (host, useOversampler);

    if (work.getNumSamples() > 0)
        processWorkBuffer (work, midi, master);

    frame.copyBackToHost (host, work, host.getNumSamples(), useOversampler);
    midiCopy.clear();
}

bool InternalPlugin::processInPlace (juce::AudioBuffer<float>& host, juce::MidiBuffer& midi)
{
    // A non-master instance whose frame has nothing to do this block (both
    // strips at unity, the load fade settled at 0 dB, no MIDI) runs its
    // product on the host buffer itself: the same as copying it into the
    // work buffer and back.
    if (! canProcessInPlace (host, midi))
        return false;

    const juce::ScopedTryLock product (productLock);
    if (! product.isLocked())
        return false;

    midiCopy.clear();
    processMidi (midi);
    frame.fadeToProcessed();
    runModulators (host);
    processAudio (host, midiCopy);
    resetAudioRateTargets (host.getNumSamples());
    host.setNotClear();
    midiCopy.clear();
    return true;
}

void InternalPlugin::countHeldNotes (const juce::MidiBuffer& midi) noexcept
{
    // Never below 0: a stray note-off must not hide later notes.
    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        if (metadata.numBytes < 3)
            continue;

        const int status = data[0] & 0xf0;
        if (status == 0x90 && data[2] > 0)
            heldNotes.fetch_add (1);
        else if (status == 0x80 || status == 0x90)
            heldNotes.store (juce::jmax (0, heldNotes.load() - 1));
    }
}

void InternalPlugin::processWorkBuffer (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi, bool master)
{
    const int n = work.getNumSamples();

    if (master)
        advanceSharedTransport (n);

    midiCopy.clear();
    midiCopy.addEvents (midi, 0, -1, 0);
    processMidi (midi);

    // The mix's target is read here for the whole block, so a mix that will
    // be settled fully wet and a fade settled at 0 dB need no dry copy.
    const bool loading = isLoading();
    const float mixTarget = master ? frame.getMixTarget() : 1.0f;
    const bool mixRuns = master && ! isSaving() && ! frame.isMixSettledAt (mixTarget);
    const bool fadeSettled = ! loading && frame.isLoadFadeSettled();

    if (mixRuns || ! fadeSettled)
        frame.copyDry (work);

    // While a state loads, the output fades to the dry input. A master keeps
    // its product running until the fade has reached the dry input (its
    // load-save thread waits for that before applying), so the fade itself is
    // smooth; once there, or while a node is being applied, the product does
    // not process and the work buffer keeps the input. A node being applied
    // holds the product lock: the block then keeps the input whatever the
    // fade has reached. The lock, once taken, is held to the end of the block.
    const juce::ScopedTryLock product (productLock);
    const bool fadedOut = frame.hasFadedOut();
    const bool holdProduct = ! product.isLocked() || (loading && (! master || fadedOut));

    if (loading)
        frame.fadeToDry();

    if (! holdProduct)
        runProduct (work, loading, mixRuns ? mixTarget : std::optional<float>());

    frame.applyLoadFade (work, n);

    if (master)
        finishMasterBlock (work, midi);

    outputStrip.process (work);
}

void InternalPlugin::advanceSharedTransport (int numSamples)
{
    if (sharedData == nullptr)
        return;

    if (auto* hostPlayHead = getPlayHead())
    {
        if (wrapperType == wrapperType_Standalone)
            sharedData->playHead.advance (numSamples, (float) processingRate);
        else
            sharedData->playHead.updateFromHost (hostPlayHead);
    }
}

void InternalPlugin::runProduct (juce::AudioBuffer<float>& work, bool loading, std::optional<float> mixTarget)
{
    const int n = work.getNumSamples();

    if (! loading)
        frame.fadeToProcessed();

    runModulators (work);

    // The product works on the copy of the host MIDI made for this block
    // (nothing since has changed it).
    processAudio (work, midiCopy);
    resetAudioRateTargets (n);

    if (mixTarget.has_value())
        frame.applyMix (work, n, *mixTarget);
}

void InternalPlugin::finishMasterBlock (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi)
{
    // Also with only blank slots, or when the product was held this block:
    // values modulated until now return to their own values there.
    applyControlRateModulation();
    publishParameterModulationOffsets();
    publishMetaModulationOffsets();

    if (limiter != nullptr)
        limiter->process (work);

    sendMidiOut (midi, midiCopy, work.getNumSamples());
}

void InternalPlugin::publishParameterModulationOffsets() noexcept
{
    // Publishing copies an object's offset into its published offset. Every
    // write that can make the two differ (an offset changed, a published
    // offset cleared, a parameter given another object) moves the version
    // after its store. While the version stays where the last walk read it,
    // every object reached here was published after the latest such write,
    // so each published offset already equals its offset and the walk would
    // store nothing. The parameter list itself is fixed once the product is
    // built.
    const auto version = ParameterValueObject::getModulationOffsetsVersion();
    if (offsetsPublishedOnce && version == publishedOffsetsVersion)
        return;

    publishedOffsetsVersion = version;
    offsetsPublishedOnce = true;

    for (auto* p : params)
        if (auto* vo = p != nullptr ? p->getValueObject() : nullptr)
            vo->publishModulationOffset();
}

bool InternalPlugin::canProcessInPlace (const juce::AudioBuffer<float>& host, const juce::MidiBuffer& midi) noexcept
{
    // Up to two channels: the copy back gives host channel c work channel
    // c mod 2, which is c itself. A buffer marked clear takes the full road
    // (the strips would mark it not clear).
    const int n = host.getNumSamples();
    const int channels = host.getNumChannels();

    return n > 0 && channels > 0 && channels <= 2 && midi.isEmpty() && ! host.hasBeenCleared()
        && frame.isLoadFadeSettled() && ! isLoading()
        && inputStrip.isTransparent (n) && outputStrip.isTransparent (n);
}

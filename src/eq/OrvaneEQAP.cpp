#include "eq/OrvaneEQAP.h"

#include "core/EditorFactory.h"
#include "core/InternalPluginLoadSave.h"
#include "eq/topologies/FilterTopologyFactory.h"
#include "shared/FrameworkLook.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"

#include <array>
#include <cmath>
#include <limits>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::modeLowPass;
using kernels::modeMorphShelfPeakShelf;
using kernels::modePeak;

namespace
{
/** Post gain below this many dB is silence. */
constexpr float postGainFloorDb = -100.0f;

/** Modes a band accepts: 1..11 (8 is never offered but is a stored value). */
bool isFilterMode (int mode) noexcept
{
    return mode >= modeLowPass && mode <= modeMorphShelfPeakShelf;
}

/** The range band parameter j (0 frequency, 1 resonance, 2 drive, 3 slope)
    is declared with to hosts that fix ranges at build time (LV2): wide enough
    for what it means in every topology and filter mode. */
juce::NormalisableRange<float> declaredBandRange (int j)
{
    static const auto ranges = []
    {
        std::array<juce::Range<float>, 4> result;
        for (int t = 0; t < numFilterTopologies; ++t)
        {
            // Mode 1 shows a topology's first parameter set, mode 7 (a gain mode) its second.
            for (int mode : { modeLowPass, modePeak })
            {
                for (int k = 0; k < 4; ++k)
                {
                    const auto info = CreativeFilter::getParameterInfoFor (k, t, mode);
                    if (! (info.maxValue > info.minValue))
                        continue;
                    const juce::Range<float> r (info.minValue, info.maxValue);
                    result[(size_t) k] = result[(size_t) k].isEmpty() ? r : result[(size_t) k].getUnionWith (r);
                }
            }
        }
        return result;
    }();

    const auto r = ranges[(size_t) juce::jlimit (0, 3, j)];
    return { r.getStart(), r.getEnd() };
}

juce::Identifier bandKey (const char* name, int band)
{
    return juce::Identifier (juce::String (name) + juce::String (band));
}

/** A stored flag; missing values give the fallback. */
bool readBool (const juce::ValueTree& tree, const juce::Identifier& key, bool fallback)
{
    const auto* v = tree.getPropertyPointer (key);
    if (v == nullptr || v->isVoid() || v->isUndefined())
        return fallback;
    if (v->isDouble())
        return std::isfinite ((double) *v) ? (double) *v != 0.0 : fallback;
    return (bool) *v;
}
} // namespace

//==============================================================================
juce::AudioProcessor::BusesProperties OrvaneEQAP::stereoBuses()
{
    return BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                            .withOutput ("Out", juce::AudioChannelSet::stereo(), true);
}

OrvaneEQAP::OrvaneEQAP()
    : InternalPlugin (stereoBuses())
{
    bands.ensureStorageAllocated (numBands);

    enabledParam.setRealValue (1.0f);
    productNumber = 6;

    // 0: a second view on the framework's "Mix" value, so hosts can automate it.
    auto* mixView = ownParams.add (new MidiParam ({}, &mixParam));
    params.add (mixView);
    mixView->setDefaultValue (1.0f, true);
    mixView->setValueInternal (1.0f, true, 0.0);

    // 1: "Post Gain", dB.
    auto* postGain = ownParams.add (new MidiParam ("Post Gain", juce::NormalisableRange<float> (0.0f, 1.0f)));
    params.add (postGain);
    postGain->setCurrentRange (-12.0f, 12.0f);
    postGain->setDefaultValue (0.0f, false);
    postGain->setRealValue (0.0f);

    for (int i = 0; i < numBands; ++i)
    {
        auto* band = bands.add (new CreativeFilter());
        if (i < 4)
        {
            band->isEnabled = true;
            band->isSet = true;
        }

        const juce::String number (i + 1);

        auto* freq = ownParams.add (new MidiParam ("Freq " + number, spectrumRange));
        params.add (freq);
        freq->setUnits ("Hz");
        freq->addListener (this);
        freq->setValue (i < 4 ? 0.2f * (float) (i + 1) : 0.5f);

        auto* res = ownParams.add (new MidiParam ("Res " + number, juce::NormalisableRange<float> (0.0f, 1.0f)));
        params.add (res);
        res->setCurrentRange (0.1f, 10.0f);
        res->addListener (this);
        res->setDefaultValue (0.70710677f, false);
        res->setRealValue (2.0f);

        auto* drive = ownParams.add (new MidiParam ("Drive " + number, juce::NormalisableRange<float> (0.0f, 1.0f)));
        params.add (drive);
        drive->setCurrentRange (0.0f, 1.0f);
        drive->addListener (this);
        drive->setDefaultValue (0.5f, false);
        drive->setRealValue (0.5f);

        auto* slope = ownParams.add (new MidiParam ("Slope " + number, juce::NormalisableRange<float> (0.0f, 1.0f)));
        params.add (slope);
        slope->setCurrentRange (12.0f, 96.0f);
        slope->setUnits ("dB/Oct");
        slope->addListener (this);
        slope->setDefaultValue (12.0f, false);
        slope->setRealValue (12.0f);

        band->colour = juce::Colours::red.withRotatedHue ((float) i / (float) numBands);
        band->setFilterMode (modePeak);
        band->setTopologyIndex (CreativeFilter::defaultTopology);

        // Hosts read the parameters as soon as the processor exists: from the
        // start they describe what the band does (its values stay as set).
        for (int j = 0; j < 4; ++j)
        {
            relabelParameter (*getBandParameter (i, j), band->getParameterInfo (j), false);
            getBandParameter (i, j)->setDeclaredHostRange (declaredBandRange (j));
        }
    }

    initialiseParameters();
}

OrvaneEQAP::~OrvaneEQAP()
{
    // A running state job writes into the bands and parameters below, and
    // the other workers read them: all stop before any of them goes.
    stopWorkerThreads();

    for (auto* p : ownParams)
        p->removeListener (this);

    params.clear();
}

//==============================================================================
juce::AudioProcessorEditor* OrvaneEQAP::createEditor()
{
    FrameworkLook::setDefaultSeedColour (juce::Colours::aquamarine.withBrightness (0.1f));

    EditorFactory::FrameOptions options;
    options.showAutomationTools = true;
    return EditorFactory::createEditor (*this, options);
}

juce::Component* OrvaneEQAP::createMainComponent()
{
    return EditorFactory::createMainComponent (*this);
}

void OrvaneEQAP::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);

    for (auto* analyser : { &inputAnalyser, &outputAnalyser, &differenceAnalyser })
        analyser->setPlayHead (newPlayHead);
}

//==============================================================================
void OrvaneEQAP::prepareAudio (double sampleRate, int maximumBlockSize)
{
    maximumBlockSize = juce::jmax (1, maximumBlockSize);
    processSpec = { sampleRate, (juce::uint32) maximumBlockSize, 2 };

    for (auto* analyser : { &inputAnalyser, &outputAnalyser, &differenceAnalyser })
        analyser->prepareToPlay (sampleRate, maximumBlockSize);

    // Sized here so that the blocks only ever reuse this memory.
    dryBuffer.setSize (2, maximumBlockSize, false, true, false);

    for (auto* band : bands)
        band->prepare (processSpec);

    bandChain.prepare (maximumBlockSize);
}

void OrvaneEQAP::processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    inputAnalyser.processBlock (buffer, midi);

    copyToDryBuffer (buffer);

    for (int i = 0; i < bands.size(); ++i)
        processBand (*bands.getUnchecked (i), i, buffer);

    flushBandChain (buffer);

    outputAnalyser.processBlock (buffer, midi);
    differenceAnalyser.feedDifference (dryBuffer, buffer);

    applyPostGain (buffer);
    eqLimiter.process (buffer);
}

void OrvaneEQAP::copyToDryBuffer (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    // Keeps its memory; grows only for a block longer than the prepared one.
    dryBuffer.setSize (numChannels, n, false, false, true);

    if (buffer.hasBeenCleared())
    {
        dryBuffer.clear();
        return;
    }

    for (int c = 0; c < numChannels; ++c)
        dryBuffer.copyFrom (c, 0, buffer, c, 0, n);
}

void OrvaneEQAP::processBand (CreativeFilter& band, int index, juce::AudioBuffer<float>& buffer) noexcept
{
    if (! band.isSet.load (std::memory_order_relaxed) || ! band.isEnabled.load (std::memory_order_relaxed))
        return;

    const int first = firstBandParameter + 4 * index;
    band.setFrequency (params.getUnchecked (first)->getRealValue());
    band.setResonance (params.getUnchecked (first + 1)->getRealValue());
    band.setDrive (params.getUnchecked (first + 2)->getRealValue());
    band.setOrder (params.getUnchecked (first + 3)->getRealValue());

    if (band.isSmoothing())
        band.curveDirty = true;

    const bool left = band.useLeft.load (std::memory_order_relaxed);
    const bool right = band.useRight.load (std::memory_order_relaxed);
    const int n = buffer.getNumSamples();

    if (left && right && buffer.getNumChannels() >= 2 && useBandChains)
    {
        // Bands whose settings hold still run together as one vectorised
        // chain; the others run on their own, after the chain before them.
        bandChain.processStereo (band, buffer.getWritePointer (0), buffer.getWritePointer (1), n);
        return;
    }

    flushBandChain (buffer);

    if (left && right)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        band.process (juce::dsp::ProcessContextReplacing<float> (block));
        return;
    }

    if (left && buffer.getNumChannels() > 0)
        band.processMono (buffer.getWritePointer (0), n);

    if (right && buffer.getNumChannels() > 1)
        band.processMono (buffer.getWritePointer (1), n);
}

void OrvaneEQAP::flushBandChain (juce::AudioBuffer<float>& buffer) noexcept
{
    if (bandChain.isPending())
        bandChain.flush (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples());
}

void OrvaneEQAP::applyPostGain (juce::AudioBuffer<float>& buffer) noexcept
{
    const float db = getPostGainParameter()->getRealValue();
    const float gain = db > postGainFloorDb ? std::pow (2.0f, db / 6.0206f) : 0.0f;

    if (! buffer.hasBeenCleared())
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.applyGainRamp (c, 0, buffer.getNumSamples(), lastPostGain, gain);

    lastPostGain = gain;
}

//==============================================================================
MidiParam* OrvaneEQAP::getBandParameter (int band, int j) const noexcept
{
    if (! juce::isPositiveAndBelow (band, numBands) || ! juce::isPositiveAndBelow (j, 4))
        return nullptr;

    return params[firstBandParameter + 4 * band + j];
}

void OrvaneEQAP::setSelectedBand (int band)
{
    if (band < -1 || band >= bands.size() || band == selectedBand)
        return;

    if (band != -1)
    {
        auto* b = bands.getUnchecked (band);
        if (! b->isSet.load())
        {
            // A band that was not in use comes in at 1 kHz; from the next block
            // on it follows its "Freq" parameter again.
            b->setFrequency (1000.0f);
            b->isEnabled = true;
            b->isSet = true;
        }
    }

    selectedBand = band;
    sendChangeMessage();
}

void OrvaneEQAP::setBandFilterType (int band, int mode)
{
    if (! juce::isPositiveAndBelow (band, bands.size()) || ! isFilterMode (mode))
        return;

    bands.getUnchecked (band)->setFilterMode (mode);
    updateBandParameters (band);
}

void OrvaneEQAP::relabelParameter (MidiParam& p, const FilterParamInfo& info, bool allowReset)
{
    auto* vo = p.getValueObject();
    if (info.name.isEmpty() || vo == nullptr)
        return;

    const auto previousName = p.getDisplayName();

    // The value as set (without modulation) in the old range.
    const float previousValue = vo->getMaxRange().convertFrom0to1 (vo->normalisedValue.load());
    const auto previousMax = vo->getMaxRange();
    const auto previousCurrent = vo->getCurrentRange();

    p.setName (info.name);
    p.setUnits (info.unit);
    p.setMaxRange (info.minValue, info.maxValue);
    p.setCurrentRange (info.minValue, info.maxValue);

    // A range the user narrowed in the parameter editor stays while the range
    // itself does (a loaded state is relabelled with its own description);
    // a new range starts whole.
    if (previousMax.start == info.minValue && previousMax.end == info.maxValue && previousCurrent.start >= info.minValue
        && previousCurrent.end <= info.maxValue && previousCurrent.start < previousCurrent.end)
        vo->setCurrentRange (previousCurrent.start, previousCurrent.end);

    if (info.skewCentre >= 0.0f)
        p.setSkewForCentre (info.skewCentre);
    else
        p.setSkew (1.0f);

    p.setDefaultValue (info.defaultValue, false);

    // A changed label starts from its default (when allowed); otherwise the
    // parameter keeps its real value, which the new range and skew would move.
    const bool reset = allowReset && info.name != previousName;
    const float value = reset ? info.defaultValue : juce::jlimit (info.minValue, info.maxValue, previousValue);

    // Nothing moved (the same description again): leave the value exactly as it is.
    const float current = vo->getMaxRange().convertFrom0to1 (vo->normalisedValue.load());
    if (current == value && vo->getValue() == current)
        return;

    auto normalised = juce::jlimit (0.0f, 1.0f, p.getNormalisableRange().convertTo0to1 (value));
    if (p.isInverted())
        normalised = 1.0f - normalised;

    // The mapping changed under an unchanged position, so the value is stored
    // even when the position stays; the host is not told.
    vo->valueSeenOnce = false;
    p.setValueInternal (normalised, false, 0.0);
}

void OrvaneEQAP::pushBandValues (int band)
{
    auto* b = bands.getUnchecked (band);
    b->setFrequency (getBandParameter (band, 0)->getRealValue());
    b->setResonance (getBandParameter (band, 1)->getRealValue());
    b->setDrive (getBandParameter (band, 2)->getRealValue());
    b->setOrder (getBandParameter (band, 3)->getRealValue());
    b->snapSmoothersToTargets();
}

void OrvaneEQAP::updateBandParameters (int band)
{
    if (! juce::isPositiveAndBelow (band, bands.size()))
        return;

    auto* b = bands.getUnchecked (band);

    for (int j = 0; j < 4; ++j)
        relabelParameter (*getBandParameter (band, j), b->getParameterInfo (j), true);

    pushBandValues (band);
    sendChangeMessage();
}

void OrvaneEQAP::setBandTopology (int band, int topology, bool resetChangedParameters)
{
    if (! juce::isPositiveAndBelow (band, bands.size()))
        return;

    if (! isTopologyIndex (topology))
        topology = CreativeFilter::defaultTopology;

    auto* b = bands.getUnchecked (band);
    const int mode = b->filterMode.load();

    for (int j = 0; j < 4; ++j)
        relabelParameter (*getBandParameter (band, j), CreativeFilter::getParameterInfoFor (j, topology, mode),
                          resetChangedParameters);

    pushBandValues (band);

    b->setTopologyIndex (topology);
    b->preparePendingTopology (topology);
    b->pendingTopologyReady = true;
    b->curveDirty = true;
}

//==============================================================================
void OrvaneEQAP::saveCustomState (juce::ValueTree stateNode)
{
    for (int i = 0; i < bands.size(); ++i)
    {
        const auto* b = bands.getUnchecked (i);
        const int topology = b->pendingTopologyReady.load() ? b->pendingTopologyIndex.load() : b->topologyIndex.load();

        stateNode.setProperty (bandKey ("enabled", i), b->isEnabled.load(), nullptr);
        stateNode.setProperty (bandKey ("set", i), b->isSet.load(), nullptr);
        stateNode.setProperty (bandKey ("filterType", i), b->filterMode.load(), nullptr);
        stateNode.setProperty (bandKey ("topology", i), topology, nullptr);
        stateNode.setProperty (bandKey ("use_L", i), b->useLeft.load(), nullptr);
        stateNode.setProperty (bandKey ("use_R", i), b->useRight.load(), nullptr);
    }

    eqLimiter.saveState (stateNode);
}

bool OrvaneEQAP::isSoundCustomState (const juce::ValueTree& stateNode) const
{
    return SimpleLimiter::holdsSettingsThePanelSets (stateNode);
}

void OrvaneEQAP::loadCustomState (juce::ValueTree stateNode)
{
    for (int i = 0; i < bands.size(); ++i)
    {
        auto* b = bands.getUnchecked (i);

        b->isEnabled = readBool (stateNode, bandKey ("enabled", i), false);
        b->isSet = readBool (stateNode, bandKey ("set", i), false);
        b->useLeft = readBool (stateNode, bandKey ("use_L", i), true);
        b->useRight = readBool (stateNode, bandKey ("use_R", i), true);

        // 8 was never offered and reads as peak; values no band knows take the default.
        int mode = readStoredInt (stateNode, bandKey ("filterType", i), modePeak);
        if (mode == 8 || ! isFilterMode (mode))
            mode = modePeak;
        b->setFilterMode (mode);

        setBandTopology (i, readStoredInt (stateNode, bandKey ("topology", i), CreativeFilter::defaultTopology), false);
    }

    eqLimiter.loadState (stateNode);
}

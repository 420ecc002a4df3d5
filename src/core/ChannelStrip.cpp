#include "core/ChannelStrip.h"
#include "shared/StoredValues.h"

#include "services/MySharedData.h"
#include "shared/FrameworkLook.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float silenceDb = -100.0f;

float decibelsToGain (float dB) noexcept
{
    return dB > silenceDb ? std::pow (10.0f, dB * 0.05f) : 0.0f;
}

/** True when the property holds a usable number (a finite number, or text that
    reads as one). */
bool isReadableNumber (const juce::var& v)
{
    // Text must also fit a float.
    return isStoredNumber (v)
           && (! v.isString() || std::abs (v.toString().trim().getDoubleValue()) <= (double) std::numeric_limits<float>::max());
}

/** Removes every number-valued property of a stored parameter that can't be
    read as a finite number, so the parameter's own value or default is used. */
void dropUnreadableNumbers (juce::ValueTree paramTree)
{
    for (int i = paramTree.getNumProperties(); --i >= 0;)
    {
        const auto key = paramTree.getPropertyName (i);

        if (key == juce::Identifier ("units"))
            continue;

        if (! isReadableNumber (paramTree[key]))
            paramTree.removeProperty (key, nullptr);
    }
}
} // namespace

ChannelStrip::ChannelStrip (const juce::String& stripName)
    : name (stripName),
      volume ("Volume", { -80.0f, 6.0f }),
      pan ("Pan", { -100.0f, 100.0f }),
      mute ("Mute", { 0.0f, 1.0f }),
      solo ("Solo", { 0.0f, 1.0f }),
      sharedData (getSharedData()),
      gainBuffer ((size_t) gainBufferSize, 0.0f)
{
    const auto setRealQuietly = [] (MidiParam& p, float real)
    {
        p.setValueInternal (p.getNormalisableRange().convertTo0to1 (real), false, 0.0);
    };

    // Defaults are given as normalised positions of the real default, so that
    // the skewed Volume resets to exactly 0 dB.
    const auto setDefaultReal = [] (MidiParam& p, float real)
    {
        p.setDefaultValue (p.getNormalisableRange().convertTo0to1 (real), true);
    };

    volume.setUnits ("dB");
    volume.setSkewForCentre (-12.0f);
    setDefaultReal (volume, defaultVolumeDb);
    setRealQuietly (volume, defaultVolumeDb);
    volume.getValueObject()->setAudioRate (true);

    pan.setUnits ("%");
    setDefaultReal (pan, defaultPanPercent);
    setRealQuietly (pan, defaultPanPercent);

    for (auto* toggle : { &mute, &solo })
    {
        toggle->keyMode = MidiParam::ToggleMode;
        toggle->getValueObject()->integerOnly = true;
        setDefaultReal (*toggle, 0.0f);
        setRealQuietly (*toggle, 0.0f);
    }

    solo.setName ("S");

    // A strip parameter keeps the skew it is built with: a restore leaves
    // it, so a state holding another (a damaged one) moves nothing.
    for (auto* p : parameters())
        p->setSkewFixed (true);

    if (sharedData != nullptr)
        sharedData->installStyleSheet();

    auto& look = juce::LookAndFeel::getDefaultLookAndFeel();

    if (look.isColourSpecified (FrameworkColourIds::yellowColourId))
    {
        mute.getValueObject()->setColour (look.findColour (FrameworkColourIds::yellowColourId), false);
        solo.getValueObject()->setColour (look.findColour (FrameworkColourIds::lightBlueColourId), false);
    }

    mute.getValueObject()->setIcon (FrameworkLook::getIconPath (FrameworkIcons::mute));
}

ChannelStrip::~ChannelStrip() = default;

void ChannelStrip::prepare (double sampleRate, int /*maximumBlockSize*/)
{
    preparedRate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 0.0;
}

float ChannelStrip::gainFor (int channel, float muteValue, float panValue, float volumeDb) const noexcept
{
    if (muteValue != 0.0f)
        return 0.0f;

    const auto p = juce::jlimit (0.0f, 1.0f, pan.getNormalisableRange().convertTo0to1 (panValue));
    const auto balance = channel == 0 ? (p <= 0.5f ? 1.0f : 2.0f * (1.0f - p))
                                      : (p >= 0.5f ? 1.0f : 2.0f * p);

    return decibelsToGain (volumeDb) * balance;
}

float ChannelStrip::computeGains (int channel) const noexcept
{
    return gainFor (channel, mute.getRealValue(), pan.getRealValue(), volume.getRealValue());
}

float ChannelStrip::settledGain (int channel) const noexcept
{
    auto& c = gainCache;
    const auto m = mute.getRealValue(), p = pan.getRealValue(), v = volume.getRealValue();

    if (m != c.mute || p != c.pan || v != c.volume)
    {
        c.mute = m;
        c.pan = p;
        c.volume = v;
        c.gains[0] = gainFor (0, m, p, v);
        c.gains[1] = gainFor (1, m, p, v);
    }

    return c.gains[channel != 0 ? 1 : 0];
}

const float* ChannelStrip::getVolumeModulation (int numSamples) const noexcept
{
    // Per-sample volumes exist only once the Volume has been modulated; they are
    // used while it still has links and its values were computed since the last
    // reset, so stale or zeroed values never reach the audio.
    auto* vo = volume.getValueObject();

    if (vo == nullptr || ! vo->audioRate || ! vo->hasModLinks() || ! vo->computedThisBlock
        || vo->getPerSampleValues() == nullptr || numSamples > vo->getBufferCapacity())
        return nullptr;

    return vo->getPerSampleValues();
}

double ChannelStrip::getRate() const noexcept
{
    auto sr = preparedRate;

    if (sr <= 0.0 && sharedData != nullptr)
        sr = (double) sharedData->getSampleRate();

    return sr > 0.0 && std::isfinite (sr) ? sr : 0.0;
}

bool ChannelStrip::isTransparent (int numSamples) const noexcept
{
    if (getRate() <= 0.0)
        return true;

    if (metersActive.load (std::memory_order_relaxed))
        return false;

    for (int start = 0; start < numSamples; start += gainBufferSize)
        if (getVolumeModulation (std::min (numSamples, start + gainBufferSize)) != nullptr)
            return false;

    return slewState[0] == 1.0f && slewState[1] == 1.0f && settledGain (0) == 1.0f && settledGain (1) == 1.0f;
}

void ChannelStrip::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto sr = getRate();

    if (sr <= 0.0)
        return;

    const auto slewStep = (float) (1.0 / (sr * (double) slewSeconds));
    const auto numSamples = buffer.getNumSamples();

    // Long blocks go through the gain buffer in pieces.
    for (int start = 0; start < numSamples; start += gainBufferSize)
        processChunk (buffer, start, std::min (gainBufferSize, numSamples - start), slewStep);
}

void ChannelStrip::processChunk (juce::AudioBuffer<float>& buffer, int start, int numSamples, float slewStep) noexcept
{
    const auto* modulatedDb = getVolumeModulation (start + numSamples);
    const auto staticDb = volume.getRealValue();
    const auto feedMeters = metersActive.load (std::memory_order_relaxed);
    auto* gains = gainBuffer.data();

    for (int ch = 0; ch < std::min (2, buffer.getNumChannels()); ++ch)
    {
        const auto target = settledGain (ch);
        auto previous = slewState[ch];
        auto* samples = buffer.getWritePointer (ch, start);

        // Settled (the slew stays on its target) and not modulated: every gain
        // of the block is the target, and a gain of 1 changes nothing.
        if (previous == target && modulatedDb == nullptr)
        {
            if (target != 1.0f)
                juce::FloatVectorOperations::multiply (samples, target, numSamples);

            if (feedMeters)
                meters[ch].process (samples, numSamples);

            continue;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            previous = std::min (std::max (target, previous - slewStep), previous + slewStep);
            gains[i] = previous;
        }

        slewState[ch] = previous;

        // The per-sample volumes already include the static volume, so only
        // their difference from it is applied on top of the slewed gain.
        if (modulatedDb != nullptr)
            for (int i = 0; i < numSamples; ++i)
                gains[i] *= decibelsToGain (modulatedDb[start + i] - staticDb);

        juce::FloatVectorOperations::multiply (samples, gains, numSamples);

        if (feedMeters)
            meters[ch].process (samples, numSamples);
    }

    buffer.setNotClear();
}

void ChannelStrip::processMidi (const juce::MidiBuffer& events, const juce::MidiBuffer& unused)
{
    static const juce::String anyDevice;

    // Without events no learner learns or moves anything.
    if (events.isEmpty())
        return;

    // Each learner gets the parameter's own value, so a fine controller moves
    // inside the current 1/127 step.
    for (auto* p : parameters())
        p->processMidi (events, unused, anyDevice, p->getValue());
}

bool ChannelStrip::storesParameter (const juce::Identifier& childType) noexcept
{
    for (const auto* p : parameters())
        if (childType == p->getTreeName())
            return true;

    return false;
}

std::optional<float> ChannelStrip::getFixedSkew (const juce::Identifier& childType) const
{
    for (const auto* p : { &volume, &pan, &mute, &solo })
        if (childType == p->getTreeName())
            return p->getFixedSkew();

    return std::nullopt;
}

void ChannelStrip::saveState (juce::ValueTree tree)
{
    for (auto* p : parameters())
        p->saveToTree (tree);
}

void ChannelStrip::loadState (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;

    // Work on a copy: the stored tree is left as it was. A parameter whose
    // stored value is missing or unreadable is restored to its default value.
    auto copy = tree.createCopy();

    const std::pair<MidiParam*, float> defaults[] = {
        { &volume, defaultVolumeDb }, { &pan, defaultPanPercent }, { &mute, 0.0f }, { &solo, 0.0f }
    };

    for (const auto& [param, defaultReal] : defaults)
    {
        auto child = copy.getOrCreateChildWithName (param->getTreeName(), nullptr);
        dropUnreadableNumbers (child);

        if (! child.hasProperty ("value"))
            child.setProperty ("value", defaultReal, nullptr);

        param->restoreFromTree (copy);
    }
}

float ChannelStrip::getRmsLevel (int channel)
{
    metersActive = true;

    if (channel == -1)
        return 0.5f * (meters[0].getRms() + meters[1].getRms());

    return channel == 0 || channel == 1 ? meters[channel].getRms() : 0.0f;
}

float ChannelStrip::getPeakLevel (int channel)
{
    metersActive = true;

    if (channel == -1)
        return 0.5f * (meters[0].getPeak() + meters[1].getPeak());

    return channel == 0 || channel == 1 ? meters[channel].getPeak() : 0.0f;
}

/*
 * Draws a two-channel level meter under a gain bar. The constructor binds the bar to the strip's
 * volume and takes that range as the dB scale. resized lays out the bar and rebuilds the colour
 * gradient for the current height. nextFrame turns the strip's RMS and peak levels into
 * proportions of the scale. hasNewFrame and paint both call nextFrame, but only paint stores what
 * it drew (shownRms, shownPeak, peakHold), so each comparison is against the last painted frame.
 */
#include "ui/AudioLevelIndicator.h"

#include "core/ChannelStrip.h"
#include "parameters/MidiParam.h"
#include "ui/KW_Slider.h"

#include <cmath>

namespace
{
/** dB of a linear level, -100 for silence. */
float toDb (float level) noexcept
{
    // Non-positive, NaN or infinite levels read as silence. Otherwise the result is 20·log10
    // floored at -100, so a level of 0.5 gives about -6.02 dB.
    return level > 0.0f && std::isfinite (level) ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
}

juce::Colour meterStop (juce::uint32 argb)
{
    return juce::Colour (argb).withBrightness (0.9f).withSaturation (0.9f);
}
} // namespace

AudioLevelIndicator::AudioLevelIndicator (ChannelStrip* source, const juce::String& name)
    : meterSource (source)
{
    setName (name);
    setParameter (source != nullptr ? &source->volume : nullptr, true);
    setWantsKeyboardFocus (false);
}

AudioLevelIndicator::~AudioLevelIndicator()
{
    slider.reset();
}

void AudioLevelIndicator::setParameter (MidiParam* parameter, bool takeMeterRange)
{
    slider = std::make_unique<KW_Slider> (parameter);
    addAndMakeVisible (*slider);

    if (getName().isEmpty() && parameter != nullptr)
        setName (parameter->getName (10));

    if (slider->getName() != getName())
    {
        slider->setName (getName());
        slider->updateNameLabel();
    }

    slider->style = 1;

    if (parameter != nullptr && parameter->getValueObject() != nullptr)
    {
        const auto range = parameter->getMaxRange();

        // 0 dB is the reset value. Given in real units, the default is a
        // position of the (skewed) range that hosts and the knob's reset agree
        // on; as a proportion of the range it is (0 - start) / (end - start).
        if (range.start < 0.0f && range.end > 0.0f)
            parameter->setDefaultValue (0.0f, false);

        if (takeMeterRange)
        {
            // jmin and jmax keep minDb below maxDb even for a reversed range; a -60..+12 range
            // gives a 72 dB scale.
            minDb = juce::jmin (range.start, range.end);
            maxDb = juce::jmax (range.start, range.end);
        }
    }

    showSlider = true;
    resized();
}

void AudioLevelIndicator::resized()
{
    const int w = getWidth(), h = getHeight();

    if (slider != nullptr)
    {
        slider->setBounds (getLocalBounds());
        // The bar hides at widths under 11 or heights under 31 pixels while the meter keeps
        // painting.
        slider->setVisible (showSlider && w >= 11 && h >= 31);
    }

    // The bottom is transparent dark green and the top is red, with stops at 0.45, 0.6 and 0.8
    // passing through green, yellow and orange. It is rebuilt here because its endpoints depend on
    // the height.
    gradient = juce::ColourGradient (juce::Colour (0xff006400).withAlpha (0.0f).withSaturation (0.9f), 0.0f, (float) h,
                                     juce::Colour (0xffff0000), 0.0f, 0.0f, false);
    gradient.addColour (0.45, meterStop (0xff008000));
    gradient.addColour (0.6, meterStop (0xffffff00));
    gradient.addColour (0.8, meterStop (0xffffa500));
}

AudioLevelIndicator::Frame AudioLevelIndicator::nextFrame() const
{
    Frame f;
    const float range = maxDb - minDb;

    // A zero, reversed or NaN scale gives an all-zero frame rather than a division by it.
    if (meterSource == nullptr || ! (range > 0.0f))
        return f;

    const float h = (float) juce::jmax (1, getHeight());

    for (int channel = 0; channel < 2; ++channel)
    {
        const float rmsDb = toDb (meterSource->getRmsLevel (channel));
        const float peakDb = toDb (meterSource->getPeakLevel (channel));
        // With the default -80..0 scale, an RMS of -6 dB gives (-6 + 80) / 80 = 0.925 of the
        // height.
        const float r = juce::jlimit (0.0f, 1.0f, (rmsDb - minDb) / range);
        const float p = juce::jlimit (0.0f, 1.0f, (peakDb - minDb) / range);
        // The marker jumps to a higher peak at once and otherwise moves 5 % of the way down per
        // frame; a hold of 0.8 over a peak of 0.4 gives 0.78.
        float q = p > peakHold[channel] ? p : peakHold[channel] * 0.95f + p * 0.05f;

        // The marker's fall toward the peak ends where what is left of it
        // is a hundredth of a pixel: it would never end in floating point.
        if (std::abs (q - p) * h < 0.01f)
            q = p;

        f.rms[channel] = r;
        f.peak[channel] = p;
        f.hold[channel] = q;
    }

    return f;
}

bool AudioLevelIndicator::hasNewFrame()
{
    // Before the first paint there is nothing shown to compare with, so a frame is always due.
    if (! painted)
        return true;

    const auto f = nextFrame();

    for (int channel = 0; channel < 2; ++channel)
        if (f.rms[channel] != shownRms[channel] || f.peak[channel] != shownPeak[channel] || f.hold[channel] != peakHold[channel])
            return true;

    return false;
}

void AudioLevelIndicator::paint (juce::Graphics& g)
{
    if (! isShowing() || meterSource == nullptr)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    const float range = maxDb - minDb;
    if (! (range > 0.0f))
        return;

    const auto f = nextFrame();
    painted = true;

    for (int channel = 0; channel < 2; ++channel)
    {
        const float x = channel == 0 ? w / 4.0f : 3.0f * w / 4.0f;
        const float r = f.rms[channel];
        const float p = f.peak[channel];
        shownRms[channel] = r;
        shownPeak[channel] = p;

        const float barWidth = juce::jmax (1.0f, w / 2.0f - 1.0f);
        if (r > 0.0f)
        {
            g.setGradientFill (gradient);
            // Each bar rises from the bottom to r of the height, at a quarter and three quarters
            // across, stroked half the width minus one pixel wide.
            g.drawLine (x, h, x, (1.0f - r) * h, barWidth);
        }

        const float q = f.hold[channel];
        peakHold[channel] = q;
        g.setColour (gradient.getColourAtPosition (p).withMultipliedBrightness (1.25f));
        g.drawLine (x, (1.0f - q) * h, x, (1.0f - q) * h + 2.0f, w / 2.0f);

        if (p > 0.85f && r > 0.0f)
        {
            // The tint starts above a peak of 0.85 and reaches alpha 0.33 at the top of the scale;
            // a peak of 0.9 gives 0.11.
            g.setColour (juce::Colours::red.withAlpha (juce::jlimit (0.0f, 1.0f, (p - 0.85f) * 0.33f / 0.15f)));
            g.drawLine (x, h, x, (1.0f - r) * h, barWidth);
        }
    }
}

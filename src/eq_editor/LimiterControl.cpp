/*
 * Binds a threshold bar, attack and release knobs and a power button to a shared limiter and draws
 * its live gain reduction. Control callbacks write straight into the limiter. refresh, run on each
 * change message from the limiter, copies the limiter's values back with notifications off. paint
 * records the reduction it drew, and hasNewFrame compares against that record.
 */
#include "eq_editor/LimiterControl.h"

#include "core/SimpleLimiter.h"
#include "eq_editor/EditorIcons.h"
#include "services/MySharedData.h"
#include "ui/StyleSheet.h"

#include <cmath>

LimiterControl::LimiterControl (SimpleLimiter* limiterToEdit)
    : limiter (limiterToEdit)
{
    thresholdSlider.setRange (SimpleLimiter::panelMinThresholdDb, SimpleLimiter::panelMaxThresholdDb);
    thresholdSlider.setColour (juce::Slider::trackColourId, juce::Colours::transparentBlack);
    thresholdSlider.setTextValueSuffix (" dB");
    thresholdSlider.onValueChange = [this] { limiter->setThreshold ((float) thresholdSlider.getValue()); };
    addAndMakeVisible (thresholdSlider);

    attackKnob.setRange (SimpleLimiter::panelMinAttackMs, SimpleLimiter::panelMaxAttackMs);
    releaseKnob.setRange (SimpleLimiter::panelMinReleaseMs, SimpleLimiter::panelMaxReleaseMs);

    for (auto* knob : { &attackKnob, &releaseKnob })
    {
        knob->setTextValueSuffix ("ms");
        knob->setNumDecimalPlacesToDisplay (0);
        addAndMakeVisible (*knob);
    }

    // Milliseconds to samples: 10 ms at 48000 Hz becomes 480 samples.
    attackKnob.onValueChange = [this] { limiter->setAttack ((float) (attackKnob.getValue() * getRate() / 1000.0)); };
    releaseKnob.onValueChange = [this] { limiter->setRelease ((float) (releaseKnob.getValue() * getRate() / 1000.0)); };

    setPowerButtonImages (powerButton, getLookAndFeel());
    powerButton.setClickingTogglesState (true);
    powerButton.setToggleState (limiter->enabled.load(), juce::dontSendNotification);
    powerButton.onClick = [this]
    {
        limiter->enabled = powerButton.getToggleState();
        repaint();
    };
    addAndMakeVisible (powerButton);

    limiter->addChangeListener (this);
}

LimiterControl::~LimiterControl()
{
    limiter->removeChangeListener (this);
}

float LimiterControl::getRate() const
{
    const float rate = sharedData != nullptr ? sharedData->getSampleRate() : 0.0f;
    // Falls back to 44100 when there is no shared data or its rate is not positive, so refresh's
    // 1000 / rate never divides by zero.
    return rate > 0.0f ? rate : 44100.0f;
}

void LimiterControl::refresh()
{
    // Refused before the editor is on screen; catchUpWithModel repeats the call once it is.
    if (! isReadyToRepaint())
        return;

    powerButton.setToggleState (limiter->enabled.load(), juce::dontSendNotification);

    // Shown only: the limiter keeps values outside the controls' ranges (a
    // session saved at another rate, an older preset) until the user moves
    // a control.
    const double msPerSample = 1000.0 / getRate();
    thresholdSlider.setValue (limiter->threshold.load(), juce::dontSendNotification);
    // Samples back to milliseconds: 480 samples at 48000 Hz show as 10 ms.
    attackKnob.setValue (limiter->attack.load() * msPerSample, juce::dontSendNotification);
    releaseKnob.setValue (limiter->release.load() * msPerSample, juce::dontSendNotification);
    repaint();
}

void LimiterControl::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

float LimiterControl::reductionProportion (float gain) noexcept
{
    // Gains at or below zero, or under -100 dB, count as -100 dB. A gain of 0.5 is about -6 dB,
    // giving 1 - 18/24 = 0.25; unity or more gives 0 after clamping, and -24 dB or lower gives 1.
    const float db = gain > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (gain)) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, 1.0f - (db + 24.0f) / 24.0f);
}

juce::Colour LimiterControl::reductionColour (float d) noexcept
{
    return juce::Colour (255, 215, 0).withBrightness (d * 0.6f + 0.3f).withRotatedHue (d * 0.07f);
}

juce::Rectangle<int> LimiterControl::reductionBar (juce::Rectangle<int> bar, float d) noexcept
{
    // Inset 2 px on every side and grown down from the top: a 20 x 200 bar at proportion 0.25
    // gives a 16 x 50 fill.
    return { bar.getX() + 2, bar.getY() + 2, juce::jmax (bar.getWidth() - 4, 0),
             juce::jmin (juce::jmax (bar.getHeight() - 4, 0), (int) ((float) bar.getHeight() * d)) };
}

bool LimiterControl::hasNewFrame()
{
    const bool enabled = limiter->enabled.load();
    // Uses -1 for a switched-off limiter, as paint does, so toggling the power alone counts as a
    // new frame.
    const float d = enabled ? reductionProportion (limiter->appliedGain.load()) : -1.0f;
    return ! painted || d != paintedReduction;
}

void LimiterControl::paint (juce::Graphics& g)
{
    shiftColours();

    painted = true;
    paintedReduction = limiter->enabled.load() ? reductionProportion (limiter->appliedGain.load()) : -1.0f;

    g.fillAll (findColour (StyleSheet::panelColourId).withAlpha (0.66f));

    if (paintedReduction >= 0.0f)
    {
        const float d = paintedReduction;
        g.setColour (reductionColour (d));
        g.fillRect (reductionBar (thresholdSlider.getBounds(), d));
    }

    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.66f));
    g.setFont (12.0f);
    g.drawText ("A", attackKnob.getX(), attackKnob.getY() - 20, attackKnob.getWidth(), 17, juce::Justification::centred, true);
    g.drawText ("R", releaseKnob.getX(), releaseKnob.getY() - 20, releaseKnob.getWidth(), 17, juce::Justification::centred, true);

    // Rotates a quarter turn anticlockwise about (10, 53) so the title runs bottom to top up the
    // narrow column.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 10.0f, 53.0f));
    g.drawText (juce::String ("Limiter").toUpperCase(), 0, 43, 38, 20, juce::Justification::centredLeft, true);
}

void LimiterControl::resized()
{
    const int w = getWidth(), h = getHeight();

    powerButton.setBounds (0, 0, 20, 20);
    thresholdSlider.setBounds (0, 70, 20, juce::jmax (0, h - 70 - 4));

    // In the collapsed column the knobs keep their last bounds (hidden behind
    // the panel's narrow width).
    if (w > 50)
    {
        // The knobs are 33 px squares 4 px from the right edge, centred on a third and two thirds
        // of the height, the second 10 px lower; at height 200 their tops are 49 and 126.
        attackKnob.setBounds (w - 4 - 33, (int) ((float) (h / 3) - 16.5f), 33, 33);
        releaseKnob.setBounds (w - 4 - 33, (int) ((float) (2 * h / 3) - 16.5f + 10.0f), 33, 33);
    }
}

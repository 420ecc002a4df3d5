/*
 * Shows and sets the shared play head's tempo. `MetronomeWidget` lays out, left to right, a tap
 * button, an editable BPM label and a `MetronomeDisplay`, and each of the widget and the display
 * starts a 50 ms timer. The display fills one cell per beat up to the current beat of the bar.
 * `tick` keeps the label in step with the play head and forgets a lone tap after two seconds. Taps
 * and label edits write a tempo clamped to 20-300 BPM through `playHead.setBpm`.
 */
#include "shell/MetronomeWidget.h"

#include "services/MySharedData.h"
#include "ui/StyleSheet.h"

namespace
{
// Every tempo written by a tap or a label edit is clamped to this range.
constexpr double minBpm = 20.0, maxBpm = 300.0;
// `tick` drops a first tap older than this, so two taps more than 2 s apart usually start over
// rather than set a tempo under 30 BPM.
constexpr double tapMemoryMs = 2000.0;
} // namespace

//==============================================================================
MetronomeDisplay::MetronomeDisplay()
    : sharedData (getSharedData())
{
    startTimer (50);
}

MetronomeDisplay::~MetronomeDisplay()
{
    stopTimer();
}

void MetronomeDisplay::paint (juce::Graphics& g)
{
    // With no shared data, no position, or a tempo of exactly 0, nothing is painted.
    if (sharedData == nullptr)
        return;

    const auto position = sharedData->playHead.getPosition();
    if (! position.hasValue())
        return;

    const auto bpm = position->getBpm();
    if (bpm.hasValue() && *bpm == 0.0)
        return;

    // The numerator is at least 1, so the modulo and the cell width never divide by zero.
    const int numerator = juce::jmax (1, sharedData->playHead.getTimeSigNumerator());
    const double ppq = position->getPpqPosition().orFallback (0.0);
    // The beat is the whole quarter-note count modulo the numerator, e.g. ppq 9.7 in 4/4 gives 9 %
    // 4 = 1, filling cells 0 and 1. `jlimit` turns the negative remainders of negative positions
    // into 0.
    const int beat = juce::jlimit (0, numerator - 1, (int) ppq % numerator);
    const float cellWidth = (float) getWidth() / (float) numerator;

    // Light themes, judged by the brightness of the default look-and-feel's seed colour, also get
    // darker outlines.
    const bool lightTheme = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;
    auto fill = findColour (StyleSheet::accentColourId);

    for (int i = 0; i <= beat; ++i)
    {
        // Each filled cell shifts hue by 0.02 and darkens by 5% from the one before, starting with
        // cell 0.
        fill = fill.withRotatedHue (0.02f).withMultipliedBrightness (0.95f);
        // One pixel is left free between cells.
        const juce::Rectangle<float> cell ((float) i * cellWidth, 0.0f, cellWidth - 1.0f, (float) getHeight());
        g.setColour (fill);
        g.fillRect (cell);

        if (lightTheme)
        {
            g.setColour (fill.withMultipliedBrightness (0.5f));
            g.drawRect (cell, 1.0f);
        }
    }
}

//==============================================================================
MetronomeWidget::MetronomeWidget()
    : sharedData (getSharedData())
{
    tapButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    tapButton.setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::textColourId));
    tapButton.addListener (this);
    addAndMakeVisible (tapButton);

    bpmLabel.setEditable (true, false, false);
    bpmLabel.addListener (this);
    addAndMakeVisible (bpmLabel);

    addAndMakeVisible (display);
    startTimer (50);
}

MetronomeWidget::~MetronomeWidget()
{
    stopTimer();
    tapButton.removeListener (this);
    bpmLabel.removeListener (this);
}

void MetronomeWidget::resetTapColours()
{
    tapButton.setColour (juce::TextButton::buttonOnColourId, findColour (StyleSheet::panelColourId));
    tapButton.setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::textColourId));
}

void MetronomeWidget::tap (double nowMs)
{
    // `firstTapTime` of 0 means no tap is pending; a first tap only records the time and turns the
    // button gold.
    if (firstTapTime == 0.0)
    {
        firstTapTime = nowMs;
        tapButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold);
        tapButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        return;
    }

    const double interval = nowMs - firstTapTime;
    // The tempo comes from the gap between two taps, e.g. 500 ms gives 120 BPM and 100 ms gives
    // 600, clamped to 300; a zero gap gives 300.
    const double bpm = interval > 0.0 ? juce::jlimit (minBpm, maxBpm, 60000.0 / interval) : maxBpm;

    if (sharedData != nullptr)
        sharedData->playHead.setBpm ((float) bpm);

    // Each pair of taps stands alone: the next tap starts a new pair.
    firstTapTime = 0.0;
    resetTapColours();
}

void MetronomeWidget::tick (double nowMs)
{
    if (sharedData != nullptr)
    {
        const auto position = sharedData->playHead.getPosition();
        const auto bpm = position.hasValue() ? position->getBpm() : juce::Optional<double>();

        if (bpm.hasValue())
        {
            // The label is rewritten only when the tempo changes, truncated to an integer, e.g.
            // 119.8 shows as 119.
            if (*bpm != shownBpm)
            {
                shownBpm = *bpm;
                bpmLabel.setText (juce::String ((int) shownBpm), juce::dontSendNotification);
            }
        }
        else
        {
            // With no tempo, the label shows 120 without writing it to the play head.
            shownBpm = 120.0;
            bpmLabel.setText ("120", juce::dontSendNotification);
        }
    }

    if (firstTapTime != 0.0 && nowMs - firstTapTime > tapMemoryMs)
    {
        firstTapTime = 0.0;
        resetTapColours();
    }
}

void MetronomeWidget::buttonClicked (juce::Button* button)
{
    if (button == &tapButton)
        tap (juce::Time::getMillisecondCounterHiRes());
}

void MetronomeWidget::labelTextChanged (juce::Label* label)
{
    if (label != &bpmLabel || sharedData == nullptr)
        return;

    // Text that is not a number reads as 0, which the clamp turns into 20 BPM.
    const auto bpm = bpmLabel.getText().getDoubleValue();
    if (std::isfinite (bpm))
        sharedData->playHead.setBpm ((float) juce::jlimit (minBpm, maxBpm, bpm));
}

void MetronomeWidget::resized()
{
    // The first 25 px are left for the "BPM" caption that `paint` draws; the display takes the
    // width after the 30 px button and 40 px label, less 3 px.
    tapButton.setBounds (25, 2, 30, getHeight() - 4);
    bpmLabel.setBounds (tapButton.getRight(), 3, 40, getHeight() - 6);
    display.setBounds (bpmLabel.getRight(), 4, getWidth() - bpmLabel.getRight() - 3, getHeight() - 8);
}

void MetronomeWidget::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));
    g.setColour (findColour (StyleSheet::panelColourId));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    g.drawText ("BPM", 3, 0, 25, getHeight(), juce::Justification::centredLeft, false);
}

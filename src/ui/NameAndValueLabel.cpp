/*
 * Shows a parameter's name under its slider and, for a second after the parameter changes, the
 * parameter's formatted value instead. The label listens to a watched MidiParam, which by default
 * is the owner slider's. On each change it compares the value with lastValue; if they differ, it
 * sets the value text and starts a timer whose callback puts the resting name back. formatValue
 * turns the real value into text through choices, ratios, note lengths, unit scaling and note
 * names. Painting picks a layout from the owner's shape, and while the text editor is open the
 * timer waits and nothing is painted.
 */
#include "ui/NameAndValueLabel.h"

#include "parameters/MidiParam.h"
#include "ui/KW_Slider.h"
#include "ui/UiDrawing.h"

#include <cmath>

namespace
{
bool isPowerOfTwo (double x) noexcept
{
    // Rejects NaN (the negated comparison fails for it), values under 1 and values above 1e15,
    // then requires a whole number with a single set bit: 8 passes (8 & 7 = 0), 6 fails (6 & 5 =
    // 4) and 1 passes.
    if (! (x >= 1.0) || x > 1.0e15)
        return false;
    const auto n = (long long) x;
    return (double) n == x && (n & (n - 1)) == 0;
}

/** A number with as many decimals as its size needs: whole numbers and
    values above 10 without, 1..10 with one, up to 1 with two, each only when
    the fractional part is big enough to show. */
juce::String formatNumber (double b)
{
    // For example, 12.7 gives "12" because values above 10 are truncated, not rounded; 3.05 gives
    // "3" and 3.4 gives "3.4"; 0.256 gives "0.26" and 0.004 gives "0".
    if (b == std::floor (b))
        return juce::String ((long long) b);

    const auto magnitude = std::abs (b);
    const auto fraction = std::abs (b - std::trunc (b));
    const auto integerPart = juce::String ((long long) std::trunc (b));

    if (magnitude > 10.0)
        return integerPart;

    if (magnitude > 1.0)
        return fraction < 0.1 ? integerPart : juce::String (b, 1);

    return fraction < 0.01 ? integerPart : juce::String (b, 2);
}
} // namespace

NameAndValueLabel::NameAndValueLabel (KW_Slider* ownerSlider, const juce::String& name)
    : juce::Label (name, name),
      owner (ownerSlider),
      restingName (name)
{
    setJustificationType (juce::Justification::centred);
    // The label takes no clicks and no keyboard focus, so mouse input goes to whatever lies under
    // it.
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setFont (makeKernedFont (juce::Font (12.0f), 0.075f));
    setSize (50, 10);

    if (owner != nullptr)
        watch (owner->getParameter());
}

NameAndValueLabel::~NameAndValueLabel()
{
    // The timer is stopped and the listener removed before the label goes away, so no callback
    // reaches a destroyed label.
    stopTimer();
    watch (nullptr);
}

void NameAndValueLabel::watch (MidiParam* param)
{
    // Watching the same parameter again does nothing; otherwise the old parameter stops notifying
    // this label before the new one is registered.
    if (watched.get() == param)
        return;

    if (auto* old = watched.get())
        old->removeChangeListener (this);

    watched = param;

    // Only changes from here on show the value.
    if (param != nullptr)
    {
        lastValue = param->getValue();
        param->addChangeListener (this);
    }
}

MidiParam* NameAndValueLabel::getWatched() const
{
    return watched.get();
}

MidiParam* NameAndValueLabel::getParameter() const
{
    // The watched parameter wins; the owner's parameter is only a fallback when nothing is
    // watched.
    if (auto* p = watched.get())
        return p;
    return owner != nullptr ? owner->getParameter() : nullptr;
}

//==============================================================================
// Long: the display rules for a value, in the order they apply (choices,
// ratios, unit scaling, rounding); each may rewrite the value, prefix or unit
// the next one reads.
juce::String NameAndValueLabel::formatValue (const MidiParam& param)
{
    const auto* vo = param.getValueObject();
    // Works on the real value, not the 0..1 one; a non-finite value shows as empty text.
    double b = param.getRealValue();

    if (! std::isfinite (b))
        return {};

    // The prefix applies only when a value object exists. beatGrid, the value object's Q index (0
    // without one), decides the rounding and the measure prefix.
    juce::String prefix = vo != nullptr ? param.valuePrefix : juce::String();
    juce::String unit = param.getUnits();
    juce::String sign;
    const int beatGrid = vo != nullptr ? vo->getQIndex() : 0;

    // "all ints" shows whole beats.
    if (beatGrid == 6)
        b = std::round (b);

    // Named steps stand for themselves.
    if (! param.choices.isEmpty() && ! param.choicesAreTempoDivisions)
    {
        // Named choices split the maximum range evenly: with 3 choices and b at 0.6 of the range,
        // floor(2 × 0.6) = 1 picks the second, and only the very top of the range picks the last.
        // An empty or reversed range shows the first choice, and tempo-division choices skip this
        // and are formatted as numbers.
        const auto& range = param.getMaxRange();
        auto p = range.end > range.start ? range.convertTo0to1 ((float) b) : 0.0f;
        p = std::isfinite (p) ? juce::jlimit (0.0f, 1.0f, p) : 0.0f;
        const auto index = (int) std::floor ((float) (param.choices.size() - 1) * p);
        return param.choices[juce::jlimit (0, param.choices.size() - 1, index)];
    }

    // Measures get a reciprocal prefix only on a beat grid.
    if (unit == "meas")
        prefix = beatGrid != 0 ? "1/" : "";

    bool skipUnitScaling = false;

    if (prefix == ":1")
    {
        // A ratio of x to 1: the value b stands for x = 1 / (1 - b).
        const auto ratio = 1.0 / (1.0 - b);
        // With b = 0.75 the ratio is 4, giving a "4.0:" prefix before the number 1. At b = 1 the
        // ratio is infinite and a fixed symbol replaces it.
        prefix = (std::isfinite (ratio) ? juce::String (ratio, 1) : juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"))) + ":";
        b = 1.0;
        skipUnitScaling = true;
    }
    else if (prefix == "1/" || prefix == "1:")
    {
        // Negative note lengths keep their sign apart, so the reciprocal and the pattern checks
        // work on the magnitude.
        if (b < 0.0)
        {
            sign = "-";
            b = -b;
        }

        // Values too close to 0 or to 1 are shown plainly without the prefix; the others become
        // their reciprocal, with the unit dropped.
        if (b < 0.0001 || b > 0.9999)
        {
            prefix.clear();
        }
        else
        {
            b = 1.0 / b;
            unit.clear();

            // Dotted and triplet lengths are recognised from the reciprocal. b = 0.375 gives
            // 2.667, and 3 × 2.667 = 8 is a power of two, so it reads "1/4 dot"; b = 1/12 gives
            // 12, and 12 / 3 = 4, so it reads "1/8 trip"; b = 0.25 fits neither and reads "1/4".
            if (isPowerOfTwo (std::round (3.0 * b)) && std::round (3.0 * b) >= 2.0)
            {
                b = std::round (1.5 * b);
                unit = "dot";
            }
            else if (isPowerOfTwo (std::round (b / 3.0)) && std::round (b / 3.0) > 1.0)
            {
                b = std::round (2.0 * b / 3.0);
                unit = "trip";
            }
        }
    }

    if (! skipUnitScaling)
    {
        // Thousands move into the unit: 2500 with unit "Hz" becomes 2.5 "kHz", and milliseconds
        // become seconds. Ratios skip this because their number is always 1.
        if (b >= 1000.0)
        {
            b /= 1000.0;
            unit = unit == "ms" ? juce::String ("s") : "k" + unit;
        }

        // Milliseconds of 0.01 or less are multiplied by 1000 and given the smaller unit.
        if (unit == "ms" && b <= 0.01)
        {
            b *= 1000.0;
            unit = juce::String (juce::CharPointer_UTF8 ("\xc2\xb5")) + "s";
        }
    }

    // Just below a whole number reads as that number.
    const auto up = std::ceil (b);
    // For example, 2.9995 becomes 3, while 2.998 stays as it is.
    if (up - b > 0.0 && up - b < 0.001)
        b = up;

    // Semitone values are shown as note names, with middle C in octave 4, when the range starts at
    // 0 or above and reaches past 24. So 60 reads "C4", and the value is clamped to 0..127.
    if (unit == "semis")
    {
        const auto& range = param.getMaxRange();
        if (range.start >= 0.0f && range.end > 24.0f)
            return juce::MidiMessage::getMidiNoteName (juce::jlimit (0, 127, (int) b), false, true, 4);
    }

    return sign + prefix + formatNumber (b) + " " + unit;
}

juce::String NameAndValueLabel::getValueText()
{
    auto* p = getParameter();
    if (p == nullptr)
        return {};

    // Recording the value here keeps showValueIfChanged from firing again for a value that is
    // already shown.
    lastValue = p->getValue();
    return formatValue (*p);
}

//==============================================================================
void NameAndValueLabel::setName (const juce::String& newName)
{
    // The new name is shown immediately and becomes what the timer restores.
    restingName = newName;
    juce::Component::setName (newName);
    setText (newName, juce::dontSendNotification);
}

void NameAndValueLabel::showValueFor (int milliseconds)
{
    // Nothing replaces the text while the user is editing it. Otherwise the value shows and the
    // timer restarts, so repeated changes keep the value up until a second after the last one.
    if (isBeingEdited())
        return;

    setText (getValueText(), juce::dontSendNotification);
    startTimer (milliseconds);
}

void NameAndValueLabel::showValueIfChanged()
{
    // Only a real change from the last recorded value shows the value, for one second.
    if (auto* p = getParameter())
        if (p->getValue() != lastValue)
            showValueFor (1000);
}

void NameAndValueLabel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // JUCE delivers this on the message thread after the change, and several changes may arrive as
    // a single call.
    showValueIfChanged();
}

void NameAndValueLabel::timerCallback()
{
    // While the editor is open the timer keeps running, so the name comes back on the first tick
    // after editing ends.
    if (isBeingEdited())
        return;

    setText (restingName, juce::dontSendNotification);
    stopTimer();
}

void NameAndValueLabel::editorShown (juce::TextEditor* editor)
{
    // Each new edit starts with the discard flag cleared.
    discardingEdit = false;

    // The editor writes in the label's own colour, inherited from the knob.
    if (editor != nullptr)
    {
        const auto text = findColour (juce::Label::textColourId);
        editor->setColour (juce::TextEditor::textColourId, text);
        editor->applyColourToAllText (text);
        editor->setJustification (getJustificationType());
    }
}

void NameAndValueLabel::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    // discardingEdit is set only while the base class handles the escape key.
    discardingEdit = true;
    juce::Label::textEditorEscapeKeyPressed (editor);
    discardingEdit = false;

    // Back to the name shortly, whatever was typed.
    startTimer (1000);
}

void NameAndValueLabel::textWasEdited()
{
    // The typed text gives way to the value the knob made of it.
    if (getParameter() != nullptr)
        setText (getValueText(), juce::dontSendNotification);
    startTimer (1000);
}

//==============================================================================
void NameAndValueLabel::paint (juce::Graphics& g)
{
    auto colour = findColour (juce::Label::textColourId);

    // A disabled owner dims the text to half saturation and 0.4 alpha.
    if (owner != nullptr && ! owner->isEnabled())
        colour = colour.withMultipliedSaturation (0.5f).withAlpha (0.4f);

    if (isBeingEdited())
        return; // the editor shows the text

    if (owner != nullptr && owner->textMode)
    {
        paintTextMode (g, colour);
        return;
    }

    const int w = getWidth(), h = getHeight();
    const auto font = getFont();
    g.setColour (colour);
    g.setFont (font);

    // The layout follows the owner's width over height, taken as 1 without an owner or a height. A
    // near-square owner puts the text bottom-centred, one twice as wide or more fits it inside a 3
    // px inset, and a tall narrow owner either rotates it (style 7) or shrinks the font to at most
    // 12 px or the label height.
    const float r = owner != nullptr && owner->getHeight() > 0 ? (float) owner->getWidth() / (float) owner->getHeight() : 1.0f;

    if (r > 0.5f && r < 2.0f)
    {
        g.drawText (getText(), getLocalBounds(), juce::Justification::centredBottom, true);
    }
    else if (r >= 2.0f)
    {
        if (w >= 20 && h > 9)
            g.drawFittedText (getText(), getLocalBounds().reduced (3), juce::Justification::centred,
                              juce::jmax (1, h - 6), getMinimumHorizontalScale());
    }
    else if (owner != nullptr && owner->style == 7)
    {
        // Tall and narrow: the name runs upwards along the bottom of the widget.
        const juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi,
                                                         (float) w * 0.5f, (float) h - (float) w * 0.5f));
        g.drawFittedText (getText(), 0, h - w, h, w, juce::Justification::centred, 1);
    }
    else
    {
        g.setFont (font.withHeight (juce::jmin (12.0f, (float) h)));
        g.drawText (getText(), getLocalBounds(), juce::Justification::centred, false);
    }
}

void NameAndValueLabel::paintTextMode (juce::Graphics& g, juce::Colour colour)
{
    if (getText().isEmpty())
        return;

    const int w = getWidth(), h = getHeight();
    const auto name = juce::Component::getName();
    // Only the part before the first space is shown as the value, so "2.5 kHz" shows as "2.5" and
    // "1/4 dot" as "1/4".
    const auto valueText = getValueText().upToFirstOccurrenceOf (" ", false, false);
    const int n = getFont().getStringWidth (name);

    const auto nameFont = makeKernedFont (juce::Font (9.0f), 0.075f);
    const auto valueFont = makeKernedFont (juce::Font (11.0f), 0.075f);

    juce::Rectangle<int> nameArea, valueArea;
    juce::Justification nameJustification = juce::Justification::centredLeft;

    // At one and a half times as wide as tall or more, the name sits at the left and the value box
    // to its right with a 2 px gap. Otherwise the name and value take the top and bottom halves, 4
    // px apart.
    if ((float) w >= 1.5f * (float) h)
    {
        nameArea = { 0, 0, n, h };
        valueArea = { n + 2, 0, w - n - 4, h };
    }
    else
    {
        nameArea = { 0, 0, w, h / 2 - 2 };
        valueArea = { 0, h / 2 + 2, w, h / 2 - 2 };
        nameJustification = juce::Justification::centredBottom;
    }

    g.setColour (colour.withMultipliedAlpha (0.7f));
    g.setFont (nameFont);
    g.drawText (name, nameArea, nameJustification, true);

    // The value area gets a faint 0.1-alpha backing in the text colour.
    g.setColour (colour.withMultipliedAlpha (0.1f));
    g.fillRect (valueArea);

    g.setColour (colour);
    g.setFont (valueFont);
    g.drawText (valueText, valueArea, juce::Justification::centred, true);
}

// The style sheet's drawing of JUCE's stock widgets. Colours are looked up on
// the component being drawn, inheriting from its parents, so that a
// colour-shifting panel recolours the stock widgets inside it.

#include "ui/StyleSheet.h"

#include "ui/UiDrawing.h"

#include <cmath>

namespace
{
/** Hue turn of a widget at its position in its parent. */
float positionHue (const juce::Component& c, float factor = 1.0f)
{
    // The hue turn grows with the widget's offset in its parent. For example, a widget at (300,
    // 150) gets (300 + 150) / 15000 = 0.03 of a hue turn, and one at (0, 0) gets none.
    return (float) (c.getX() + c.getY()) * factor / StyleSheet::positionHueDivisor;
}

juce::Colour colourOf (const juce::Component& c, int id)
{
    // Passing true makes JUCE search the component, then each parent in turn, and finally the
    // look-and-feel. A colour set on an enclosing panel therefore reaches every stock widget
    // inside it.
    return c.findColour (id, true);
}

/** The masked form of a secret label's text: a field whose name starts with
    "password" shows one "*" per character; only its prompt (the text equal to
    the field's name, "password" for the password field) is shown as it is. */
juce::String displayedLabelText (const juce::Label& label)
{
    const auto name = label.getName();
    const auto text = label.getText();

    // The prefix test is case-sensitive. Any label whose name does not start with "password" shows
    // its text unchanged. For example, name "password" with text "abc" yields "***", while text
    // "password" is shown as it is.
    if (! name.startsWith ("password") || text == name)
        return text;

    // Each character becomes one "*", so an empty text gives an empty string.
    return juce::String::repeatedString ("*", text.length());
}
} // namespace

//==============================================================================
void StyleSheet::drawButtonShape (juce::Graphics& g, juce::Button& button, bool isMouseOver, bool isButtonDown, bool isToggled)
{
    const int w = button.getWidth(), h = button.getHeight();

    if (w < 10 || h < 10)
        return;

    // The colour ids belong to TextButton, but they are looked up on whatever button is passed, so
    // a DrawableButton uses the same colours.
    auto c = isToggled ? colourOf (button, juce::TextButton::buttonOnColourId)
                       : colourOf (button, juce::TextButton::buttonColourId);

    // The clamp only lowers saturation. A seed-derived colour at saturation 0.8 drops to 0.33,
    // while one at 0.2 keeps 0.2. Toggled buttons skip the clamp and keep the full on colour.
    if (! isToggled)
        c = c.withSaturation (juce::jmin (c.getSaturation(), 0.33f));

    const auto& properties = button.getProperties();

    // This override comes after the clamp, so an "alwaysOn" button keeps the full on colour even
    // when it is off. Only the property's presence counts, not its value.
    if (properties.contains ("alwaysOn"))
        c = colourOf (button, juce::TextButton::buttonOnColourId);

    if (isMouseOver || isButtonDown)
        c = c.brighter (0.2f);

    // Fading comes after brightening, so a disabled button under the mouse is still drawn faded.
    if (! button.isEnabled())
        c = c.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.25f);

    // The hue turn is applied last so it shifts the final colour whatever state produced it.
    c = c.withRotatedHue (positionHue (button));
    // An opaque colour ends at alpha 0.45. A disabled one, already at 0.33, stays at 0.33.
    c = c.withAlpha (juce::jmin (c.getFloatAlpha(), 0.45f));

    // The integer division comes first, so a 101-pixel-wide button centres its gradient at x = 50.
    const auto halfWidth = (float) (w / 2);
    // The fill fades downwards to transparent at y = max(h, w / 2). For a 200 x 40 button the fade
    // ends at y = 100, so the bottom edge is only 40 % faded.
    g.setGradientFill (juce::ColourGradient (c, halfWidth, 0.0f,
                                             c.withAlpha (0.0f), halfWidth, (float) juce::jmax (h, w / 2), false));

    // The fill is inset by one pixel on every side.
    const juce::Rectangle<float> area (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f);

    // "square" must be present and convert to true. Otherwise the corner radius is h / 3 - 2 in
    // integers: a 30-pixel-high button gets 8, and a 10-pixel-high one gets 1.
    if (properties.contains ("square") && (bool) properties["square"])
        g.fillRect (area);
    else
        g.fillRoundedRectangle (area, (float) (h / 3 - 2));
}

// The backgroundColour argument is ignored. The shape takes its colours from the button's own
// colour ids and toggle state.
void StyleSheet::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                       bool highlighted, bool down)
{
    drawButtonShape (g, button, highlighted, down, button.getToggleState());
}

void StyleSheet::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool highlighted, bool down)
{
    // The button's image is a child of its own and draws itself.
    drawButtonShape (g, button, highlighted, down, button.getToggleState());
}

void StyleSheet::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();

    // This threshold is 12 while the background's is 10, so a button 10 or 11 pixels in size gets
    // a background but no text.
    if (w < 12 || h < 12)
        return;

    // Whatever the seed's brightness, lightness is fixed at 0.86, so the text stays light and
    // takes only its hue from the on colour.
    auto c = colourOf (button, juce::TextButton::buttonOnColourId).brighter (0.3f)
                 .withLightness (0.86f)
                 .withRotatedHue (positionHue (button));

    // Disabled text is set to a fixed alpha of 0.33 rather than a multiple of its alpha.
    if (! button.isEnabled())
        c = c.withAlpha (0.33f);

    // Untoggled text is dimmed to two thirds of its brightness. This can add to the disabled fade.
    if (! button.getToggleState())
        c = c.withMultipliedBrightness (0.66f);

    // The button's full height is passed, so the font follows getTextButtonFont's choice for that
    // height.
    g.setFont (getTextButtonFont (button, h));
    g.setColour (c);
    // The text sits inside a 4-pixel margin and may wrap onto at most 2 lines.
    g.drawFittedText (button.getButtonText(), 4, 4, w - 8, h - 8, juce::Justification::centred, 2);
}

void StyleSheet::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    // A toggle button has no tick box. Its state shows only in the outline and text colour: gold
    // when on, faint desaturated text colour when off.
    const auto c = button.getToggleState()
                       ? juce::Colours::gold
                       : colourOf (button, textColourId).withAlpha (0.33f).withMultipliedSaturation (0.5f);
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();

    g.setColour (c);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 5.0f, 0.7f);
    // The font height is capped at 12. For example, a 20-pixel-high button gets 12, and a
    // 12-pixel-high one gets 9.
    g.setFont (juce::Font (juce::jmin (0.75f * h, 12.0f)));
    // Up to 10 lines are allowed, so long labels wrap rather than shrink to one line.
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 10);
}

//==============================================================================
void StyleSheet::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // The background is drawn first so the arrow lands on top of it.
    drawComboBoxBackground (g, box);

    // The arrow in the rightmost square, at most 0.2 of it tall.
    const auto m = (float) juce::jmin (width, height);
    // The arrow sits in the rightmost m x m square. For a 120 x 24 box, m = 24 and left = 96, so
    // the triangle spans x 103.2 to 112.8 and y 10.8 to 15.6.
    const auto left = (float) width - m;
    juce::Path arrow;
    arrow.addTriangle (left + 0.3f * m, 0.45f * m, left + 0.7f * m, 0.45f * m, left + 0.5f * m, 0.65f * m);

    // The arrow is faint, with alpha 0.15, dropping to 0.045 when the box is disabled.
    auto alpha = 0.15f;
    if (! box.isEnabled())
        alpha *= 0.3f;

    g.setColour (colourOf (box, textColourId).withAlpha (alpha));
    g.fillPath (arrow);
}

void StyleSheet::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Centred, clear of the arrow square on both sides.
    const auto m = juce::jmin (box.getWidth(), box.getHeight());
    // The horizontal inset is the arrow square's size, but never more than a quarter of the width.
    // A 120 x 24 box loses 24 on each side, leaving a 72-wide label; a 40 x 24 box loses only 10
    // on each side.
    label.setBounds (box.getLocalBounds().reduced (juce::jmin (m, box.getWidth() / 4), 1));
    // The font and justification are reset every time the box lays out its label, overriding any
    // set on the label directly.
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centred);
}

void StyleSheet::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The background is filled even when the label is too small for text or is being edited.
    g.fillAll (colourOf (label, juce::Label::backgroundColourId));

    const int w = label.getWidth(), h = label.getHeight();

    // While the label is being edited its text is skipped, because the editor shows it.
    if (w >= 10 && h >= 10 && ! label.isBeingEdited())
    {
        auto c = colourOf (label, juce::Label::textColourId);
        if (! label.isEnabled())
            c = c.withMultipliedAlpha (0.25f);

        g.setColour (c);
        g.setFont (label.getFont());
        // Passing h - 6 as the line limit lets the text wrap as far as the height allows. A
        // 20-pixel label allows 14 lines, and the jmax keeps at least one line.
        g.drawFittedText (displayedLabelText (label), 3, 3, w - 6, h - 6, label.getJustificationType(),
                          juce::jmax (1, h - 6), label.getMinimumHorizontalScale());
    }

    const auto outline = colourOf (label, juce::Label::outlineColourId);

    // The outline is drawn only when its colour is not transparent. Its gradient runs from half
    // alpha at the top to nothing at the bottom, so the lower edge fades out.
    if (! outline.isTransparent())
    {
        g.setGradientFill (juce::ColourGradient (outline.withAlpha (0.5f), 0.0f, 0.0f,
                                                 outline.withAlpha (0.0f), 0.0f, (float) h, false));
        g.drawRect (label.getLocalBounds(), 1);
    }
}

void StyleSheet::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    // A disabled editor takes the framework's panel colour instead of its own background colour.
    g.fillAll (editor.isEnabled() ? colourOf (editor, juce::TextEditor::backgroundColourId)
                                  : colourOf (editor, panelColourId));
}

void StyleSheet::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    juce::Colour c;

    // Passing true counts focus held by a child of the editor. A read-only editor shows the plain
    // outline even when focused.
    if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
        c = colourOf (editor, juce::TextEditor::focusedOutlineColourId);
    else
        c = colourOf (editor, juce::TextEditor::outlineColourId);

    if (! editor.isEnabled())
        c = c.withMultipliedAlpha (0.5f); // a transparent outline stays transparent

    g.setColour (c);
    g.drawRect (0, 0, width, height, 1);
}

//==============================================================================
void StyleSheet::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                   float sliderPos, float minSliderPos, float maxSliderPos,
                                   juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The slider's whole component, its children included, is set to half opacity while disabled.
    // This happens each time it paints.
    slider.setAlpha (slider.isEnabled() ? 1.0f : 0.5f);

    const bool vertical = slider.isVertical();
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat();

    if (slider.isTwoValue() || slider.isThreeValue())
    {
        const bool enabled = slider.isEnabled();
        // The range sliders use fixed alphas: 0.5 when enabled and 0.25 when disabled, for both
        // the deep bar and the selected span.
        const auto deep = colourOf (slider, deepColourId).withAlpha (enabled ? 0.5f : 0.25f);
        const auto textColour = colourOf (slider, textColourId);
        const auto range = textColour.withAlpha (enabled ? 0.5f : 0.25f);
        const auto lines = enabled ? textColour : textColour.withMultipliedBrightness (0.5f);

        if (vertical)
        {
            const auto bar = area.withSizeKeepingCentre (area.getWidth() * 0.5f, area.getHeight());
            g.setColour (deep);
            g.fillRoundedRectangle (bar, 4.0f);
            g.setColour (range);
            // On a vertical slider larger values sit higher, so maxSliderPos is the top and
            // minSliderPos the bottom of the span.
            g.fillRoundedRectangle (bar.withTop (maxSliderPos).withBottom (minSliderPos), 4.0f);
            g.setColour (lines);
            // Each marker is a 3-pixel line centred on its position and crossing the whole area.
            g.fillRect (area.getX(), minSliderPos - 1.5f, area.getWidth(), 3.0f);
            g.fillRect (area.getX(), maxSliderPos - 1.5f, area.getWidth(), 3.0f);
        }
        else
        {
            const auto bar = area.withSizeKeepingCentre (area.getWidth(), area.getHeight() * 0.5f);
            g.setColour (deep);
            g.fillRoundedRectangle (bar, 4.0f);
            g.setColour (range);
            g.fillRoundedRectangle (bar.withLeft (minSliderPos).withRight (maxSliderPos), 4.0f);
            g.setColour (lines);
            g.fillRect (minSliderPos - 1.5f, area.getY(), 3.0f, area.getHeight());
            g.fillRect (maxSliderPos - 1.5f, area.getY(), 3.0f, area.getHeight());
        }

        return;
    }

    // Single value: the bar runs from zero when the range spans it, else from the start.
    const auto p = (float) slider.valueToProportionOfLength (slider.getValue());
    // The test is strict, so a range of exactly 0 to 1 starts from the beginning. For a linear
    // range of -12 to 12 with value 6, p0 = 0.5 and p = 0.75, so the bar fills from 0.5 to 0.75.
    const bool spansZero = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    const auto p0 = spansZero ? (float) slider.valueToProportionOfLength (0.0) : 0.0f;
    // Ordering the two ends lets negative values fill from zero towards the start. Value -6 in
    // that range fills 0.25 to 0.5.
    const auto from = juce::jmin (p0, p), to = juce::jmax (p0, p);

    g.setColour (colourOf (slider, juce::Slider::backgroundColourId));

    if (vertical)
    {
        // The strip covers the middle half of the slider's thickness.
        const auto strip = juce::Rectangle<float> (area.getX() + area.getWidth() * 0.25f, area.getY(),
                                                   area.getWidth() * 0.5f, area.getHeight());
        g.fillRect (strip);
        g.setColour (colourOf (slider, juce::Slider::trackColourId));
        // Vertical proportions are measured up from the bottom edge, so proportion 0 is the
        // bottom.
        g.fillRect (strip.withTop (area.getBottom() - to * area.getHeight())
                         .withBottom (area.getBottom() - from * area.getHeight()));
    }
    else
    {
        const auto strip = juce::Rectangle<float> (area.getX(), area.getY() + area.getHeight() * 0.25f,
                                                   area.getWidth(), area.getHeight() * 0.5f);
        g.fillRect (strip);
        g.setColour (colourOf (slider, juce::Slider::trackColourId));
        g.fillRect (strip.withLeft (area.getX() + from * area.getWidth())
                         .withRight (area.getX() + to * area.getWidth()));
    }

    // The thumb is drawn last, over the track.
    drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void StyleSheet::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPos, float, float, juce::Slider::SliderStyle style,
                                        juce::Slider& slider)
{
    // Unlike positionHue, this turn uses only x, scaled by 1.1. Sliders stacked in one column
    // therefore share a hue.
    const auto hue = (float) slider.getX() * 1.1f / positionHueDivisor;
    const auto background = colourOf (slider, backgroundColourId).withRotatedHue (hue);
    const auto highlight = colourOf (slider, highlightColourId).withRotatedHue (hue);
    const auto panel = colourOf (slider, panelColourId).withRotatedHue (hue);
    const auto textColour = colourOf (slider, textColourId).withRotatedHue (hue);

    // Bar styles get no handle, only a white line at 66 % opacity across the value position.
    if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
    {
        g.setColour (juce::Colours::white.withAlpha (0.66f));
        if (style == juce::Slider::LinearBar)
            g.drawVerticalLine ((int) sliderPos, (float) y, (float) (y + height));
        else
            g.drawHorizontalLine ((int) sliderPos, (float) x, (float) (x + width));
        return;
    }

    if (slider.isHorizontal())
    {
        const auto h = (float) height;
        // The centre is clamped so the h / 2-wide thumb stays inside the slider. With x = 0, width
        // 200 and h = 20, the centre is held between 5 and 195.
        const auto centre = juce::jlimit ((float) x + h * 0.25f, (float) (x + width) - h * 0.25f, sliderPos);
        const juce::Rectangle<float> thumb (centre - h * 0.25f, (float) y, h * 0.5f, h);

        // The vertical gradient runs from highlight at the top, through background from 30 % to 60
        // %, to panel at the bottom.
        juce::ColourGradient fill (highlight, 0.0f, thumb.getY(), panel, 0.0f, thumb.getBottom(), false);
        fill.addColour (0.3, background);
        fill.addColour (0.6, background);
        g.setGradientFill (fill);
        g.fillRoundedRectangle (thumb, 6.0f);

        g.setColour (textColour.withAlpha (0.5f));
        // Five grip lines sit at 0, ±h / 12 and ±h / 6 from the centre, each 4 pixels short of the
        // thumb's top and bottom.
        for (float offset : { 0.0f, h / 12.0f, -h / 12.0f, h / 6.0f, -h / 6.0f })
            g.drawLine (centre + offset, thumb.getY() + 4.0f, centre + offset, thumb.getBottom() - 4.0f, 0.7f);

        g.setColour (highlight);
        g.drawRoundedRectangle (thumb, 6.0f, 0.5f);
        return;
    }

    // Vertical: a handle centred on the value, its halves shaded apart.
    const auto handleWidth = (float) juce::jmin (width, 35);
    // The handle is at most 35 wide and at most 16 high. For example, a 60-wide slider gets 35 x
    // 16, since 0.6 x 35 = 21 is capped, and a 20-wide one gets 20 x 12.
    const auto handleHeight = juce::jmin (handleWidth * 0.6f, 16.0f);
    const juce::Rectangle<float> handle ((float) x + ((float) width - handleWidth) * 0.5f, sliderPos - handleHeight * 0.5f,
                                         handleWidth, handleHeight);
    // Splitting at sliderPos puts the join of the two halves exactly on the value.
    const auto upper = handle.withBottom (sliderPos), lower = handle.withTop (sliderPos);

    // The two halves mirror each other: text colour at the outer edges, background at the split.
    g.setGradientFill (juce::ColourGradient (textColour, 0.0f, upper.getY(), background, 0.0f, upper.getBottom(), false));
    g.fillRoundedRectangle (upper, 4.0f);
    g.setGradientFill (juce::ColourGradient (background, 0.0f, lower.getY(), textColour, 0.0f, lower.getBottom(), false));
    g.fillRoundedRectangle (lower, 4.0f);
    g.setColour (highlight);
    g.drawRoundedRectangle (handle, 4.0f, 1.0f);
}

void StyleSheet::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                   float startAngle, float endAngle, juce::Slider& slider)
{
    // Any text box is removed the first time the knob paints, because the value is drawn inside
    // the knob instead.
    if (slider.getTextBoxPosition() != juce::Slider::NoTextBox)
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (3.0f);
    // The total inset is 6 pixels from the bounds: a 60 x 60 slider gives a radius of 24.
    const auto radius = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f - 3.0f;
    const auto centre = area.getCentre();

    // A slider too small for an arc still draws its name and value.
    if (radius > 0.0f)
    {
        juce::Path track, value;
        track.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle, endAngle, true);
        // The value arc covers the given proportion of the sweep. With angles -2.4 to 2.4 and
        // proportion 0.5, it ends at 0.
        value.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle,
                             startAngle + (endAngle - startAngle) * proportion, true);

        g.setColour (colourOf (slider, deepColourId));
        g.strokePath (track, juce::PathStrokeType (6.0f));
        g.setColour (colourOf (slider, highlightColourId));
        g.strokePath (value, juce::PathStrokeType (6.0f));
    }

    const auto textColour = colourOf (slider, textColourId);
    g.setFont (getPopupMenuFont());
    g.setColour (textColour.withAlpha (0.6f));
    // The name is centred in the top half at 60 % opacity. The value is centred in the full
    // height, so it lands below the name.
    g.drawText (slider.getName(), x, y, width, height / 2, juce::Justification::centred, true);
    g.setColour (textColour);
    g.drawText (slider.getTextFromValue (slider.getValue()), x, y, width, height, juce::Justification::centred, true);
}

//==============================================================================
void StyleSheet::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                bool vertical, int thumbStart, int thumbSize, bool, bool)
{
    g.fillAll (colourOf (bar, juce::ScrollBar::backgroundColourId));

    // The corner radius is half the thickness, so both ends of the track are fully round.
    const auto thickness = (float) (vertical ? width : height) - 2.0f;
    juce::Path track, thumb;
    track.addRoundedRectangle ((float) x + 1.0f, (float) y + 1.0f, (float) width - 2.0f, (float) height - 2.0f, thickness * 0.5f);

    // A thumb size of 0 leaves the thumb path empty, and only the track is drawn. The thumb is
    // inset 2 pixels inside the bar.
    if (thumbSize > 0)
    {
        const auto area = (vertical ? juce::Rectangle<int> (x, thumbStart, width, thumbSize)
                                    : juce::Rectangle<int> (thumbStart, y, thumbSize, height)).toFloat().reduced (2.0f);
        thumb.addRoundedRectangle (area, (vertical ? area.getWidth() : area.getHeight()) * 0.5f);
    }

    const auto thumbColour = colourOf (bar, juce::ScrollBar::thumbColourId);
    // across maps a fraction of the bar's thickness to a coordinate. On a vertical bar with x = 0
    // and width 10, 0.7 maps to 7.
    const auto across = [&] (float fraction) { return (float) (vertical ? x : y) + (float) (vertical ? width : height) * fraction; };
    const auto gradientAcross = [&] (juce::Colour from, float fromFraction, juce::Colour to, float toFraction)
    {
        return vertical ? juce::ColourGradient (from, across (fromFraction), 0.0f, to, across (toFraction), 0.0f, false)
                        : juce::ColourGradient (from, 0.0f, across (fromFraction), to, 0.0f, across (toFraction), false);
    };

    // Track, then its shading.
    if (isColourSpecified (juce::ScrollBar::trackColourId))
    {
        // The track colour is looked up on the style sheet itself rather than on the bar. Colours
        // set on the bar or its parents do not reach it, while the thumb colour does.
        const auto trackColour = findColour (juce::ScrollBar::trackColourId);
        g.setGradientFill (gradientAcross (trackColour, 0.0f, trackColour, 0.7f));
    }
    else
    {
        // Without a track colour, the track is the thumb colour under black overlays. The overlay
        // is heavier at the near edge and lighter by 70 % of the thickness.
        g.setGradientFill (gradientAcross (thumbColour.overlaidWith (juce::Colour (0x44000000)), 0.0f,
                                           thumbColour.overlaidWith (juce::Colour (0x19000000)), 0.7f));
    }
    g.fillPath (track);

    // A second pass darkens the far 40 % of the track with a faint shadow that fades out at the
    // edge.
    g.setGradientFill (gradientAcross (juce::Colour (0x19000000), 0.6f, juce::Colours::transparentBlack, 1.0f));
    g.fillPath (track);

    // The shaded track is finished here, so an empty thumb stops the drawing at this point.
    if (thumb.isEmpty())
        return;

    g.setColour (thumbColour);
    g.fillPath (thumb);

    {
        // A sheen over the far half of the thumb.
        juce::Graphics::ScopedSaveState state (g);
        // The clip keeps only the far half of the bar's thickness. The saved state restores the
        // clip when the block ends.
        const auto middle = across (0.5f);
        if (vertical)
            g.reduceClipRegion (juce::Rectangle<float> (middle, (float) y, (float) (x + width) - middle, (float) height).toNearestInt());
        else
            g.reduceClipRegion (juce::Rectangle<float> ((float) x, middle, (float) width, (float) (y + height) - middle).toNearestInt());

        g.setGradientFill (gradientAcross (juce::Colour (0x10000000), 0.6f, juce::Colours::transparentBlack, 1.0f));
        g.fillPath (thumb);
    }

    // The thumb's outline is stroked last, 0.4 pixels wide, over its fill and sheen.
    g.setColour (juce::Colour (0x4c000000));
    g.strokePath (thumb, juce::PathStrokeType (0.4f));
}

int StyleSheet::getDefaultScrollbarWidth()
{
    // This width is used for scrollbars that do not set one themselves.
    return 10;
}

//==============================================================================
void StyleSheet::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto w = (float) width, h = (float) height;
    // The hue turn comes from the menu's size. For example, a 200 x 300 menu gets 500 x 1.1 /
    // 15000 ≈ 0.037.
    const auto d = (w + h) * 1.1f / positionHueDivisor;

    // The last argument makes the gradient radial. It spreads from panel at the top-left corner to
    // a darkened, hue-turned background at the far corner.
    g.setGradientFill (juce::ColourGradient (findColour (panelColourId), 0.0f, 0.0f,
                                             findColour (backgroundColourId).darker (0.4f).withRotatedHue (d), w, h, true));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    // The outline also uses a radial gradient, from contrast to its hue-turned form, over a
    // 1-pixel rounded border.
    const auto contrast = findColour (contrastColourId);
    g.setGradientFill (juce::ColourGradient (contrast, 0.0f, 0.0f, contrast.withRotatedHue (d), w, h, true));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
}

void StyleSheet::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& name)
{
    // x and y are weighted by half each, so a header at (0, 100) turns the hue by 50 / 15000.
    const auto d = ((float) area.getX() * 0.5f + (float) area.getY() * 0.5f) / positionHueDivisor;

    g.setColour (findColour (panelColourId).withRotatedHue (d));
    g.fillRect (area);

    g.setFont (getPopupMenuFont().boldened());
    g.setColour (findColour (juce::PopupMenu::headerTextColourId).withRotatedHue (d));
    // The name is inset 12 pixels from the left and kept to the top 80 % of the area, aligned
    // bottom-left on one line.
    g.drawFittedText (name, area.getX() + 12, area.getY(), area.getWidth() - 16, (int) ((float) area.getHeight() * 0.8f),
                      juce::Justification::bottomLeft, 1);
}

//==============================================================================
void StyleSheet::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float) width, h = (float) height;
    const auto background = findColour (juce::TooltipWindow::backgroundColourId);
    const auto outline = findColour (juce::TooltipWindow::outlineColourId);

    g.setGradientFill (juce::ColourGradient (background, 0.0f, 0.0f, background.withMultipliedBrightness (0.66f), 0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);
    g.setGradientFill (juce::ColourGradient (outline, 0.0f, 0.0f, outline.brighter (0.3f), 0.0f, h, false));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 5.0f, 1.0f);

    // "Title\nsentence": a bold white title over a light grey body.
    juce::AttributedString layoutText;
    layoutText.setJustification (juce::Justification::topLeft);
    layoutText.setWordWrap (juce::AttributedString::byWord);
    const auto body = makeKernedFont (juce::Font (12.0f), 0.075f);
    // Only the first newline splits title from body. Any later newlines stay inside the body.
    const int lineBreak = text.indexOfChar ('\n');

    if (lineBreak >= 0)
    {
        // The title keeps its newline so the body starts on the next line.
        layoutText.append (text.substring (0, lineBreak) + "\n",
                           makeKernedFont (juce::Font (14.0f, juce::Font::bold), 0.075f), juce::Colours::white);
        layoutText.append (text.substring (lineBreak + 1), body, juce::Colours::lightgrey);
    }
    else
    {
        // Without a newline, the whole text is drawn as white body text.
        layoutText.append (text, body, juce::Colours::white);
    }

    juce::TextLayout layout;
    layout.createLayout (layoutText, w - 12.0f);
    // The text is laid out 12 pixels narrower than the tooltip and drawn from an 8-pixel margin.
    layout.draw (g, { 8.0f, 8.0f, w - 8.0f, h - 16.0f });
}

juce::Rectangle<int> StyleSheet::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                   juce::Rectangle<int> parentArea)
{
    juce::AttributedString text;
    text.setJustification (juce::Justification::topLeft);
    // The size is measured with a single 13-point face and no separate title, wrapping at 400
    // pixels.
    text.append (tipText, makeKernedFont (juce::Font (13.0f), 0.075f), juce::Colours::white);

    juce::TextLayout layout;
    layout.createLayout (text, 400.0f);

    const auto w = juce::roundToInt (layout.getWidth()) + 16;
    const auto h = juce::roundToInt (layout.getHeight()) + 12;
    // Padding adds 16 in width and 12 in height, so a 180 x 30 layout gives a 196 x 42 tooltip. It
    // opens 12 right of and 20 below the mouse, shifted to stay inside the parent area.
    return juce::Rectangle<int> (screenPos.x + 12, screenPos.y + 20, w, h).constrainedWithin (parentArea);
}

//==============================================================================
void StyleSheet::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area,
                                           juce::Colour backgroundColour, bool isOpen, bool isMouseOver)
{
    juce::Path triangle;
    // The triangles are built in a unit square: an open node points down, a closed one points
    // right.
    if (isOpen)
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);

    // The box spans the area's width less 4 and half its height, centred. A 16 x 16 area gives 12
    // x 8.
    const auto box = area.reduced (2.0f, 0.0f).withSizeKeepingCentre (area.getWidth() - 4.0f, area.getHeight() * 0.5f);
    // Passing true preserves the proportions, so the triangle is scaled uniformly into the box.
    triangle.applyTransform (triangle.getTransformToScaleToFit (box, true));

    // The colour contrasts with the row, but its brightness is then fixed at 0.5. Only the
    // mouse-over alpha distinguishes hovered nodes.
    g.setColour (backgroundColour.contrasting().withAlpha (isMouseOver ? 0.8f : 0.5f).withBrightness (0.5f));
    g.fillPath (triangle);
}

void StyleSheet::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const auto bounds = header.getLocalBounds();
    const auto panel = colourOf (header, panelColourId);

    // The gradient runs from panel at the top to highlight at the bottom. A 1-pixel panel line
    // then closes the bottom edge.
    g.setGradientFill (juce::ColourGradient (panel, 0.0f, 0.0f, colourOf (header, highlightColourId),
                                             0.0f, (float) bounds.getHeight(), false));
    g.fillRect (bounds);
    g.setColour (panel);
    g.fillRect (bounds.withTop (bounds.getBottom() - 1));
}

void StyleSheet::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                                        int, int width, int height, bool, bool, int columnFlags)
{
    // Only the first letter is capitalised, so "user_Name" becomes "User_Name", which is then
    // shortened. An empty name stays empty.
    auto name = columnName.substring (0, 1).toUpperCase() + columnName.substring (1);
    if (name == "User_Name")
        name = "User";

    g.setFont (juce::Font (13.0f, juce::Font::italic));
    // These colours come straight from this style sheet's palette (8 text, 7 accent), so colours
    // set on the header or its parents do not change them.
    g.setColour (palette[8].withMultipliedAlpha (0.5f));
    g.drawText (name, 4, 4, width - 8, height - 8, juce::Justification::centredLeft, false);

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;

    if (forwards || backwards)
    {
        // The sort arrow occupies the rightmost height x height square. Forwards sorting points it
        // up, backwards down.
        const auto h = (float) height, left = (float) (width - height);
        juce::Path triangle;
        if (forwards)
            triangle.addTriangle (left + 0.3f * h, 0.65f * h, left + 0.7f * h, 0.65f * h, left + 0.5f * h, 0.35f * h);
        else
            triangle.addTriangle (left + 0.3f * h, 0.35f * h, left + 0.7f * h, 0.35f * h, left + 0.5f * h, 0.65f * h);

        g.setColour (palette[7]);
        g.fillPath (triangle);
    }

    g.setColour (colourOf (header, panelColourId));
    // A divider on the right edge, 3 pixels short at both ends, separates the columns.
    g.drawVerticalLine (width - 1, 3.0f, (float) height - 3.0f);
}

int StyleSheet::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    const juce::Font font ((float) tabDepth * 0.6f);
    const auto width = font.getStringWidth (button.getButtonText().trim()) + getTabButtonOverlap (tabDepth) * 2;
    // The width is clamped to between 2 and 8 tab depths, plus 20. With tabDepth 30 it lies
    // between 80 and 260.
    return juce::jlimit (tabDepth * 2, tabDepth * 8, width) + 20;
}

void StyleSheet::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    juce::Path triangle;
    // The triangle fills the bottom-right half of the resizer, 2 pixels in from the right and
    // bottom.
    triangle.addTriangle (0.0f, (float) h - 2.0f, (float) w - 2.0f, (float) h - 2.0f, (float) w - 2.0f, 0.0f);
    g.setColour (findColour (textColourId).withAlpha (0.15f));
    g.fillPath (triangle);
}

void StyleSheet::drawResizableFrame (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border)
{
    // An empty border draws nothing.
    if (border.isEmpty())
        return;

    // Excluding the inner area confines drawing to the border band. The 1-pixel rect just outside
    // the inner area lies within that band.
    const auto inner = border.subtractedFrom (juce::Rectangle<int> (w, h));
    juce::Graphics::ScopedSaveState state (g);
    g.excludeClipRegion (inner);
    g.setColour (findColour (backgroundColourId));
    g.drawRect (inner.expanded (1), 1);
}

void StyleSheet::playAlertSound()
{
}

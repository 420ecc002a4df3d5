#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Drawing helpers shared by the style sheet and the framework's widgets.
    Message thread (they read colours through the given components). */

/** `font` with the given extra kerning factor. Menus, combo boxes and labels
    use makeKernedFont (juce::Font (12.0f), 0.075f). */
juce::Font makeKernedFont (juce::Font font, float extraKerning);

/** The common background of the icon selectors: the whole area in the box's
    colour 10034 at alpha 0.25, outlined (1 px) with a vertical gradient from
    colour 10020 at alpha 0 (top) to 10020 at alpha 0.9 (bottom). */
void drawComboBoxBackground (juce::Graphics& g, juce::Component& box);

/** A new path: a line from (curve's left bound, baselineY) to the curve's first
    point, the curve's lines and curves up to the end of its first sub-path
    (close markers skipped), and a line to (curve's right bound, baselineY). */
juce::Path closeCurveToBaseline (const juce::Path& curve, float baselineY);

/** The filled and stroked curve of the waveform and modulator graphs, in the
    owner's colours: a vertical gradient fill down to the baseline that fades
    out at it, and a 1.5 px stroke with a radial gradient. Nothing when the
    owner is smaller than 20 x 10 or the curve has no extent. */
void drawFilledCurve (juce::Graphics& g, juce::Component& owner, juce::Path curve, float baselineY);

/** The rounded pad with two gradient outlines of floating windows, the busy
    overlay, news items and dragged preset rows: `r` filled with `c`
    (corner 4), outlined twice with a radial gradient between c brighter and c
    darker (hue turned by the position). */
void drawBox (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c);

/** The light-reflection overlay that graphs, image views and panels draw
    last: a faint radial gradient of the component's colour 10020 (blended
    towards white) whose centre leans towards the middle of the monitor. */
void paintSheen (juce::Graphics& g, juce::Component& c);

/*
 * Paints one popup-menu row from a copied icon, a text and a tick flag, and keeps no other state.
 */
#include "ui/CustomMenuItem.h"

#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

CustomMenuItem::CustomMenuItem (const juce::DrawablePath& iconToCopy, const juce::String& itemText, bool isTicked)
    : text (itemText),
      ticked (isTicked)
{
    icon.setPath (iconToCopy.getPath());
    icon.setFill (iconToCopy.getFill());
    icon.setStrokeFill (iconToCopy.getStrokeFill());
    // Keeps the source stroke's joint and end styles but forces a thickness of 1.
    icon.setStrokeType (juce::PathStrokeType (1.0f, iconToCopy.getStrokeType().getJointStyle(),
                                              iconToCopy.getStrokeType().getEndStyle()));
}

CustomMenuItem::~CustomMenuItem() = default;

void CustomMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 100;
    idealHeight = 25;
}

void CustomMenuItem::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto row = juce::Rectangle<int> (2, 2, w - 4, h - 4);
    const auto contrast = findColour (StyleSheet::contrastColourId, true);

    // Hover and tick each lay a half-transparent fill over the row inset by 2 pixels. A ticked row
    // under the mouse gets both fills, the tick's turned in hue by 0.15.
    if (isMouseOver() || isItemHighlighted())
    {
        g.setColour (contrast.withAlpha (0.5f));
        g.fillRect (row);
    }

    if (ticked)
    {
        g.setColour (contrast.withRotatedHue (0.15f).withAlpha (0.5f));
        g.fillRect (row);
    }

    const auto textColour = findColour (StyleSheet::textColourId, true);
    g.setFont (makeKernedFont (juce::Font (12.0f), 0.075f));

    if (text.isNotEmpty())
    {
        if (icon.getPath().getLength() != 0.0f)
        {
            // The icon fills an (h - 4) x (h - 8) box at the left and the text starts at h + 4;
            // for h = 25 the box is 21 x 17 and the text begins at x = 29.
            icon.drawWithin (g, juce::Rectangle<int> (2, 4, juce::jmax (h - 4, 0), juce::jmax (h - 8, 0)).toFloat(),
                             juce::RectanglePlacement::centred, 1.0f);
            g.setColour (textColour);
            g.drawText (text, h + 4, 0, w - h - 4, h, juce::Justification::centredLeft, true);
        }
        else
        {
            g.setColour (textColour);
            g.drawText (text, 4, 4, w - 8, h - 8, juce::Justification::centredLeft, true);
        }
        return;
    }

    // A row with no text stretches the icon over the row, 10 pixels in from each side and 3 from
    // the top and bottom.
    icon.drawWithin (g, juce::Rectangle<int> (10, 3, juce::jmax (w - 20, 0), juce::jmax (h - 6, 0)).toFloat(),
                     juce::RectanglePlacement::stretchToFit, 1.0f);
}

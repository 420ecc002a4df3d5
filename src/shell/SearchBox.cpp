/*
 * Implements the search field as a label whose own text doubles as the placeholder, so "showing
 * the placeholder" is a text comparison rather than a separate flag. Opening the editor clears the
 * placeholder, emptying the text restores it, and a press in the right-hand square clears typed
 * text. Paint draws a pill-shaped field holding either the word "Search" with an icon or the typed
 * text with an "X" mark, then a gradient outline that brightens with hover and focus.
 */
#include "shell/SearchBox.h"

#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

SearchBox::SearchBox() : juce::Label ("search", placeholder)
{
    setJustificationType (juce::Justification::centred);
    // A single or a double click opens the editor, and losing focus keeps what was typed rather
    // than discarding it.
    setEditable (true, true, false);
    setBorderSize (juce::BorderSize<int> (4));
    setColour (juce::Label::textColourId, findColour (StyleSheet::textColourId));
}

bool SearchBox::showsPlaceholder() const
{
    // The comparison ignores case, so a typed "Search" or "SEARCH" also counts as the placeholder
    // and is drawn as such.
    return getText().equalsIgnoreCase (placeholder);
}

void SearchBox::textWasChanged()
{
    // An emptied field shows the placeholder again; the listeners still hear
    // of the change, with the placeholder as the text.
    if (getText().trim().isEmpty())
        setText (placeholder, juce::dontSendNotification);
}

void SearchBox::editorShown (juce::TextEditor* editor)
{
    // Typing starts from an empty field rather than from the placeholder.
    if (editor != nullptr && showsPlaceholder())
        editor->setText ({}, false);
}

void SearchBox::mouseDown (const juce::MouseEvent& e)
{
    // The clear area is the rightmost square whose side is the field's height: in a 200 x 24
    // field, presses with x above 176.
    if (! showsPlaceholder() && e.x > getWidth() - getHeight())
    {
        // The clear mark: back to the placeholder and the empty search.
        hideEditor (true);
        // Listeners hear of the empty text synchronously, before this press returns.
        setText ({}, juce::sendNotificationSync);
        return;
    }

    juce::Label::mouseDown (e);
}

void SearchBox::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // A radius of half the height gives round ends, and the inset keeps text clear of the curve:
    // for h = 24, r = 12 and inset = 9.6.
    const float r = h * 0.5f, inset = r * 0.8f;
    const auto text = findColour (StyleSheet::textColourId);
    setColour (juce::TextEditor::textColourId, text);

    g.setColour (findColour (StyleSheet::deepColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, r);

    if (! isBeingEdited())
    {
        g.setColour (findColour (StyleSheet::backgroundColourId).withBrightness (0.8f));
        g.setFont (makeKernedFont (juce::Font (13.0f), 0.075f));
        // Whitespace-only text is drawn like the placeholder.
        if (showsPlaceholder() || getText().trim().isEmpty())
        {
            // The icon's side shrinks with the field: h = 24 gives a 9-px square.
            const float s = h - 15.0f;
            // Only a StyleSheet look-and-feel has the icon set; with any other, the text is drawn
            // alone.
            if (auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
            {
                auto path = style->icons[78].getPath();
                // Fits the icon into an s x s square at the right, inset from the edge and centred
                // vertically.
                path.applyTransform (path.getTransformToScaleToFit (w - s - inset, (h - s) / 2.0f, s, s, true));
                g.strokePath (path, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
            }
            g.drawText ("Search", juce::Rectangle<float> (inset, 2.0f, w - inset - s, h - 4.0f), juce::Justification::centredLeft, false);
        }
        else
        {
            // The mark's square is at least 20 px: h = 24 gives 20, h = 30 gives 22; the text
            // stops before it.
            const float s2 = juce::jmax (h - 8.0f, 20.0f);
            g.drawText (getText(), juce::Rectangle<float> (inset, 2.0f, w - inset - s2, h - 4.0f), juce::Justification::centredLeft, false);
            g.setColour (juce::Colours::darkred.interpolatedWith (juce::Colours::darkgrey, 0.66f));
            g.setFont (makeKernedFont (juce::Font (12.0f), 0.075f));
            g.drawText ("X", juce::Rectangle<float> (w - s2 - 4.0f, h / 2.0f - s2 / 2.0f, s2, s2), juce::Justification::centred, false);
        }
    }

    // Fields under 8 px in either direction get no outline.
    if (w >= 8.0f && h >= 8.0f)
    {
        auto c1 = findColour (StyleSheet::highlightColourId);
        c1 = c1.withBrightness (c1.getBrightness() * 0.5f);
        // The hue shifts slightly with width: a 300-px field rotates it by 0.02.
        auto c2 = findColour (StyleSheet::panelColourId).withRotatedHue (w / 15000.0f);
        if (isMouseOver (true))
        {
            c1 = c1.withMultipliedBrightness (1.2f);
            c2 = c2.withMultipliedBrightness (1.25f);
        }
        // Focus is applied after hover, so both compound: c1 becomes 1.2 x 1.4 = 1.68 times
        // brighter.
        if (hasKeyboardFocus (true))
        {
            c2 = c2.withMultipliedBrightness (1.5f);
            c1 = c1.withMultipliedBrightness (1.4f);
        }
        g.setGradientFill (juce::ColourGradient (c1, 0.0f, 0.0f, c2, 0.0f, h, false));
        // The half-pixel inset centres the 1-px stroke on pixels, keeping it sharp and inside the
        // bounds.
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, r, 1.0f);
    }
}

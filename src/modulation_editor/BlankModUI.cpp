/*
 * Draws a grid of six square buttons, one for each entry of a fixed kind table, each painted as an
 * upper-case caption over a dark icon box. A click finds the enclosing ModRow, looks up this
 * editor's modulator in that row's processor list under the list's lock, and asks the processor to
 * change the modulator kind at that position. Layout fits three columns by two rows of equal
 * squares, centred in the editor.
 */
#include "modulation_editor/BlankModUI.h"

#include "core/InternalPlugin.h"
#include "modulation_editor/ModRow.h"
#include "shared/FrameworkLook.h"

namespace
{
// One button's data: its caption, the modulator kind a click picks, and the icon index passed to
// FrameworkLook::getIconPath.
struct KindButton
{
    const char* label;
    int kind;
    int icon;
};

// Table order is button order: entry i goes to column i % 3, row i / 3 in resized, and
// kindOfButton reads the same table.
constexpr KindButton kindButtons[] = {
    { "adsr", adsrMod, FrameworkIcons::adsr },
    { "lfo", lfoMod, FrameworkIcons::sine },
    { "Audio", audioRateMod, FrameworkIcons::loudspeaker },
    { "env fol", envFollowerMod, FrameworkIcons::jagged },
    { "Seq", sequencerMod, FrameworkIcons::bars },
    { "Curve", curveMod, FrameworkIcons::jagged },
};
} // namespace

//==============================================================================
BlankModUI::ModTypeSelector::ModTypeSelector (const juce::String& label, const juce::Drawable& iconToCopy)
    : juce::TextButton (label), icon (iconToCopy.createCopy())
{
    setName (label);
}

void BlankModUI::ModTypeSelector::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Buttons smaller than 20 pixels on either side stay unpainted.
    if (w < 20 || h < 20)
        return;

    g.setColour (findColour (FrameworkColourIds::panelColourId));
    g.fillRect (getLocalBounds().reduced (2));

    // The top third holds the caption; e.g. h = 60 gives a 20-pixel text strip and an icon box
    // from y = 26 with height 60 - 20 - 12 = 28.
    const int k = h / 3;
    g.setColour (findColour (FrameworkColourIds::textColourId));
    g.drawText (getButtonText().toUpperCase(), juce::Rectangle<int> (0, 0, w, k), juce::Justification::centred, true);

    const juce::Rectangle<int> iconBox (6, k + 6, juce::jmax (0, w - 12), juce::jmax (0, h - k - 12));
    g.setColour (juce::Colour (0xff555555));
    g.fillRect (iconBox);

    // onlyReduceInSize keeps a small icon at its own size and only shrinks a large one to fit the
    // box.
    if (icon != nullptr)
        icon->drawWithin (g, iconBox.toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    if (isMouseOver (false))
    {
        g.setColour (findColour (FrameworkColourIds::accentColourId).withAlpha (0.5f));
        g.drawRect (getLocalBounds(), 3);
    }
}

//==============================================================================
BlankModUI::BlankModUI (AutoMod::Ptr modulatorToEdit)
    : modulator (std::move (modulatorToEdit))
{
    for (const auto& b : kindButtons)
    {
        juce::DrawablePath icon;
        icon.setPath (FrameworkLook::getIconPath (b.icon));
        icon.setFill (juce::Colours::transparentBlack);
        icon.setStrokeFill (juce::Colours::white);
        icon.setStrokeThickness (1.5f);

        // The selector takes its own copy of the local DrawablePath through createCopy in its
        // constructor, so the local may go out of scope.
        auto* selector = selectors.add (new ModTypeSelector (b.label, icon));
        const int kind = b.kind;
        // The kind is captured by value; the selectors live in this editor's OwnedArray and are
        // destroyed with it.
        selector->onClick = [this, kind] { chooseKind (kind); };
        addAndMakeVisible (selector);
    }

    setSize (200, 100);
}

BlankModUI::~BlankModUI() = default;

int BlankModUI::kindOfButton (int index) noexcept
{
    // Indexes outside the table give -1 instead of a kind.
    return juce::isPositiveAndBelow (index, (int) std::size (kindButtons)) ? kindButtons[index].kind : -1;
}

void BlankModUI::chooseKind (int kind)
{
    // Clicks outside a ModRow, or with no modulator, change nothing.
    auto* row = findParentComponentOfClass<ModRow>();
    if (row == nullptr || modulator == nullptr)
        return;

    auto* processor = row->getProcessor();
    if (processor == nullptr)
        return;

    int position = -1;
    {
        // The lock is held only for the lookup; setModType runs after it is released.
        const juce::ScopedLock sl (processor->modulators.getLock());
        position = processor->modulators.indexOf (modulator.get());
    }

    // A modulator no longer in the list (index -1) is left alone.
    if (position >= 0)
        processor->setModType (position, kind);
}

void BlankModUI::paint (juce::Graphics&)
{
    shiftColours();
}

void BlankModUI::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // s is the largest square side that fits three across with two 4-pixel gaps and two down with
    // one gap; for 200 x 100 that is min((100 - 4) / 2, (200 - 8) / 3) = min(48, 64) = 48.
    const float s = juce::jmax (0.0f, juce::jmin ((H - 4.0f) / 2.0f, (W - 8.0f) / 3.0f));
    // left and top centre the (3s + 8) by (2s + 4) block; for 200 x 100, left = (200 - 152) / 2 =
    // 24 and top = (100 - 100) / 2 = 0.
    const float left = (W - (3.0f * s + 8.0f)) / 2.0f;
    const float top = (H - (2.0f * s + 4.0f)) / 2.0f;

    for (int i = 0; i < selectors.size(); ++i)
        selectors[i]->setBounds ((int) ((float) (i % 3) * (s + 4.0f) + left),
                                 (int) ((float) (i / 3) * (s + 4.0f) + top),
                                 (int) s, (int) s);
}

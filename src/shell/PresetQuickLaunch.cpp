/*
 * Drives a row of favourite-preset slots. The row owns numSlots buttons, and each button knows its
 * index and the processor. A click on a button either loads the slot's preset or sets or clears
 * the slot, passing the new name to processor->setFavourite. The row copies the processor's
 * favourites into every slot the user has not touched, both at construction and on each change
 * message. On destruction it writes back only the slots flagged changedByUser. Each button
 * repaints on processor changes through a message-thread callback guarded by a weak reference.
 */
#include "shell/PresetQuickLaunch.h"

#include "core/InternalPlugin.h"
#include "ui/StyleSheet.h"

#include <cmath>

//==============================================================================
PresetQuickLaunch::PresetButton::PresetButton (InternalPlugin* p, int slotIndex)
    : index (slotIndex),
      processor (p)
{
    // Hover brightening in paint() depends on the component repainting when the pointer enters or
    // leaves it.
    setRepaintsOnMouseActivity (true);
    if (processor != nullptr)
        processor->addListener (this);
}

PresetQuickLaunch::PresetButton::~PresetButton()
{
    // Unregistering here keeps the processor from calling back into a deleted button.
    if (processor != nullptr)
        processor->removeListener (this);
}

void PresetQuickLaunch::PresetButton::mouseDown (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;

    // A named slot loads only when the click lands left of its right 25 px; with width 120, x = 95
    // loads, while x = 96 falls through and clears the slot.
    if (name.isNotEmpty() && e.x <= getWidth() - 25)
    {
        processor->loadPreset (name, false);
    }
    else
    {
        // Toggles the slot: a named slot becomes empty, and an empty slot, clicked anywhere, takes
        // the current preset's name. Setting changedByUser stops readFavourites from overwriting
        // it and makes the row's destructor write it again.
        name = name.isNotEmpty() ? juce::String() : processor->getCurrentPresetName();
        changedByUser = true;
        processor->setFavourite (index, name);
    }

    repaint();
}

void PresetQuickLaunch::PresetButton::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // May come on any thread.
    juce::WeakReference<PresetButton> weakThis (this);
    // The callback may run off the message thread, so only a repaint is posted; the weak reference
    // turns the queued call into a no-op if the button is deleted first.
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* button = weakThis.get())
            button->repaint();
    });
}

void PresetQuickLaunch::PresetButton::paint (juce::Graphics& g)
{
    shiftColours();

    const float w = (float) getWidth(), h = (float) getHeight();
    const bool over = isMouseOver (true);

    auto base = findColour (StyleSheet::highlightColourId);
    // The two boosts multiply: a hovered named slot is 1.5 × 1.2 = 1.8 times as bright.
    if (over)
        base = base.withMultipliedBrightness (1.5f);
    if (name.isNotEmpty())
        base = base.withMultipliedBrightness (1.2f);
    g.setColour (base);
    // Inset by 2 px with a corner radius of a quarter of the height, for example 7.5 px on a 30 px
    // slot.
    g.fillRoundedRectangle (2.0f, 2.0f, w - 4.0f, h - 4.0f, h / 4.0f);

    // The slot naming the preset now loaded is drawn in the accent colour.
    const bool current = processor != nullptr && name.isNotEmpty() && name == processor->getCurrentPresetName();
    g.setColour (findColour (current ? StyleSheet::accentColourId : StyleSheet::textColourId));
    g.setFont (juce::Font (12.0f));
    // The text box ends at w - 29, clear of the mark drawn from w - 23 to w - 8.
    g.drawText (name.isNotEmpty() ? name : juce::String (" - set - "), juce::Rectangle<float> (10.0f, 4.0f, w - 39.0f, h - 8.0f),
                juce::Justification::centredLeft, true);

    // "x" clears a named slot (red while the pointer is over it), "+" sets an empty one.
    g.setFont (juce::Font (15.0f));
    const juce::Rectangle<float> mark (w - 23.0f, h / 2.0f - 7.5f, 15.0f, 15.0f);
    if (name.isNotEmpty())
    {
        const auto mouseX = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().x;
        // Repeats mouseDown's 25 px test in screen coordinates, so the "x" turns red exactly where
        // a click would clear.
        const bool overCross = over && mouseX > (float) getScreenBounds().getRight() - 25.0f;
        g.setColour (overCross ? juce::Colours::darkred : juce::Colours::lightgrey);
        g.drawText ("x", mark, juce::Justification::centred, false);
    }
    else
    {
        g.setColour (juce::Colours::lightgrey);
        g.drawText ("+", mark, juce::Justification::centred, false);
    }

    // A faint sheen whose centre leans away from the middle of the monitor.
    const auto screen = getScreenBounds().toFloat();
    juce::Rectangle<float> monitor = screen;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        monitor = display->totalArea.toFloat();

    // Angle from the monitor's vertical centre line. For a button centred on that line, atan2 (0,
    // negative) is pi, so a = 2 pi, sin = 0 and cos = 1, and the sheen's centre sits r above the
    // button's middle.
    const float a = std::atan2 (screen.getCentreX() - monitor.getCentreX(), -screen.getCentreY()) + juce::MathConstants<float>::pi;
    // For a 100 × 30 slot, r = 1.25 × 15 = 18.75, which puts the centre beyond the slot's top
    // edge.
    const float r = 1.25f * juce::jmin (h / 2.0f, w / 2.0f);
    const juce::Point<float> centre (w / 2.0f + std::sin (a) * r, h / 2.0f - std::cos (a) * r);
    // For a 100 × 30 slot, R = 0.9 × 50 = 45.
    const float R = 0.9f * juce::jmax (h / 2.0f, w / 2.0f);
    const auto c = findColour (StyleSheet::highlightColourId).interpolatedWith (juce::Colours::white, 0.33f);

    // Radial gradient whose radius is the distance to centre + (R, R), about 1.41 R. It is faint
    // at both ends and fully transparent between stops 0.4 and 0.6.
    juce::ColourGradient sheen (c.withAlpha (0.05f), centre, juce::Colours::black.withAlpha (0.05f), centre + juce::Point<float> (R, R), true);
    sheen.addColour (0.4, c.withAlpha (0.0f).withRotatedHue (0.1f));
    sheen.addColour (0.6, c.withAlpha (0.0f).withRotatedHue (0.15f));
    g.setGradientFill (sheen);
    g.fillAll();
}

//==============================================================================
PresetQuickLaunch::PresetQuickLaunch (InternalPlugin* p)
    : processor (p)
{
    for (int i = 0; i < numSlots; ++i)
    {
        // Slot i carries index i, the same index used for favourites.
        slots[i] = std::make_unique<PresetButton> (processor, i);
        addAndMakeVisible (*slots[i]);
    }

    // Picks up whatever favourites the processor already holds.
    readFavourites();

    // The settings (and with them the favourites) may load after the row
    // is made; the processor reports that with a change message.
    if (processor != nullptr)
        processor->addChangeListener (this);
}

PresetQuickLaunch::~PresetQuickLaunch()
{
    if (processor == nullptr)
        return;

    // Stops change messages from calling readFavourites on a row that is being destroyed.
    processor->removeChangeListener (this);

    // Only slots the user changed are written, repeating the write made in mouseDown; untouched
    // slots never overwrite stored favourites.
    for (auto& slot : slots)
        if (slot->changedByUser)
            processor->setFavourite (slot->index, slot->name);
}

void PresetQuickLaunch::readFavourites()
{
    if (processor == nullptr)
        return;

    for (auto& slot : slots)
    {
        // Skipping user-changed slots keeps a late settings load from undoing the user's choice.
        if (slot->changedByUser)
            continue;

        const auto stored = processor->getFavourite (slot->index);
        // Repaints only the slots whose name actually changed.
        if (stored != slot->name)
        {
            slot->name = stored;
            slot->repaint();
        }
    }
}

int PresetQuickLaunch::getNumVisibleSlots() const noexcept
{
    // Examples: width 350 gives 3, raised to 4; width 720 gives 7; width 1500 gives 15, capped at
    // 10.
    return juce::jlimit (4, numSlots, getWidth() / 100);
}

void PresetQuickLaunch::resized()
{
    const int n = getNumVisibleSlots();
    // 4 px margin on each side. At width 720, n = 7 and slotWidth ≈ 101.71, so slot 2 starts at
    // (int) 207.43 = 207 with width 101.
    const float slotWidth = (float) (getWidth() - 8) / (float) n;

    for (int i = 0; i < numSlots; ++i)
    {
        // Hidden slots keep their names, and the destructor still writes them back if the user
        // changed them.
        slots[i]->setVisible (i < n);
        if (i < n)
            slots[i]->setBounds ((int) ((float) i * slotWidth + 4.0f), 4, (int) slotWidth, getHeight() - 8);
    }
}

void PresetQuickLaunch::paint (juce::Graphics& g)
{
    shiftColours();
    const auto area = getLocalBounds().toFloat();
    g.setColour (findColour (StyleSheet::panelColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (StyleSheet::highlightColourId));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

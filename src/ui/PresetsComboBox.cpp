#include "ui/PresetsComboBox.h"

#include "core/InternalPlugin.h"
#include "core/PresetLibrary.h"
#include "services/MySharedData.h"
#include "ui/ParameterContextMenu.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"
#include "ui/UiSession.h"

namespace
{
constexpr int packIcon = 46;
const juce::Colour presetItemColour (173, 216, 230);
/** What the box shows for an empty preset name (and without a processor). */
constexpr const char* emptyNameText = " presets ";

/** The one rule for the box's text: the name, between asterisks while the
    sound differs from the preset as loaded or saved. Without a name there is
    nothing to mark: the box invites a choice instead, in every format,
    whether or not the host has handed a state over. */
juce::String textFor (const juce::String& name, bool modified)
{
    if (name.isEmpty())
        return emptyNameText;

    return modified ? "*" + name + "*" : name;
}
} // namespace

PresetsComboBox::PresetsComboBox (InternalPlugin* p)
    : processor (p)
{
    if (processor != nullptr)
    {
        processor->addListener (this);
        processor->addChangeListener (this);
        startTimer (200);
    }

    refresh();
}

PresetsComboBox::~PresetsComboBox()
{
    stopTimer();
    if (processor != nullptr)
    {
        processor->removeListener (this);
        processor->removeChangeListener (this);
    }
}

void PresetsComboBox::refresh()
{
    if (processor == nullptr || ! isReadyToRepaint())
        return;

    const auto name = processor->getCurrentPresetName();
    menu = juce::PopupMenu();
    itemNames.clear();
    setEnabled (true);

    // Never wait here: a load or save holds the lock, and the next refresh
    // fills the menu.
    const juce::ScopedTryLock sl (processor->stateLock);
    if (! sl.isLocked())
    {
        displayText = textFor (name, displayText.startsWith ("*"));
        repaint();
        return;
    }

    displayText = textFor (name, name.isNotEmpty() && processor->isSoundModified());

    if (sharedData != nullptr && UiSession::get (*sharedData).debugView)
        displayText << " - " << processor->getPresetMeta().getProperty ("product_version").toString();

    // The presets on disk under the names they load by; listing them puts
    // them into the processor's list, so the ids below all refer to one list,
    // the one next and previous step through.
    const auto listed = processor->listPresets();
    itemNames = processor->getPresetNames();
    const int current = itemNames.indexOf (displayText);

    // A submenu per pack folder, in natural order; the presets lying directly
    // in the product's folder last, under "No Pack".
    juce::StringArray packs;
    for (const auto& preset : listed)
        if (preset.pack.isNotEmpty())
            packs.addIfNotAlreadyThere (preset.pack);
    packs.sortNatural();
    packs.add ({});

    for (int i = 0; i < packs.size(); ++i)
    {
        juce::PopupMenu packMenu;
        const auto colour = presetItemColour.withRotatedHue ((float) i / 500.0f);

        for (const auto& preset : listed)
        {
            if (preset.pack != packs[i])
                continue;

            const int u = itemNames.indexOf (preset.name);
            if (u >= 0)
                packMenu.addColouredItem (u + 1, preset.name, colour, true, u == current);
        }

        if (packMenu.getNumItems() > 0)
            menu.addSubMenu (packs[i].isEmpty() ? juce::String ("No Pack") : packs[i], packMenu, true,
                             copyFrameworkIcon (packIcon));
    }

    repaint();
}

void PresetsComboBox::updateChangeMark()
{
    if (processor == nullptr || ! isReadyToRepaint())
        return;

    // The debug view's text carries the preset's version, read under the
    // state lock: the full refresh builds it.
    if (sharedData != nullptr && UiSession::get (*sharedData).debugView)
    {
        refresh();
        return;
    }

    const auto name = processor->getCurrentPresetName();
    const auto text = textFor (name, name.isNotEmpty() && processor->isSoundModified());

    if (text != displayText)
    {
        displayText = text;
        repaint();
    }
}

void PresetsComboBox::timerCallback()
{
    const bool changed = parametersChanged.exchange (false);
    if (changed || ++ticksSinceCheck >= 10)
    {
        ticksSinceCheck = 0;
        updateChangeMark();
    }
}

void PresetsComboBox::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    parametersChanged = true;
}

juce::String PresetsComboBox::getPresetNameForItem (int itemId) const
{
    return juce::isPositiveAndNotGreaterThan (itemId, itemNames.size()) && itemId > 0 ? itemNames[itemId - 1]
                                                                                      : juce::String();
}

void PresetsComboBox::handleMenuResult (int itemId)
{
    if (itemId > 0 && processor != nullptr)
    {
        // By the name the item showed: the list may have been re-sorted or
        // rescanned since the menu was built.
        const auto name = getPresetNameForItem (itemId);
        if (name.isNotEmpty())
            processor->loadPreset (name, false);
    }

    repaint();
}

void PresetsComboBox::mouseDown (const juce::MouseEvent&)
{
    refresh();

    juce::WeakReference<PresetsComboBox> weakThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withMinimumWidth (getWidth())
                            .withMaximumNumColumns (1)
                            .withStandardItemHeight (getMenuItemHeight()),
                        [weakThis] (int result)
                        {
                            if (auto* box = weakThis.get())
                                box->handleMenuResult (result);
                        });
}

void PresetsComboBox::resized()
{
    if (getHeight() > getWidth() / 2)
        setSize (getWidth(), (int) ((float) getWidth() * 0.5f));
}

void PresetsComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void PresetsComboBox::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // May come on any thread.
    juce::WeakReference<PresetsComboBox> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* box = weakThis.get())
            box->refresh();
    });
}

void PresetsComboBox::paint (juce::Graphics& g)
{
    shiftColours();
    drawComboBoxBackground (g, *this);
    g.setFont (makeKernedFont (juce::Font (12.0f), 0.075f));

    const int w = getWidth(), h = getHeight();
    auto text = juce::String (emptyNameText);
    auto colour = findColour (StyleSheet::textColourId);

    if (processor != nullptr)
    {
        // Before the first refresh there is no text yet.
        if (displayText.isEmpty())
            displayText = textFor ({}, false);
        text = displayText;
        if (text.startsWith ("*"))
            colour = colour.withRotatedHue (0.1f);
    }

    g.setColour (colour);
    g.drawText (text, 4, 3, w - 8, h - 6, juce::Justification::centred, true);

    const float m = (float) juce::jmin (w, h);
    const float right = (float) (w - juce::jmin (w, h));
    juce::Path arrow;
    arrow.addTriangle (m * 0.5f + right, m * 0.65f, m * 0.7f + right, m * 0.45f, m * 0.3f + right, m * 0.45f);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (isEnabled() ? 0.15f : 0.15f * 0.3f));
    g.fillPath (arrow);
}

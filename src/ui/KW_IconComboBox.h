#pragma once

#include "ui/ColorShiftingComponent.h"

#include <functional>

/** An icon selector: shows the chosen item's icon (and its name when there is
    room) and pops up a menu of icon rows (CustomMenuItem). Not bound to a
    parameter. Message thread. */
class KW_IconComboBox : public ColorShiftingComponent,
                        public juce::SettableTooltipClient,
                        public juce::ChangeBroadcaster
{
public:
    explicit KW_IconComboBox (const juce::String& name);
    ~KW_IconComboBox() override;

    /** Appends a copy of `icon` with `id` (-1: the item's 1-based position) and `name`. */
    void addItem (const juce::DrawablePath& icon, int id, const juce::String& name);

    /** Removes every item (icons, ids and names); the selection index stays. */
    void clearItems();
    /** Selects `index` (not checked against the item count); calls onChange,
        sends a change message and repaints, unless it is already selected. */
    void setSelectedItemIndex (int index);

    /** Selects the first item with `id` silently (no onChange, no change
        message); an unknown id changes nothing. */
    void setSelectedId (int id);

    int getSelectedItemIndex() const noexcept { return selectedIndex; }
    int getNumItems() const noexcept { return ids.size(); }
    int getItemId (int index) const { return ids[index]; }

    /** Called when the user or setSelectedItemIndex changes the selection. */
    std::function<void()> onChange;

    /** Opens the popup of icon rows. */
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

    /** The popup's options for this box (target, minimum width, one column,
        row height clamped to 20..30). */
    juce::PopupMenu::Options getPopupOptions();

    /** Handles the popup's result `r` (0 dismissed; i + 1 item i). */
    void handlePopupResult (int result);

private:
    int selectedIndex = 0;
    juce::OwnedArray<juce::DrawablePath> icons;
    juce::Array<int> ids;
    juce::StringArray names;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KW_IconComboBox)
};

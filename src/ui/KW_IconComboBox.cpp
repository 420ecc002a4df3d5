/*
 * Keeps items in three parallel arrays (icons, ids and names) indexed by position, plus a selected
 * index. mouseDown builds a popup whose item ids are position + 1, and handlePopupResult maps a
 * result back to an index, firing onChange and a change message as setSelectedItemIndex does.
 * setSelectedId changes the selection silently. paint draws the shared combo background and then
 * the selected icon, with its name beside it when there is room.
 */
#include "ui/KW_IconComboBox.h"

#include "ui/CustomMenuItem.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

KW_IconComboBox::KW_IconComboBox (const juce::String& name)
    : ColorShiftingComponent()
{
    setName (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

KW_IconComboBox::~KW_IconComboBox() = default;

void KW_IconComboBox::addItem (const juce::DrawablePath& icon, int id, const juce::String& name)
{
    // The box owns the copy through the icons array.
    auto* copy = new juce::DrawablePath (icon);
    icons.add (copy);
    names.add (name);
    // An id of -1 becomes the 1-based position: the third item added gets 3.
    ids.add (id == -1 ? ids.size() + 1 : id);
}

void KW_IconComboBox::clearItems()
{
    icons.clear();
    ids.clear();
    names.clear();
    repaint();
}

void KW_IconComboBox::setSelectedItemIndex (int index)
{
    if (index == selectedIndex)
        return;

    selectedIndex = index;

    if (onChange)
        onChange();

    sendChangeMessage();
    repaint();
}

void KW_IconComboBox::setSelectedId (int id)
{
    // indexOf finds the first matching id, or -1 for an unknown id, which is ignored.
    const int index = ids.indexOf (id);

    if (index >= 0 && index != selectedIndex)
    {
        selectedIndex = index;
        repaint();
    }
}

juce::PopupMenu::Options KW_IconComboBox::getPopupOptions()
{
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withMinimumWidth (getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (juce::jlimit (20, 30, getHeight()));
}

void KW_IconComboBox::mouseDown (const juce::MouseEvent&)
{
    juce::PopupMenu menu;

    for (int i = 0; i < ids.size(); ++i)
        menu.addCustomItem (i + 1, std::make_unique<CustomMenuItem> (*icons[i], names[i], i == selectedIndex), nullptr, "title");

    // A box deleted while its menu is open is skipped through the SafePointer.
    juce::Component::SafePointer<KW_IconComboBox> safeThis (this);
    menu.showMenuAsync (getPopupOptions(), [safeThis] (int result)
    {
        if (auto* box = safeThis.getComponent())
            box->handlePopupResult (result);
    });
}

void KW_IconComboBox::handlePopupResult (int result)
{
    // 0 means the menu was dismissed, and picking the row that is already selected (index + 1)
    // changes nothing.
    if (result == 0 || result == selectedIndex + 1)
        return;

    selectedIndex = result - 1;

    if (onChange)
        onChange();

    sendChangeMessage();
    repaint();
}

void KW_IconComboBox::paint (juce::Graphics& g)
{
    shiftColours();

    const int w = getWidth(), h = getHeight();

    if (w < 10 || h < 10)
        return;

    drawComboBoxBackground (g, *this);

    // A selection outside the items, for example after clearItems, leaves only the background
    // drawn.
    if (ids.isEmpty() || w <= 9 || h <= 5 || ! juce::isPositiveAndBelow (selectedIndex, ids.size()))
        return;

    // The icon square is h - 8: a 30 px box draws a 22 px icon at (4, 4).
    const int s = juce::jmax (h - 8, 0);
    auto& icon = *icons[selectedIndex];
    const auto& name = names[selectedIndex];

    // With a name and more than 35 px of width, the icon goes on the left and the name starts at x
    // = h. Otherwise the icon is stretched across the box.
    if (name.isNotEmpty() && w > 35)
    {
        if (icon.getPath().getBounds().getWidth() > 0.0f)
            icon.drawWithin (g, juce::Rectangle<int> (4, 4, s, s).toFloat(), juce::RectanglePlacement::centred, 1.0f);

        g.setColour (findColour (StyleSheet::textColourId, true));
        g.setFont (makeKernedFont (juce::Font (12.0f), 0.075f));
        g.drawText (name, h, 0, w - h, h, juce::Justification::centredLeft, true);
        return;
    }

    icon.drawWithin (g, juce::Rectangle<int> (4, 4, juce::jmax (w - 8, 0), s).toFloat(),
                     juce::RectanglePlacement::stretchToFit, 1.0f);
}

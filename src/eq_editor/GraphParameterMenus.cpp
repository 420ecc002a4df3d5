/*
 * Builds the graph's two-parameter right-click menu and routes its results. Each parameter's
 * context menu has its item ids raised by its own offset and becomes a submenu. A chosen id is
 * split back into its parameter and its unraised id for the shared parameter-menu handler.
 */
#include "eq_editor/GraphParameterMenus.h"

#include "parameters/MidiParam.h"
#include "ui/ParameterContextMenu.h"

namespace GraphParameterMenus
{
juce::PopupMenu createMenu (MidiParam& param)
{
    return createParameterContextMenu (&param, false);
}

void handleResult (int result, MidiParam& param, juce::Component* origin)
{
    handleParameterContextMenuResult (result, &param, origin);
}

void offsetItemIds (juce::PopupMenu& menu, int offset)
{
    // The iterator's second argument makes it descend into submenus, so nested items are raised as
    // well; items with id 0 or less keep it.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        auto& item = it.getItem();

        if (item.itemID > 0)
            item.itemID += offset;
    }
}

juce::PopupMenu makeCompositeMenu (MidiParam& first, MidiParam& second)
{
    auto firstMenu = createMenu (first);
    auto secondMenu = createMenu (second);
    offsetItemIds (firstMenu, firstOffset);
    offsetItemIds (secondMenu, secondOffset);

    juce::PopupMenu menu;
    menu.addSubMenu (first.getName (10), firstMenu);
    menu.addSubMenu (second.getName (10), secondMenu);
    return menu;
}

void applyCompositeResult (int result, MidiParam* first, MidiParam* second, juce::Component* origin)
{
    int itemId = 0;
    const int which = routeResult (result, itemId);
    auto* param = which == 1 ? first : (which == 2 ? second : nullptr);

    if (param != nullptr)
        handleResult (itemId, *param, origin);
}

int routeResult (int result, int& itemId) noexcept
{
    itemId = 0;

    // The second range ends one offset span above secondOffset (300000, exclusive); 200042 gives
    // item 42 of the second parameter and 100042 item 42 of the first, while the offsets
    // themselves match neither.
    if (result > secondOffset && result < secondOffset + (secondOffset - firstOffset))
    {
        itemId = result - secondOffset;
        return 2;
    }

    if (result > firstOffset && result < secondOffset)
    {
        itemId = result - firstOffset;
        return 1;
    }

    return 0;
}
} // namespace GraphParameterMenus

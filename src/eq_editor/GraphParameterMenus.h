#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;

/** The right-click menu of the frequency-response graph: the parameter menus
    of the dragged band's two parameters as two submenus of one menu.

    Each parameter menu uses ids up to about 70000, most of them inside its
    own submenus, so every item of the first menu, nested ones included, is
    raised by `firstOffset` and every item of the second by `secondOffset`;
    the offsets exceed the span of the ids, so a result names its menu and its
    item without doubt. Message thread. */
namespace GraphParameterMenus
{
constexpr int firstOffset = 100000;
constexpr int secondOffset = 200000;

/** The parameter menu of `param` (no developer entries). */
juce::PopupMenu createMenu (MidiParam& param);

/** Applies an item id of that menu (offset removed) to `param`; `origin` is
    the component that showed the menu. */
void handleResult (int result, MidiParam& param, juce::Component* origin);

/** Raises the id of every item of `menu` and of its submenus that has one
    (ids above 0) by `offset`. */
void offsetItemIds (juce::PopupMenu& menu, int offset);

/** The composite menu of `first` and `second`: each offset as above and
    added as a submenu titled with its parameter's host name cut to 10
    characters. */
juce::PopupMenu makeCompositeMenu (MidiParam& first, MidiParam& second);

/** Hands a result of the composite menu to the parameter it belongs to
    (either may be null, for a parameter that is gone), offset removed. */
void applyCompositeResult (int result, MidiParam* first, MidiParam* second, juce::Component* origin);

/** Which parameter a composite result is for: 1 the first, 2 the second,
    0 none (dismissal or an id outside both ranges). `itemId` receives the id
    without its offset. */
int routeResult (int result, int& itemId) noexcept;
} // namespace GraphParameterMenus

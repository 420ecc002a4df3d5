#pragma once

#include <juce_core/juce_core.h>

class ObjectWithParamArray;

/** What the parameter widgets (`KW_Slider`, `KW_Button`) share: an optional
    owner whose parameters the widget may be linked to, and a link name.

    With an owner set, a widget that refreshes from its parameter also takes
    the parameter's display name as its own, and the knob's parameter menu
    carries a "Parameter" submenu listing the owner's parameters (ids 30000 +
    index). Plain data, message thread. */
class ParamLinkableComponent
{
public:
    /** The object whose parameter list the widget may link to (not owned;
        null by default). Must outlive the widget while set. */
    ObjectWithParamArray* owner = nullptr;

    juce::String linkName { "noname" };

protected:
    ParamLinkableComponent() = default;
    // Never deleted through this base.
    ~ParamLinkableComponent() = default;
};

#include "ui/ResizeGrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

bool isOwnResizeGripHeld (const juce::Component& owner)
{
    // The component under a held button stays the one it was pressed on.
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.isDragging())
            if (auto* grip = dynamic_cast<juce::ResizableCornerComponent*> (source.getComponentUnderMouse()))
                if (grip->getParentComponent() == &owner)
                    return true;
    return false;
}

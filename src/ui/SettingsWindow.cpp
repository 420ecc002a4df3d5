#include "ui/SettingsWindow.h"

namespace
{
/** Detached windows, held weakly: a window deleted in the meantime is skipped. */
juce::Array<juce::Component::SafePointer<juce::Component>>& getDetachedWindows()
{
    static juce::Array<juce::Component::SafePointer<juce::Component>> windows;
    return windows;
}
} // namespace

SettingsWindow::SettingsWindow() = default;

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::detachToDesktop()
{
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    setVisible (true);

    auto& windows = getDetachedWindows();
    windows.removeIf ([] (const auto& w) { return w == nullptr; });
    windows.addIfNotAlreadyThere (this);
}

void SettingsWindow::removeAllFromDesktop()
{
    for (auto& window : getDetachedWindows())
        if (auto* w = window.getComponent())
            if (w->isOnDesktop())
                w->removeFromDesktop();
}

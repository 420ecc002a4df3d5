#pragma once

#include "core/PresetTestSupport.h"
#include "eq/OrvaneEQAP.h"
#include "shell/AP_Editor.h"
#include "support/ui/PreparedProduct.h"
#include "shell/Screen.h"
#include "support/ui/UiTestSupport.h"
#include "ui/SettingsWindow.h"

#include <gtest/gtest.h>

#include <memory>

#define SKIP_WITHOUT_DISPLAY()                                   \
    if (! orvane::test::haveWindowSystem())                      \
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

namespace shelltest
{
using orvane::test::makePreparedEQ;

/** The Screens on the desktop now. */
inline juce::Array<Screen*> openScreens()
{
    juce::Array<Screen*> screens;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*> (desktop.getComponent (i)))
            screens.add (s);
    return screens;
}

inline void closeAllScreens()
{
    for (auto* s : openScreens())
        delete s;
}

/** The only Screen on the desktop; null when there is not exactly one. */
inline Screen* theOnlyScreen()
{
    const auto screens = openScreens();
    return screens.size() == 1 ? screens[0] : nullptr;
}

/** Closes what a test opened as a host would: the screens, then the editor
    (the processor told first) and its window; then lets the processor's
    preset work settle and deletes it. */
inline void closeEditorAndProduct (std::unique_ptr<OrvaneEQAP>& eq, std::unique_ptr<AP_Editor>& editor,
                                   std::unique_ptr<orvane::test::TestWindow>& window)
{
    closeAllScreens();
    if (editor != nullptr)
    {
        eq->editorBeingDeleted (editor.get());
        window.reset();
        editor.reset();
    }
    if (eq != nullptr)
        presettest::settle (*eq);
    eq.reset();
}

/** The settings window of the only open Screen (its focus timer stopped, so
    that it stays put whichever process has the focus); null when there is
    not exactly one. */
inline SettingsWindow* theOpenPanelWindow()
{
    auto* screen = theOnlyScreen();
    if (screen == nullptr)
        return nullptr;
    auto* window = dynamic_cast<SettingsWindow*> (screen->getContent());
    if (window != nullptr)
        window->stopTimer();
    return window;
}

/** The content of the only open Screen's settings window when it is a
    `Panel`, else null. */
template <typename Panel>
Panel* theOpenPanel()
{
    auto* window = theOpenPanelWindow();
    return window != nullptr ? dynamic_cast<Panel*> (window->getContent()) : nullptr;
}
} // namespace shelltest

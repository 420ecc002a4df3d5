#pragma once

#include "eq/OrvaneEQAP.h"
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

/** The settings window of the only open Screen (its focus timer stopped, so
    that it stays put whichever process has the focus); null when there is
    not exactly one. */
inline SettingsWindow* theOpenPanelWindow()
{
    const auto screens = openScreens();
    if (screens.size() != 1)
        return nullptr;
    auto* window = dynamic_cast<SettingsWindow*> (screens[0]->getContent());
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

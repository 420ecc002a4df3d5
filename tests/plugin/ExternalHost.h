#pragma once

#include "support/TestPrograms.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

#include <sys/types.h>

namespace hosted
{
using orvane::test::ChildProgram;
using orvane::test::DummyJackServer;
using orvane::test::findProgram;
using orvane::test::waitUntil;

/** A window on the display, found through the window tree. */
struct ScreenWindow
{
    unsigned long id = 0;
    /** In root coordinates. */
    juce::Rectangle<int> bounds;
    bool viewable = false;
    /** Its WM_NAME (JUCE names a window after its component). */
    juce::String name;
};

/** Every window of the display (top-level or embedded) that carries
    _NET_WM_PID == pid. Empty without a display. */
juce::Array<ScreenWindow> findWindowsOfProcess (pid_t pid);
} // namespace hosted

#pragma once

#include "support/TestPrograms.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <sys/types.h>

struct _XDisplay; // Xlib's Display

/** Helpers for driving the built standalone application the way a user's
    desktop does: programs started as child processes with their own
    environment, a private Xvfb display with a window manager, and an X client
    that finds windows, takes pictures of the screen and clicks. */
namespace orvane::standalone_test
{
/** The environment of this process with `overrides` applied (an empty value
    removes the variable). */
std::map<std::string, std::string> environmentWith (const std::map<std::string, std::string>& overrides);

/** The environment the application runs in under a test: this process's,
    on display `displayName`, with its home and data roots in `folder`
    ("home", "user-data", "common-data") and no JACK server but one a test
    starts, with `overrides` applied last. */
std::map<std::string, std::string> applicationEnvironment (const juce::String& displayName, const juce::File& folder,
                                                           const std::map<std::string, std::string>& overrides = {});

/** A program started with fork/exec; its output goes to two files. Ended (by
    its pid only) when the object goes, if it still runs. */
class Program
{
public:
    /** `keepOpenFd` (when >= 0) stays open in the program under its number. */
    Program (const juce::StringArray& arguments,
             const std::map<std::string, std::string>& environment,
             const juce::File& outputFolder,
             const juce::String& logName,
             int keepOpenFd = -1);
    ~Program();

    bool started() const noexcept { return pid > 0; }
    pid_t getPid() const noexcept { return pid; }

    /** Waits up to `timeoutMs` for the program to end. True when it ended. */
    bool waitForExit (int timeoutMs);
    bool hasExited();
    /** Exit code once exited normally; -1 when it was ended by a signal. */
    int getExitCode() const noexcept { return exitCode; }
    int getTermSignal() const noexcept { return termSignal; }

    /** SIGTERM, then SIGKILL after `graceMs`. */
    void stop (int graceMs = 5000);

    juce::String getStandardOutput() const { return outFile.loadFileAsString(); }
    juce::String getStandardError() const { return errFile.loadFileAsString(); }

private:
    void collect (int status);

    pid_t pid = -1;
    int exitCode = -1;
    int termSignal = 0;
    bool exited = false;
    juce::File outFile, errFile;

    JUCE_DECLARE_NON_COPYABLE (Program)
};

/** A private X server (Xvfb, 1280 x 1024 x 24 unless another screen size
    such as "1920x1080" is given) with openbox running on it. */
class DesktopSession
{
public:
    explicit DesktopSession (const juce::File& folder, const juce::String& screenSize = "1280x1024");
    ~DesktopSession();

    /** False when Xvfb or openbox could not be started. */
    bool isReady() const noexcept { return ready; }
    juce::String getDisplayName() const { return displayName; }
    juce::String getProblem() const { return problem; }

private:
    std::unique_ptr<Program> server, windowManager;
    juce::String displayName, problem;
    bool ready = false;
};

/** A plain Xlib connection to a display. */
class XClient
{
public:
    explicit XClient (const juce::String& displayName);
    ~XClient();

    bool isOpen() const noexcept { return display != nullptr; }

    struct Window
    {
        unsigned long id = 0;
        juce::Rectangle<int> bounds; ///< in root coordinates, decorations excluded
        long pid = 0;                ///< _NET_WM_PID, 0 when not set
        bool mapped = false;
    };

    /** Top-level-ish windows (anywhere in the tree) whose name is `name`. */
    juce::Array<Window> findWindows (const juce::String& name);
    /** Every window that carries _NET_WM_PID == pid. */
    juce::Array<Window> findWindowsOfProcess (long pid);

    /** The whole screen as an image. */
    juce::Image captureScreen();

    /** Moves the pointer there and presses and releases the left button,
        with Ctrl held when `withControl` is set. */
    void click (juce::Point<int> where, bool withControl = false);

private:
    void walk (unsigned long window, const std::function<void (unsigned long)>& visit);
    Window describe (unsigned long window);
    juce::String getName (unsigned long window);

    ::_XDisplay* display = nullptr;
};

using orvane::test::findProgram;
using orvane::test::waitUntil;

/** Distinct colours in `area` of `image` (counted up to `limit`). */
int countColours (const juce::Image& image, juce::Rectangle<int> area, int limit = 256);

/** Writes `image` as PNG to the snapshot folder of the build; returns the file. */
juce::File saveSnapshot (const juce::Image& image, const juce::String& name);

} // namespace orvane::standalone_test

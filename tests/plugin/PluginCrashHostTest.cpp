// A host that crashes with the plug-in loaded ends through its own crash
// handling: the plug-in never takes over process-wide signal handling.

#include "shared/SharedHeader.h"
#include "support/TestChildProcess.h"
#include "support/TestEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace
{
// A fixed buffer, filled before the handler is installed, so the handler reads it without
// allocating. A longer path is cut to fit by `copyToUTF8`.
char markerPath[4096] = {};

/** The host's own crash handler: leaves a mark (async-signal-safe calls only),
    then lets the fault happen again with the default action. */
void hostCrashHandler (int)
{
    // Only open, write and close are used here. Once the handler has restored the default action
    // and returned, the faulting store runs again and the process ends by SIGSEGV.
    const int fd = ::open (markerPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);

    if (fd >= 0)
    {
        const char text[] = "host handler";
        // `sizeof - 1` leaves out the terminating null, so the file holds exactly the text the
        // parent compares.
        [[maybe_unused]] const auto written = ::write (fd, text, sizeof (text) - 1);
        ::close (fd);
    }

    ::signal (SIGSEGV, SIG_DFL);
}

// `format` is an out parameter that owns the format object. The caller must keep it alive for as
// long as the returned instance. Returns an empty pointer when no description was found.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& formatName,
                                                       std::unique_ptr<juce::AudioPluginFormat>& format)
{
    juce::OwnedArray<juce::PluginDescription> descriptions;
    juce::String error;

    if (formatName == "VST3")
    {
        format = std::make_unique<juce::VST3PluginFormat>();
        // The library lies in "<bundle>/Contents/<architecture>".
        const auto bundle = juce::File (ORVANE_VST3_LIBRARY_DIR).getParentDirectory().getParentDirectory();
        format->findAllTypesForFile (descriptions, bundle.getFullPathName());
    }
    else
    {
        format = std::make_unique<juce::LV2PluginFormat>();
        // The folder holding the bundle is searched first, so the format knows the bundle before
        // it is looked up by its URI.
        format->searchPathsForPlugins (juce::FileSearchPath (juce::File (ORVANE_LV2_BUNDLE_DIR).getParentDirectory().getFullPathName()),
                                       true, false);
        format->findAllTypesForFile (descriptions, ORVANE_LV2_URI);
    }

    if (descriptions.isEmpty())
        return {};

    // The first description, at 48 kHz with 512-sample blocks. A failure gives null, and `error`
    // is not reported.
    return format->createInstanceFromDescription (*descriptions[0], 48000.0, 512, error);
}
} // namespace

// `DISABLED_` keeps this out of normal runs; the parent test below starts it by name in a child
// process.
TEST (PluginCrashHostChild, DISABLED_LoadsThePluginThenCrashes)
{
    const auto root = juce::SystemStats::getEnvironmentVariable ("ORVANE_CHILD_DATA_ROOT", {});
    // The parent sets this variable together with the marker path and the format name.
    ASSERT_TRUE (root.isNotEmpty());
    ::setenv ("ORVANE_USER_DATA_ROOT", root.toRawUTF8(), 1);
    // Nothing may hide what the plug-in would do in a real host.
    ::unsetenv ("ORVANE_NO_CRASH_HANDLER");

    // Copied before the handler is installed, so a fault at any later point finds the path in
    // place.
    juce::SystemStats::getEnvironmentVariable ("ORVANE_CRASH_MARKER", {}).copyToUTF8 (markerPath, sizeof (markerPath));

    // An empty mask and no flags. The handler resets the action to the default itself.
    struct sigaction action {};
    action.sa_handler = hostCrashHandler;
    sigemptyset (&action.sa_mask);
    ASSERT_EQ (::sigaction (SIGSEGV, &action, nullptr), 0);

    std::unique_ptr<juce::AudioPluginFormat> format;
    auto plugin = loadPlugin (juce::SystemStats::getEnvironmentVariable ("ORVANE_CRASH_HOST_FORMAT", {}), format);
    ASSERT_NE (plugin, nullptr);

    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    // Runs the message loop for 200 ms, since the predicate is never true, so anything the plug-in
    // posted to the message thread has run before the fault.
    orvane::test::runMessageLoopUntil ([] { return false; }, 200);

    // A fault in the host's own code.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

class PluginCrashHost : public ::testing::TestWithParam<const char*> {};

TEST_P (PluginCrashHost, AHostCrashEndsWithTheHostsOwnSignal)
{
    // A new folder for each run, so a marker or crash log from an earlier run cannot count.
    const auto root = orvane::test::getTestRoot().getNonexistentChildFile ("crash-host", {}, false);
    ASSERT_TRUE (root.createDirectory().wasOk());
    const auto marker = root.getChildFile ("host-marker");

    juce::StringPairArray env;
    env.set ("ORVANE_CHILD_DATA_ROOT", root.getChildFile ("user-data").getFullPathName());
    env.set ("ORVANE_CRASH_MARKER", marker.getFullPathName());
    env.set ("ORVANE_CRASH_HOST_FORMAT", GetParam());

    // Runs the disabled child test with the environment above, allowing up to 120 s.
    const auto child = orvane::test::runTestInChildProcess ("PluginCrashHostChild.DISABLED_LoadsThePluginThenCrashes", env, 120000);

    // The child must have died by a signal rather than exiting.
    ASSERT_TRUE (child.signalled) << child.output;
    EXPECT_EQ (child.signal, SIGSEGV) << child.output; // not SIGKILL from a plug-in's handler
    // The marker shows that the host's handler ran first.
    EXPECT_EQ (marker.loadFileAsString(), "host handler");
    // No crash log under the child's data root, so the plug-in wrote nothing of its own.
    EXPECT_FALSE (root.getChildFile ("user-data/crashLog").exists());
}

// One run per plug-in format; the parameter is the format name `loadPlugin` checks.
INSTANTIATE_TEST_SUITE_P (Formats, PluginCrashHost, ::testing::Values ("VST3", "LV2"));

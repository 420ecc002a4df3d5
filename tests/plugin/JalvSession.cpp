#include "plugin/JalvSession.h"

#include "eq_editor/OrvaneEditor.h"
#include "shell/AP_Layout.h"
#include "support/TestEnvironment.h"

#include <unistd.h>

#include <utility>

#include "plugin/HostedPlugins.h"

namespace hosted
{
JalvSession::JalvSession (const juce::String& name)
    : folder (orvane::test::getTestRoot().getNonexistentChildFile ("jalv-" + name, {}, false)),
      serverName ("orvane-jalv-" + name + "-" + juce::String (::getpid()))
{
    for (const auto* path : { "home/.config", "user-data", "common-data" })
        folder.getChildFile (path).createDirectory();
}

JalvSession::~JalvSession()
{
    stop();
}

juce::File JalvSession::findJalv()
{
    return findProgram ("jalv.gtk3");
}

bool JalvSession::start (const juce::StringArray& arguments)
{
    const auto jalv = findJalv();
    if (jalv == juce::File())
    {
        problem = "needs jalv.gtk3 (.ci/packages)";
        return false;
    }

    jack = std::make_unique<DummyJackServer> (serverName, folder);
    if (! jack->isReady())
    {
        problem = "no JACK server with the dummy back end could be started";
        return false;
    }

    juce::StringPairArray environment;
    for (const auto& [variable, path] : { std::pair { "HOME", "home" },
                                          { "XDG_CONFIG_HOME", "home/.config" },
                                          { "ORVANE_USER_DATA_ROOT", "user-data" },
                                          { "ORVANE_COMMON_DATA_ROOT", "common-data" } })
        environment.set (variable, folder.getChildFile (path).getFullPathName());
    environment.set ("LV2_PATH", lv2Bundle().getParentDirectory().getFullPathName());
    environment.set ("JACK_DEFAULT_SERVER", jack->getName());
    environment.set ("JACK_NO_START_SERVER", "1");

    juce::StringArray command { jalv.getFullPathName() };
    command.addArray (arguments);
    command.add (ORVANE_LV2_URI);

    host = std::make_unique<ChildProgram> (command, environment, folder.getChildFile ("jalv.log"));
    if (! host->started())
    {
        problem = "jalv.gtk3 could not be started";
        return false;
    }
    return true;
}

ScreenWindow JalvSession::waitForEditorWindow (int timeoutMs)
{
    ScreenWindow editor;
    if (host == nullptr)
        return editor;

    waitUntil (
        [&]
        {
            editor = {};
            for (const auto& w : findWindowsOfProcess (host->getPid()))
                if (w.viewable && w.bounds.getWidth() >= OrvaneEditor::defaultWidth
                    && w.bounds.getHeight() >= OrvaneEditor::defaultHeight + AP_Layout::headerHeight
                    && (editor.id == 0
                        || w.bounds.getWidth() * w.bounds.getHeight()
                               < editor.bounds.getWidth() * editor.bounds.getHeight()))
                    editor = w;
            return editor.id != 0 || ! host->isRunning();
        },
        timeoutMs);
    return editor;
}

void JalvSession::stop()
{
    if (host != nullptr)
        host->stop();
    host.reset();
    jack.reset();
}
} // namespace hosted

#include "shell/WebBrowser.h"

#include <juce_events/juce_events.h>

#include <utility>

namespace
{
WebBrowser::Opener& installedOpener()
{
    static WebBrowser::Opener opener;
    return opener;
}

#if JUCE_LINUX || JUCE_BSD
/** One "xdg-open" run, watched until it ends: its exit status says whether a
    browser took the address. Reports once, after `launchWatchMs` at the
    latest (a browser started in the opener's foreground keeps it running),
    then goes on reaping the process. Deletes itself; any still running at
    shutdown are let go. */
class Launch : private juce::Timer,
               public juce::DeletedAtShutdown
{
public:
    static void start (const juce::URL& url, WebBrowser::Result onResult)
    {
        auto* launch = new Launch (std::move (onResult));

        // The address is one argument of its own: nothing in it is ever read
        // by a shell. Its output is not wanted.
        juce::StringArray arguments;
        arguments.add ("xdg-open");
        arguments.add (url.toString (true));

        if (! launch->process.start (arguments, 0))
        {
            launch->report (false);
            delete launch;
            return;
        }

        launch->startTimer (50);
    }

private:
    explicit Launch (WebBrowser::Result callback)
        : onResult (std::move (callback)), started (juce::Time::getMillisecondCounter())
    {
    }

    void timerCallback() override
    {
        if (! process.isRunning())
        {
            report (process.getExitCode() == 0);
            delete this;
            return;
        }

        if (juce::Time::getMillisecondCounter() - started >= (juce::uint32) WebBrowser::launchWatchMs)
        {
            report (true);
            startTimer (1000);
        }
    }

    void report (bool opened)
    {
        if (auto callback = std::exchange (onResult, nullptr))
            callback (opened);
    }

    juce::ChildProcess process;
    WebBrowser::Result onResult;
    const juce::uint32 started;
};
#endif
} // namespace

void WebBrowser::setOpener (Opener opener)
{
    installedOpener() = std::move (opener);
}

bool WebBrowser::isWebAddress (const juce::URL& url)
{
    const auto text = url.toString (true);
    const bool web = text.startsWithIgnoreCase ("http://") || text.startsWithIgnoreCase ("https://");
    return web && url.getDomain().isNotEmpty() && ! text.containsAnyOf ("\"'`$\\ \r\n");
}

bool WebBrowser::open (const juce::URL& url)
{
    if (! isWebAddress (url))
        return false;

    open (url, nullptr);
    return true;
}

void WebBrowser::open (const juce::URL& url, Result onResult)
{
    const auto tell = [&onResult] (bool opened)
    {
        if (onResult)
            onResult (opened);
    };

    if (! isWebAddress (url))
    {
        tell (false);
        return;
    }

    if (auto& opener = installedOpener())
    {
        opener (url);
        tell (true);
        return;
    }

#if JUCE_LINUX || JUCE_BSD
    Launch::start (url, std::move (onResult));
#else
    tell (url.launchInDefaultBrowser());
#endif
}

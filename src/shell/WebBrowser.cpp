#include "shell/WebBrowser.h"

namespace
{
WebBrowser::Opener& installedOpener()
{
    static WebBrowser::Opener opener;
    return opener;
}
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

    if (auto& opener = installedOpener())
        opener (url);
    else
        url.launchInDefaultBrowser();

    return true;
}

/*
 * Shows a table of products with their installed and available versions, and a button on each row.
 * The constructor deletes old installer files, asks the adaptor for current versions and starts a
 * timer. The adaptor's change messages store the newest reply's list or a failure reason. While no
 * list is held, the timer repeats the request once the retry interval has passed. paint draws the
 * table and makes each row's link and button the first time it draws that row. It then sets each
 * button's text and colour from the installed version in userData and from whether the installer
 * file exists.
 */
#include "shell/UpdatePanel.h"

#include "shared/SharedHeader.h"
#include "shell/WebBrowser.h"
#include "ui/StyleSheet.h"

namespace
{
// Milliseconds between version requests while no list has arrived; also the basis of the countdown
// shown after a failure.
constexpr juce::uint32 retryIntervalMs = 5000;

juce::String productSiteAddress()
{
    // An environment variable overrides the built-in site address. A trailing slash is trimmed so
    // the product path joins with a single slash.
    const auto configured = juce::SystemStats::getEnvironmentVariable ("ORVANE_PRODUCT_SITE_URL", {}).trim();
    return (configured.isNotEmpty() ? configured : juce::String ("https://www.keldwright.invalid")).trimCharactersAtEnd ("/");
}
} // namespace

UpdatePanel::UpdatePanel (juce::ValueTree data)
    : userData (data)
{
    removeOldInstallers();
    adaptor.addChangeListener (this);
    request();
    setSize (500, 550);
    // At 66 ms the timer drives both the retry check and the repaint that animates the status
    // dots.
    startTimer (66);
}

UpdatePanel::~UpdatePanel()
{
    stopTimer();
    adaptor.removeChangeListener (this);
    removeAllChildren();
}

void UpdatePanel::removeOldInstallers()
{
    const auto folder = updatesFolder.get();
    if (! folder.isDirectory())
        return;

    // Files only, and links are not followed: nothing outside the folder goes.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.pkg;*.exe", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        // Only files older than three days by creation time are deleted; a file made four days ago
        // goes, one made yesterday stays.
        if (! file.isSymbolicLink() && file.isAChildOf (folder)
            && (juce::Time::getCurrentTime() - file.getCreationTime()).inDays() > 3)
            file.deleteFile();
    }
}

void UpdatePanel::request()
{
    // The request time feeds both the retry interval in timerCallback and the countdown drawn in
    // paint.
    lastRequest = juce::Time::getMillisecondCounter();
    adaptor.requestCurrentVersions();
}

juce::String UpdatePanel::reducedName (const juce::String& product)
{
    // Keeps only ASCII letters, digits and underscore, so "My Synth 2" becomes "MySynth2". The
    // result names both the userData child and the product page path.
    return product.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

juce::URL UpdatePanel::productPage (const juce::String& product)
{
    return juce::URL (productSiteAddress() + "/products/" + reducedName (product));
}

float UpdatePanel::getInstalledVersion (const juce::String& product) const
{
    const auto name = reducedName (product);
    // An empty reduced name can match no entry and reads as version 0.
    if (name.isEmpty())
        return 0.0f;
    const auto child = userData.getChildWithName (name);
    return child.isValid() ? (float) child.getProperty ("version", 0.0f) : 0.0f;
}

juce::File UpdatePanel::getDownloadFile (const juce::URL& download)
{
    // Drops the scheme and host, then unescapes the path. The last segment becomes the file name,
    // so a path "dl/My%20App.pkg" gives "My App.pkg".
    const auto path = juce::URL::removeEscapeChars (download.toString (false).fromFirstOccurrenceOf ("://", false, false)
                                                        .fromFirstOccurrenceOf ("/", false, false));
    const auto name = path.fromLastOccurrenceOf ("/", false, false);

    // An empty name, a dot name, a separator, a colon or a leading tilde gives an invalid File,
    // which callers treat as no download.
    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf ("/\\:") || name.startsWithChar ('~'))
        return {};

    const auto folder = updatesFolder.get();
    const auto file = folder.getChildFile (name);
    if (! file.isAChildOf (folder) || file.isDirectory())
        return {};

    return file;
}

void UpdatePanel::timerCallback()
{
    // A new request goes out only when no list is held, nothing is running or queued, and the
    // interval has passed. The unsigned difference stays correct across the counter's wraparound.
    if (versions.getNumChildren() == 0 && ! adaptor.isThreadRunning() && adaptor.getNumQueuedRequests() == 0
        && juce::Time::getMillisecondCounter() - lastRequest >= retryIntervalMs)
        request();

    repaint();
}

void UpdatePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    adaptor.purgeOldResponses();
    const auto replies = adaptor.getResponses();
    if (replies.isEmpty())
        return;

    // Only the newest reply counts. A reply with children replaces the list and clears any
    // failure.
    const auto& reply = replies.getLast();
    if (reply.replyTree.getNumChildren() > 0)
    {
        versions = reply.replyTree;
        lastFailure = Failure::none;
    }
    else
    {
        // Failed requests come back without text; anything else had no list.
        lastFailure = reply.replyText.isEmpty() ? Failure::noConnection : Failure::noList;
    }
    repaint();
}

juce::String UpdatePanel::getStatusText() const
{
    if (versions.getNumChildren() > 0)
        return {};

    // One to four dots cycle each second: 600 ms into a second gives 600 / 250 + 1 = 3 dots.
    const auto dots = juce::String::repeatedString (".", (int) (juce::Time::getMillisecondCounter() % 1000) / 250 + 1);
    switch (lastFailure)
    {
        case Failure::noConnection: return "Can't check for updates: the update service could not be reached.";
        case Failure::noList:       return "Can't check for updates: the update service sent no product list.";
        case Failure::none:         break;
    }
    return dots + " Checking Online " + dots;
}

// Long: draws the table row by row and keeps each row's link and button in
// step with it; the row's geometry is shared by all of it.
void UpdatePanel::paint (juce::Graphics& g)
{
    shiftColours();
    const auto text = findColour (StyleSheet::textColourId);

    if (versions.getNumChildren() == 0)
    {
        // Centred in the part a scrolling view shows.
        auto shown = getLocalBounds();
        // The text is clipped to the parent's visible area, so it stays centred in whatever part a
        // scrolling view shows.
        if (auto* parent = getParentComponent())
            shown = shown.getIntersection (getLocalArea (parent, parent->getLocalBounds()));

        g.setColour (text);
        g.setFont (juce::Font (15.0f));
        if (lastFailure == Failure::none)
        {
            g.drawText (getStatusText(), shown, juce::Justification::centred, true);
        }
        else
        {
            // Why there is no list, and that it is asked for again.
            const auto middle = shown.withSizeKeepingCentre (juce::jmax (0, shown.getWidth() - 40), 80);
            g.drawFittedText (getStatusText(), middle.withHeight (44), juce::Justification::centredBottom, 2);
            const bool asking = adaptor.isThreadRunning() || adaptor.getNumQueuedRequests() > 0;
            const auto waited = juce::Time::getMillisecondCounter() - lastRequest;
            // The remaining wait is rounded up to whole seconds: after 2300 ms of waiting, 2700 ms
            // remain, shown as 3 s. The jmax below keeps the text from showing 0.
            const int seconds = (int) ((retryIntervalMs - juce::jmin (retryIntervalMs, waited) + 999) / 1000);
            g.setColour (text.withMultipliedAlpha (0.7f));
            g.setFont (juce::Font (13.0f, juce::Font::italic));
            g.drawText (asking ? juce::String ("Trying again...") : "Trying again in " + juce::String (juce::jmax (1, seconds)) + " s",
                        middle.withTrimmedTop (52).withHeight (20), juce::Justification::centred, true);
        }
    }

    // Four equal columns share the width, less 20 px at each side; a 500 px panel gives u = 115.
    const float u = (float) (getWidth() - 40) * 0.25f;
    const int v = (int) u;
    g.setColour (text);
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Software", 20, 10, v, 20, juce::Justification::centred, true);
    g.drawText ("Installed", (int) (u + 20), 10, v, 20, juce::Justification::centred, true);
    g.drawText ("Available", (int) (2 * u + 20), 10, v, 20, juce::Justification::centred, true);

    int y = 34;
    for (int i = 0; i < versions.getNumChildren(); ++i, y += 22)
    {
        const auto child = versions.getChild (i);
        const auto product = child.getProperty ("product").toString();
        // Each row's cell colour shifts hue slightly with the row index.
        const auto cell = findColour (StyleSheet::backgroundColourId).withAlpha (0.9f).withRotatedHue (0.02f * (float) i);
        const int w = (int) (u - 2);

        g.setColour (cell);
        g.fillRect (20, y, w, 20);

        // Links and buttons are created once, when paint first reaches the row. productLinks and
        // rowButtons stay in step by row index.
        if (rowButtons.size() == i)
        {
            auto* link = productLinks.add (new juce::HyperlinkButton (product, productPage (product)));
            link->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            link->setBounds (20, y, w, 20);
            addAndMakeVisible (link);
        }

        const auto installed = getInstalledVersion (product);
        // Available versions arrive as text and are parsed as a float.
        const auto available = child.getProperty ("version").toString().getFloatValue();

        g.setColour (cell);
        g.fillRect ((int) (u + 20), y, w, 20);
        g.setColour (text);
        g.setFont (juce::Font (15.0f));
        g.drawText (juce::String (installed, 2), (int) (u + 20), y, w, 20, juce::Justification::centred, true);
        g.setColour (cell);
        g.fillRect ((int) (2 * u + 20), y, w, 20);
        g.setColour (text);
        g.drawText (juce::String (available, 2), (int) (2 * u + 20), y, w, 20, juce::Justification::centred, true);

        const auto file = getDownloadFile (juce::URL (child.getProperty ("download").toString()));

        if (rowButtons.size() == i)
        {
            auto* b = rowButtons.add (new juce::TextButton ("Download", "Download"));
            b->setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
            b->setToggleState (true, juce::dontSendNotification);
            b->setConnectedEdges (juce::Button::ConnectedOnLeft);
            b->addListener (this);
            addAndMakeVisible (b);
        }

        auto* b = rowButtons[i];
        // Versions are compared only for products that have an entry in userData.
        if (userData.getChildWithName (reducedName (product)).isValid() && reducedName (product).isNotEmpty())
        {
            // Versions are compared as the two-decimal numbers shown.
            const auto have = juce::roundToInt (installed * 100.0f), current = juce::roundToInt (available * 100.0f);
            // With installed 1.2 and available 1.25, the compare is 120 < 125, so the row offers
            // an update.
            if (have < current)
            {
                b->setButtonText ("Get Update");
                b->setColour (juce::TextButton::buttonColourId, juce::Colours::green);
                b->setColour (StyleSheet::highlightColourId, juce::Colours::yellowgreen);
                b->setToggleState (true, juce::dontSendNotification);
            }
            else if (have == current)
            {
                b->setButtonText ("Up To Date");
                b->setEnabled (false);
                b->setColour (StyleSheet::highlightColourId, juce::Colours::lightgrey);
                b->setColour (juce::TextButton::buttonColourId, juce::Colours::lightgrey);
                // Once a product is up to date, its downloaded installer is deleted.
                if (file.existsAsFile())
                    file.deleteFile();
            }
        }
        else if (file.existsAsFile())
        {
            b->setButtonText ("Install");
            b->setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::accentColourId));
        }
        else
        {
            b->setButtonText ("Download");
        }

        b->setBounds ((int) (3 * u + 20), y, w, 20);
    }

    y += 45;
    // The panel only grows, to fit every row plus a 45 px margin, for a scrolling parent to show.
    if (y > getHeight())
        setSize (getWidth(), y);
}

void UpdatePanel::buttonClicked (juce::Button* b)
{
    // The row is the button's index in rowButtons; any other button is ignored.
    const int row = rowButtons.indexOf (dynamic_cast<juce::TextButton*> (b));
    if (row < 0)
        return;

    // Opens the row's product link in the browser, then hides the panel.
    if (auto* link = productLinks[row])
        WebBrowser::open (link->getURL());

    setVisible (false);
}

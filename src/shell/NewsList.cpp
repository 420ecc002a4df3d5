/*
 * Builds the news list from one request that is sent when the list is created. The adaptor's
 * change message brings the reply, and each of its entries becomes a NewsItem row that owns a copy
 * of its entry and draws it. changeListenerCallback finds the news reply among the adaptor's
 * responses, rebuilds the rows, picks the status shown when there are none, and removes the
 * handled response. resized stacks the rows and only ever grows the list's height. A row's button
 * opens a web page or hands a web archive to the content library.
 */
#include "shell/NewsList.h"

#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shell/WebBrowser.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

//==============================================================================
NewsList::NewsItem::NewsItem (const juce::ValueTree& e)
    : entry (e.createCopy())
{
    addAndMakeVisible (imageBox);
    // The picture is optional: without a news_image property the image box is given no source.
    if (entry.hasProperty ("news_image"))
        imageBox.setImageSource (entry.getProperty ("news_image").toString());

    // The button starts hidden, and paint shows it only when the entry has action text.
    actionButton.addListener (this);
    addChildComponent (actionButton);
}

NewsList::NewsItem::~NewsItem()
{
    actionButton.removeListener (this);
}

void NewsList::NewsItem::resized()
{
    // The image is a square inset 8 px on every side, so its side is the height minus 16: a 120 px
    // row gets a 104 px image at (8, 8).
    const int a = getHeight() - 16;
    imageBox.setBounds (8, 8, a, a);
    // Bottom-right corner, 10 px from the right and 5 px from the bottom: in a 500 x 120 row the
    // button spans x 390..490 and y 90..115.
    actionButton.setBounds (getWidth() - 110, getHeight() - 30, 100, 25);
}

void NewsList::NewsItem::paint (juce::Graphics& g)
{
    shiftColours();
    const int w = getWidth(), h = getHeight();

    drawBox (g, getLocalBounds().toFloat(), findColour (StyleSheet::panelColourId));

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (15.0f));
    // Text starts at x = h + 8, right of the image, which ends at h - 8. The headline takes the
    // top third and the body the rest: a 120 px row gives a 36 px headline strip at y 4 and a 72
    // px body strip at y 44.
    g.drawText (entry.getProperty ("headline").toString(), h + 8, 4, w - h - 24, h / 3 - 4,
                juce::Justification::centredLeft, true);
    g.setFont (juce::Font (12.5f));
    // The body is fitted into its strip on at most five lines.
    g.drawFittedText (entry.getProperty ("body").toString(), h + 8, h / 3 + 4, w - h - 24, 2 * h / 3 - 8,
                      juce::Justification::topLeft, 5);

    // The button's text and visibility are set during paint from the entry's action property.
    const auto action = entry.getProperty ("action").toString();
    if (action.isNotEmpty())
    {
        actionButton.setButtonText (action);
        actionButton.setVisible (true);
    }
    else
    {
        actionButton.setVisible (false);
    }
}

void NewsList::NewsItem::buttonClicked (juce::Button*)
{
    // An address ending in .zip never goes to the browser: a web one is downloaded into the
    // library, and any other is dropped.
    const auto address = entry.getProperty ("action_url").toString();
    const juce::URL url (address);

    if (address.endsWith (".zip"))
    {
        // Archives are for the content library, and only from the web.
        if (WebBrowser::isWebAddress (url))
            if (auto* library = getSharedData()->getLibraryManager())
                library->downloadUrl (url);
        // This return keeps an archive that was not downloaded from reaching WebBrowser::open.
        return;
    }

    WebBrowser::open (url);
}

//==============================================================================
NewsList::NewsList()
{
    // The listener is registered before the request is sent.
    adaptor.addChangeListener (this);
    adaptor.send (API_Adaptor::getServiceUrl ("marketing/get_news/").withParameter ("OS", "Windows"), false);
}

NewsList::~NewsList()
{
    adaptor.removeChangeListener (this);
    // Children are detached before the owned rows are deleted, so the component holds no pointers
    // to freed rows.
    removeAllChildren();
    items.clear();
}

void NewsList::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Keeps the adaptor's response list short: once it holds more than nine responses, the old
    // ones are purged before the scan.
    if (adaptor.getResponses().size() > 9)
        adaptor.purgeOldResponses();

    for (const auto& response : adaptor.getResponses())
    {
        // Responses to other requests made through the same adaptor are skipped and stay in the
        // list.
        if (! response.requestUrl.toString (false).contains ("marketing/get_news"))
            continue;

        // Each news reply replaces every row.
        removeAllChildren();
        items.clear();

        // Each child of the reply tree becomes one row, in the reply's order.
        for (const auto& entry : response.replyTree)
            addAndMakeVisible (items.add (new NewsItem (entry)));

        // Failed requests come back without text; a JSON reply without
        // entries simply has no news.
        const auto text = response.replyText.trimStart();
        // Rows take precedence. Otherwise empty text means the request failed, text starting with
        // [ or { is a JSON reply with no entries, and anything else is an unexpected answer: "
        // {}" trims to "{}" and gives noNews, while "<html>" gives badReply.
        state = ! items.isEmpty()                              ? State::shown
              : text.isEmpty()                                 ? State::noConnection
              : text.startsWithChar ('[') || text.startsWithChar ('{') ? State::noNews
                                                               : State::badReply;

        // The loop ends at the first news reply, right after its response is removed from the list
        // being iterated.
        adaptor.removeResponse (response);
        // resized lays out the new rows and grows the list, and repaint redraws the status text
        // when there are no rows.
        resized();
        repaint();
        break;
    }
}

juce::String NewsList::getStatusText() const
{
    switch (state)
    {
        case State::waiting:      return "Loading the news...";
        case State::noNews:       return "No news at the moment.";
        case State::noConnection: return "Can't load the news: the news service could not be reached.";
        case State::badReply:     return "Can't load the news: the news service did not answer properly.";
        // State shown only arises with rows present, so it gives an empty string, which paint
        // never draws.
        case State::shown:        break;
    }
    return {};
}

void NewsList::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));

    // The status is drawn only when there are no rows, centred in a box 60 px high and 20 px in
    // from each side.
    if (items.isEmpty())
    {
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (juce::Font (15.0f));
        g.drawFittedText (getStatusText(), getLocalBounds().withSizeKeepingCentre (getWidth() - 40, 60),
                          juce::Justification::centred, 2);
    }
}

void NewsList::resized()
{
    if (items.isEmpty())
        return;

    // Rows are width / 2.5 px apart (40 % of the width) with a 2 px gap: a 500 px wide list gives
    // rows 198 px high at y 2, 202 and 402, each 486 px wide.
    const float p = (float) getWidth() / 2.5f;
    for (int i = 0; i < items.size(); ++i)
        items[i]->setBounds (2, (int) ((float) i * p + 2.0f), getWidth() - 14, (int) (p - 2.0f));

    // The height only grows, to the last row's bottom plus 4 px, and a taller list keeps its
    // height.
    const int bottom = items.getLast()->getBottom() + 4;
    if (getHeight() < bottom)
        setSize (getWidth(), bottom);
}

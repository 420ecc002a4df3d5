#include "ui/ImageBox.h"

#include "services/MySharedData.h"
#include "shared/PictureCheck.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

ImageBox::ImageBox()
    : sharedData (getSharedData())
{
    setInterceptsMouseClicks (false, false);
    client.addChangeListener (this);
}

ImageBox::~ImageBox()
{
    client.removeChangeListener (this);
    sourceImage = {};
    displayImage = {};
}

juce::Image ImageBox::loadImage (const juce::File& file)
{
    // Cut-off, damaged or oversized pictures are refused before any decoder
    // sees them; the box then stays empty.
    return PictureCheck::loadFile (file);
}

juce::File ImageBox::urlToLocalFile (const juce::URL& url, bool tryMachineWideFolder) const
{
    return client.urlToLocalFile (url, tryMachineWideFolder);
}

bool ImageBox::isLoading() const
{
    // A file that has arrived is still loading until the box has taken it
    // (the client's change message that follows its arrival does that).
    return pendingFile != juce::File()
           && (client.getNumQueuedRequests() > 0 || client.isThreadRunning() || client.isDownloading ({})
               || pendingFile.existsAsFile());
}

void ImageBox::setImageSource (juce::String newSource)
{
    if (newSource == source)
        return;

    source = newSource;
    pendingFile = juce::File();

    const bool isWeb = source.startsWithIgnoreCase ("http://") || source.startsWithIgnoreCase ("https://");

    if (isWeb && juce::URL::isProbablyAWebsiteURL (source))
    {
        const juce::URL url (source);
        // A path that names an absolute location ("//etc/..", "%2Fetc/..")
        // is not a cache name: refused like one that climbs out of the cache.
        const auto path = juce::URL::removeEscapeChars (url.getSubPath (false));
        const auto cached = path.startsWithChar ('/') || path.startsWithChar ('\\') ? juce::File()
                                                                                     : urlToLocalFile (url, false);

        if (cached == juce::File())
        {
            sourceImage = {}; // an address that leaves the cache: refused
        }
        else if (cached.existsAsFile())
        {
            sourceImage = loadImage (cached);
        }
        else
        {
            sourceImage = {};
            pendingFile = cached;
            client.downloadFile (url);
        }
    }
    else if (! isWeb && juce::File::isAbsolutePath (source))
    {
        sourceImage = loadImage (juce::File (source));
    }
    else if (source.isEmpty())
    {
        sourceImage = {};
    }

    resized();
    repaint();
}

void ImageBox::changeListenerCallback (juce::ChangeBroadcaster* b)
{
    if (b != &client)
        return;

    if (client.getResponses().size() > 9)
        client.purgeOldResponses();

    for (const auto& response : client.getResponses())
    {
        if (! response.requestUrl.toString (false).startsWith ("file"))
            continue;

        const juce::File file (response.replyText);
        if (! file.hasFileExtension (pictureExtensions))
            continue;

        // Only the picture this box waits for is shown.
        if (file == pendingFile)
        {
            sourceImage = loadImage (file);
            pendingFile = juce::File();
        }
        client.removeResponse (response);
    }

    // The file arrived without a download of this box (another client fetched
    // it first, and this box's request found it in place).
    if (pendingFile != juce::File() && pendingFile.existsAsFile() && ! client.isDownloading (pendingFile.getFullPathName())
        && ! client.isDownloading (pendingFile.getFullPathName() + ".tmp"))
    {
        sourceImage = loadImage (pendingFile);
        pendingFile = juce::File();
    }

    resized();
    repaint();
}

void ImageBox::resized()
{
    if (sourceImage.isValid() && getWidth() > 0 && getHeight() > 0)
    {
        const auto factor = (float) juce::jmin (getWidth(), getHeight())
                            / (float) juce::jmin (sourceImage.getWidth(), sourceImage.getHeight());
        displayImage = sourceImage.rescaled (juce::jmax (1, juce::roundToInt (sourceImage.getWidth() * factor)),
                                             juce::jmax (1, juce::roundToInt (sourceImage.getHeight() * factor)),
                                             juce::Graphics::highResamplingQuality);
    }
    else if (displayImage.isValid())
    {
        displayImage = {};
    }
}

juce::String ImageBox::loadingText (int milliseconds)
{
    return ".." + juce::String::repeatedString (".", juce::jlimit (0, 2, milliseconds / 334));
}

void ImageBox::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::panelColourId));

    if (displayImage.isValid())
    {
        g.setFillType (juce::FillType (displayImage, juce::AffineTransform()));
        g.fillRect (getLocalBounds());
    }
    else if (isLoading())
    {
        const int dots = juce::jlimit (0, 2, juce::Time::getCurrentTime().getMilliseconds() / 334);
        g.setColour (findColour (StyleSheet::textColourId).withMultipliedBrightness (dots * 0.2f / 3.0f + 0.7f));
        g.setFont (juce::Font (20.0f));
        g.drawText (loadingText (juce::Time::getCurrentTime().getMilliseconds()),
                    0, 0, getWidth(), 2 * getHeight() / 3, juce::Justification::centred, true);
    }

    paintSheen (g, *this);
}

// SearchCols::PackColumn::PackItem: one pack tile.
#include "shell/SearchCols.h"

#include "core/InternalPlugin.h"
#include "services/API_Adaptor.h"
#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "shell/SearchLayout.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

namespace
{
std::unique_ptr<juce::Drawable> iconCopyOf (int number)
{
    // Returns a copy of the style sheet's icon, or an empty path when the default look-and-feel is
    // not a StyleSheet or the number is out of range, so a button always gets a non-null drawable.
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        if (number >= 0 && number < FrameworkIcons::numIcons)
            return style->icons[number].createCopy();
    return std::make_unique<juce::DrawablePath>();
}
} // namespace

SearchCols::PackColumn::PackItem::PackItem (juce::ValueTree p) : pack (p)
{
    addChildComponent (artwork);

    auto setIcons = [] (juce::DrawableButton& b, int normal, int over, int on)
    {
        auto n = iconCopyOf (normal);
        // A negative number means no image for that state, and the null pointer is passed on;
        // setImages takes its fifth argument as the image shown while the button is toggled on.
        auto o = over >= 0 ? iconCopyOf (over) : nullptr;
        auto d = on >= 0 ? iconCopyOf (on) : nullptr;
        b.setImages (n.get(), o.get(), nullptr, nullptr, d.get());
    };

    setIcons (exploreButton, 41, -1, 42);
    exploreButton.setTooltip ("Explore");
    exploreButton.setColour (juce::TextButton::buttonColourId, juce::Colours::darkgoldenrod);
    exploreButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold);
    exploreButton.setColour (10020, juce::Colours::gold);

    setIcons (buyButton, 68, 76, -1);
    buyButton.setTooltip ("Unlock");
    buyButton.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
    buyButton.setColour (10020, juce::Colours::green);

    setIcons (downloadButton, 19, -1, 14);
    downloadButton.setTooltip ("Download");

    for (auto* b : { &exploreButton, &buyButton, &downloadButton })
    {
        b->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        addAndMakeVisible (*b);
    }
    buyButton.setVisible (false);

    refreshUI();
    exploreButton.onClick = [this] { exploreClicked(); };
    buyButton.onClick = [this] { buyClicked(); };
    downloadButton.onClick = [this] { downloadClicked(); };
    refreshUI();
}

SearchCols::PackColumn::PackItem::~PackItem()
{
    stopTimer();
}

bool SearchCols::PackColumn::PackItem::hasArtwork() const
{
    // Artwork counts only when a source is set and the box holds a valid image; a source without
    // one does not count, and paint then draws the gradient instead.
    return artwork.getImageSource().isNotEmpty() && artwork.getSourceImage().isValid();
}

bool SearchCols::PackColumn::PackItem::isPseudoPack() const
{
    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    const auto name = pack["name"].toString();
    // The names All and User mark pseudo packs: they have no folder, count as installed, and get
    // neither buttons nor a preset count.
    return name == "All" || name == "User";
}

bool SearchCols::PackColumn::PackItem::isAudioPack() const
{
    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    // A producer property is what marks an audio pack; filesDropped uses the same test to choose
    // the clips or presets address.
    return pack.hasProperty ("producer");
}

juce::String SearchCols::PackColumn::PackItem::packName() const
{
    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    const auto name = pack["name"].toString();
    return name.isNotEmpty() ? name : pack["pack_name"].toString();
}

juce::String SearchCols::PackColumn::PackItem::pluginName() const
{
    auto plugin = [this]
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        return pack["plugin"].toString();
    }();
    // With no plugin on the pack, the hosting layout's processor name is used; the result stays
    // empty when neither is found, and preset lookups below then give up.
    if (plugin.isEmpty())
        if (auto* layout = findParentComponentOfClass<SearchLayout>())
            if (layout->getProcessor() != nullptr)
                plugin = layout->getProcessor()->getName();
    return plugin;
}

juce::File SearchCols::PackColumn::PackItem::getInstalledFolder() const
{
    auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr;
    // Returns an empty File, which callers compare against, for pseudo packs, when no library
    // manager is reachable, and for a preset pack whose plugin name is empty.
    if (library == nullptr || isPseudoPack())
        return {};

    const auto name = packName();
    if (! isAudioPack())
    {
        const auto plugin = pluginName();
        return plugin.isNotEmpty() ? library->findPresetPackFolder (plugin, name) : juce::File();
    }

    return library->findAudioPackFolder (name);
}

bool SearchCols::PackColumn::PackItem::isPackInstalled() const
{
    if (isPseudoPack())
        return true;

    auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr;
    if (library == nullptr)
        return false;

    // The preset folders and the catalogue's presets first, then the samples
    // folder and the catalogue's samples: a pack may be installed either way.
    const auto name = packName();
    const auto plugin = pluginName();
    if (plugin.isNotEmpty()
        && (library->hasPresetsOfPack (plugin, name) || library->findPresetPackFolder (plugin, name) != juce::File()))
        return true;

    // Reached also by preset packs whose preset checks failed, so a preset pack whose name matches
    // installed samples counts as installed too.
    return library->hasSamplesOfPack (name) || library->findAudioPackFolder (name) != juce::File();
}

juce::String SearchCols::PackColumn::PackItem::artworkLink() const
{
    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    const auto link = pack["image_link"].toString();
    return link.isNotEmpty() ? link : pack["artwork_link"].toString();
}

bool SearchCols::PackColumn::PackItem::isDownloading() const
{
    auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr;
    return library != nullptr && pack.hasProperty ("id") && library->isDownloadingPack ((int) pack["id"]);
}

void SearchCols::PackColumn::PackItem::exploreClicked()
{
    auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr;
    if (library == nullptr || library->adaptor == nullptr)
        return;

    auto& adaptor = *library->adaptor;
    // The id is -1 when missing; an audio pack is still searched with it, while a preset pack's
    // presets are asked for only when it has an id.
    const int id = pack.getProperty ("id", -1);
    if (isAudioPack())
        adaptor.searchPackAudio (id, 1);
    else if (pack.hasProperty ("id"))
        adaptor.requestPackPresets (id);

    // Page 1 is on its way: no further page is asked for before its reply
    // tells how many there are.
    adaptor.currentQuery.pageNumber = 1;
    adaptor.currentQuery.pageCount = 1;
}

bool SearchCols::PackColumn::PackItem::isInterestedInFileDrag (const juce::StringArray&)
{
    return sharedData != nullptr && sharedData->isDeveloperAccount();
}

void SearchCols::PackColumn::PackItem::filesDropped (const juce::StringArray& files, int, int)
{
    auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr;
    if (files.isEmpty() || library == nullptr || library->adaptor == nullptr || ! sharedData->isDeveloperAccount())
        return;

    // Only the first dropped file is used, and its name is matched on its ending as written, so
    // only lowercase png, jpg or jpeg endings pass.
    const juce::File picture (files[0]);
    const auto name = picture.getFileName();
    if (! (name.endsWith ("png") || name.endsWith ("jpeg") || name.endsWith ("jpg")) || ! picture.existsAsFile())
        return;

    const int id = pack.getProperty ("id", -1);
    const bool audio = pack.hasProperty ("producer");
    auto& adaptor = *library->adaptor;
    // A form post uploads the picture as pack_image to the clips or presets update address with
    // the pack id as a parameter; the pack's information is then asked for again so a changed
    // artwork link can reach the tree.
    const auto url = API_Adaptor::getServiceUrl (audio ? "clips/pack/update/" : "presets/pack/update/")
                         .withParameter ("id", juce::String (id))
                         .withFileToUpload ("pack_image", picture, "image");
    adaptor.enqueueRequest (url, API_Adaptor::formPost, {});
    if (audio)
        adaptor.requestAudioPackInfo (id);
    else
        adaptor.requestPackById (id);
}

void SearchCols::PackColumn::PackItem::buyClicked()
{
    if (sharedData == nullptr || sharedData->getLibraryManager() == nullptr)
        return;

    // Purchases run one after another on the column's own thread; on success the column's
    // markOwned sets owned on the pack and its items and repaints this tile.
    if (auto* column = findParentComponentOfClass<PackColumn>())
        column->buy (pack);
}

void SearchCols::PackColumn::PackItem::downloadClicked()
{
    auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr;
    if (library == nullptr)
        return;

    const int id = pack.getProperty ("id", -1);
    // The button toggles: while this pack downloads a click stops the current download, otherwise
    // it starts one for the plugin found the same way as in pluginName.
    if (library->isDownloadingPack (id))
    {
        library->stopPackDownload();
    }
    else
    {
        auto plugin = pack["plugin"].toString();
        if (plugin.isEmpty())
            if (auto* layout = findParentComponentOfClass<SearchLayout>())
                if (layout->getProcessor() != nullptr)
                    plugin = layout->getProcessor()->getName();
        library->downloadPack (plugin, id);
    }
    // resized swaps the download button between its normal place and a 20-pixel square at the
    // centre, and the 100 ms timer keeps refreshUI running while the download lasts.
    resized();
    startTimer (100);
}

void SearchCols::PackColumn::PackItem::refreshUI()
{
    const bool downloading = isDownloading();
    // During a download the explore button is hidden; this line never shows it, since resized
    // decides when it becomes visible.
    exploreButton.setVisible (! downloading && exploreButton.isVisible());
    downloadButton.setToggleState (downloading, juce::dontSendNotification);

    // The service's picture first; a pack without one, or whose picture
    // can't be had, shows the picture in its installed folder.
    if (! showLinkedArtwork())
        showInstalledPicture();

    // installed picks paint's icon for a tile without artwork, so it is recomputed before the
    // repaint.
    installed = isPackInstalled();
    artwork.setVisible (hasArtwork());
    artwork.setAlpha (selected ? 0.9f : 0.66f);
    resized();
    repaint();
}

bool SearchCols::PackColumn::PackItem::showLinkedArtwork()
{
    const auto link = artworkLink();
    if (link.isEmpty())
        return false;

    const auto file = artwork.urlToLocalFile (juce::URL (link), false);
    if (file == juce::File())
        return false; // an address that would leave the cache is never fetched

    // failedLink holds the one link this tile gave up on; any other link takes the normal path
    // below.
    if (link == failedLink)
    {
        // A picture that could not be had is not asked for again while the
        // tile lives; it shows once its file turns up (fetched by another
        // browser, say).
        if (! file.existsAsFile())
        {
            startTimer (500);
            return false;
        }
        failedLink = {};
    }

    // A cached picture cut short is fetched again.
    if (file.existsAsFile() && ! isCompleteImageFile (file) && ! artwork.isLoading())
        file.deleteFile();

    if (artwork.getImageSource() != link)
        artwork.setImageSource (link);

    // While the box loads, or a finished download is not yet taken in, the tile polls every 500 ms
    // and returns true so refreshUI puts no folder picture in its place meanwhile.
    if (artwork.isLoading() || hasUnreadDownload (file))
    {
        startTimer (500);
        return true;
    }

    if (artwork.getSourceImage().isValid())
        return true;

    if (file.existsAsFile())
    {
        // The download may have ended before the box heard of it: the box
        // reads the file itself.
        artwork.setImageSource ({});
        artwork.setImageSource (link);
        if (artwork.getSourceImage().isValid())
            return true;

        // What came (a web page, a cut-off file) is no picture: not kept.
        file.deleteFile();
    }

    // The box lets go of an address whose picture can't be had.
    failedLink = link;
    artwork.setImageSource ({});
    // The timer keeps running so timerCallback can notice the file turning up; returning false
    // lets refreshUI try the installed folder instead.
    startTimer (500);
    return false;
}

bool SearchCols::PackColumn::PackItem::hasUnreadDownload (const juce::File& file)
{
    // The download of `file` has ended but the box has not yet taken it in
    // (it does so on its next change message, well within a second).
    const auto now = juce::Time::getMillisecondCounter();
    // A response counts when its request address starts with file, its reply text names this file,
    // and it arrived under 2000 ms ago; older ones are taken as already read.
    for (const auto& response : artwork.getClient().getResponses())
        if (response.requestUrl.toString (false).startsWith ("file") && juce::File (response.replyText) == file
            && now - response.receivedTime < 2000)
            return true;
    return false;
}

void SearchCols::PackColumn::PackItem::showInstalledPicture()
{
    const auto source = artwork.getImageSource();
    // A linked picture's source is an address, not an absolute path, so only a loaded folder
    // picture ends the search early.
    if (source.isNotEmpty() && juce::File::isAbsolutePath (source) && artwork.getSourceImage().isValid())
        return; // already shown

    const auto folder = getInstalledFolder();
    if (folder == juce::File())
    {
        if (source.isNotEmpty())
            artwork.setImageSource ({});
        return;
    }

    // Only the folder's own png, jpg and jpeg files are tried, sorted by path so the same picture
    // wins each time; the first that passes isCompleteImageFile and loads is kept.
    auto pictures = folder.findChildFiles (juce::File::findFiles, false, "*.png;*.jpg;*.jpeg");
    pictures.sort();
    for (const auto& picture : pictures)
    {
        if (! isCompleteImageFile (picture))
            continue;

        artwork.setImageSource (picture.getFullPathName());
        if (artwork.getSourceImage().isValid())
            return;
    }
    artwork.setImageSource ({});
}

void SearchCols::PackColumn::PackItem::timerCallback()
{
    // Waiting for a picture that failed only checks for its file.
    const auto link = artworkLink();
    const bool waitingForFailed = link.isNotEmpty() && link == failedLink;
    // While nothing downloads or loads, the timer stops unless the tile waits on a failed link;
    // then refreshUI runs only once that link's cached file exists, which lets showLinkedArtwork
    // clear failedLink and load it.
    if (! isDownloading() && ! artwork.isLoading())
    {
        if (! waitingForFailed)
            stopTimer();
        else if (! artwork.urlToLocalFile (juce::URL (link), false).existsAsFile())
            return;
    }
    refreshUI();
}

void SearchCols::PackColumn::PackItem::resized()
{
    // Button side is a sixth of the width up to 30 px: a 120 px tile gives 20, a 240 px tile gives
    // 30; explore sits left of centre and download right, 4 px apart, both 4 px above the bottom.
    const int s = juce::jmin (getWidth() / 6, 30);
    const int y = getHeight() - s - 4;
    const bool downloading = isDownloading();
    exploreButton.setBounds (getWidth() / 2 - s - 2, y, s, s);
    if (downloading)
        downloadButton.setBounds (getWidth() / 2 - 10, y, 20, 20);
    else
        downloadButton.setBounds (getWidth() / 2 + 2, y, s, s);
    buyButton.setVisible (false);

    auto* column = findParentComponentOfClass<PackColumn>();
    if (isPseudoPack() || column == nullptr)
    {
        exploreButton.setVisible (false);
        downloadButton.setVisible (false);
    }
    else
    {
        const bool isSelected = column->getSelectedPack() == pack;
        exploreButton.setVisible (isSelected && ! downloading);
        downloadButton.setVisible (isSelected);
    }

    // The artwork is square, centred on the tile, and drawn only smaller.
    const int w = getWidth();
    // The y offset centres the square vertically: a 200 by 100 tile places it at y -50, spanning
    // -50 to 150.
    artwork.setBounds (0, -(w - getHeight()) / 2, w, w);
}

void SearchCols::PackColumn::PackItem::paint (juce::Graphics& g)
{
    shiftColours();
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto base = findColour (StyleSheet::panelColourId);
    // Pseudo packs and tiles without artwork get a radial gradient from 80% to 40% of the panel
    // colour; real packs also get a faint outlined icon chosen by installed.
    if (isPseudoPack() || ! hasArtwork())
    {
        g.setGradientFill (juce::ColourGradient (base.withAlpha (0.8f), w / 2, h / 2, base.withAlpha (0.4f), w, h, true));
        g.fillAll();

        auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel());
        if (! isPseudoPack() && style != nullptr)
        {
            // The icon fits a centred square 45% of the smaller side: 45 px for a 200 by 100 tile.
            const float side = 0.45f * juce::jmin (w, h);
            auto icon = style->icons[installed ? 64 : 55].getPath();
            icon.applyTransform (icon.getTransformToScaleToFit (juce::Rectangle<float> (side, side).withCentre ({ w / 2, h / 2 }), true));
            g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.15f));
            g.strokePath (icon, juce::PathStrokeType (1.2f));
        }
    }
}

void SearchCols::PackColumn::PackItem::paintOverChildren (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto text = findColour (StyleSheet::textColourId);

    g.setColour (text);
    g.setFont (makeKernedFont (juce::Font (18.0f, juce::Font::bold), 0.075f));
    g.drawFittedText (pack["name"].toString(), getLocalBounds(), juce::Justification::centred, 1);

    if (! isPseudoPack())
    {
        // preset_count is used when present and non-zero; otherwise the children of listOfPack
        // (pack) are counted.
        int count = pack.getProperty ("preset_count", 0);
        if (count == 0)
            count = listOfPack (pack).getNumChildren();
        g.setFont (makeKernedFont (juce::Font (10.0f, juce::Font::italic), 0.075f));
        g.drawText (juce::String (count) + " presets", juce::Rectangle<float> (4.0f, h / 2 - w / 2 + 4.0f, w / 2, 10.0f),
                    juce::Justification::centredLeft, true);
    }

    if (isDownloading())
    {
        auto* library = sharedData->getLibraryManager();
        g.setColour (findColour (StyleSheet::panelColourId).withAlpha (0.85f));
        g.fillAll();
        g.setColour (text);
        g.setFont (juce::Font (14.0f, juce::Font::italic));
        g.drawText ("downloading", getLocalBounds(), juce::Justification::centred, true);
        // Progress is clamped to 0..1 and lifts the bar's brightness from 0.3 to 0.9; the fill is
        // inset 3 px, so at 0.5 on a 200 px tile it is 84 px wide.
        const float t = juce::jlimit (0.0f, 1.0f, library->getPackDownloadProgress());
        g.setColour (text.withBrightness (t * 0.6f + 0.3f));
        g.drawRect (juce::Rectangle<float> (10.0f, h / 2 + 10.0f, w - 20.0f, 15.0f), 1.5f);
        g.fillRect (juce::Rectangle<float> (13.0f, h / 2 + 13.0f, juce::jmax (0.0f, (w - 20.0f) * t - 6.0f), 9.0f));
    }

    paintSheen (g, *this);

    if (downloadButton.isVisible())
    {
        // The shade runs from clear 10 px above the buttons to 66% black 10 px below and fills
        // down to the tile's bottom.
        const float y = (float) downloadButton.getY();
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, y - 10.0f,
                                                 juce::Colours::black.withAlpha (0.66f), 0.0f, y + 10.0f, false));
        g.fillRect (juce::Rectangle<float> (0.0f, y - 10.0f, w, h - (y - 10.0f)));
    }

    if (selected)
    {
        g.setColour (text.withAlpha (0.33f));
        g.drawRect (juce::Rectangle<float> (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f)), 1.0f);
    }
    else
    {
        g.fillAll (juce::Colours::black.withAlpha (0.3f));
    }
}

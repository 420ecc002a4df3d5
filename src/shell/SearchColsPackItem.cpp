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
    return artwork.getImageSource().isNotEmpty() && artwork.getSourceImage().isValid();
}

bool SearchCols::PackColumn::PackItem::isPseudoPack() const
{
    const auto name = pack["name"].toString();
    return name == "All" || name == "User";
}

juce::String SearchCols::PackColumn::PackItem::packName() const
{
    const auto name = pack["name"].toString();
    return name.isNotEmpty() ? name : pack["pack_name"].toString();
}

juce::String SearchCols::PackColumn::PackItem::pluginName() const
{
    auto plugin = pack["plugin"].toString();
    if (plugin.isEmpty())
        if (auto* layout = findParentComponentOfClass<SearchLayout>())
            if (layout->getProcessor() != nullptr)
                plugin = layout->getProcessor()->getName();
    return plugin;
}

namespace
{
/** A name from the service used as one folder name: nothing that climbs,
    separates or is absurdly long. */
bool isSafeFolderName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && name.length() <= 255
           && ! name.containsAnyOf ("/\\") && ! name.containsChar (0);
}

juce::File existingFolder (const juce::File& root, const juce::String& plugin, const juce::String& name)
{
    const auto folder = root.getChildFile (plugin).getChildFile (name);
    return folder.isDirectory() && folder.isAChildOf (root) ? folder : juce::File();
}
} // namespace

juce::File SearchCols::PackColumn::PackItem::getInstalledFolder() const
{
    const auto name = packName();
    if (isPseudoPack() || ! isSafeFolderName (name))
        return {};

    if (! pack.hasProperty ("producer"))
    {
        const auto plugin = pluginName();
        if (! isSafeFolderName (plugin))
            return {};
        for (const auto& root : { commonPresetsFolder.get(), presetsFolder.get() })
            if (auto folder = existingFolder (root, plugin, name); folder != juce::File())
                return folder;
        return {};
    }

    const auto samples = userAppFolder.get().getChildFile ("Samples");
    const auto folder = samples.getChildFile (name);
    return folder.isDirectory() && folder.isAChildOf (samples) ? folder : juce::File();
}

bool SearchCols::PackColumn::PackItem::isPackInstalled() const
{
    if (isPseudoPack())
        return true;
    if (getInstalledFolder() != juce::File())
        return true;

    auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr;
    const auto plugin = pluginName();
    if (library == nullptr || plugin.isEmpty())
        return false;
    for (const auto& record : library->getPresetTree (plugin))
        if (record["pack"].toString().equalsIgnoreCase (packName()))
            return true;
    return false;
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
    const int id = pack.getProperty ("id", -1);
    adaptor.currentQuery.pageNumber = 1;
    adaptor.currentQuery.pageCount = 1;
    if (pack.hasProperty ("producer"))
        adaptor.searchPackAudio (id, 1);
    else if (pack.hasProperty ("id"))
        adaptor.requestPackPresets (id);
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

    const juce::File picture (files[0]);
    const auto name = picture.getFileName();
    if (! (name.endsWith ("png") || name.endsWith ("jpeg") || name.endsWith ("jpg")) || ! picture.existsAsFile())
        return;

    const int id = pack.getProperty ("id", -1);
    const bool audio = pack.hasProperty ("producer");
    auto& adaptor = *library->adaptor;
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

    if (auto* column = findParentComponentOfClass<PackColumn>())
        column->buy (pack);
}

void SearchCols::PackColumn::PackItem::downloadClicked()
{
    auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr;
    if (library == nullptr)
        return;

    const int id = pack.getProperty ("id", -1);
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
    resized();
    startTimer (100);
}

void SearchCols::PackColumn::PackItem::refreshUI()
{
    const bool downloading = isDownloading();
    exploreButton.setVisible (! downloading && exploreButton.isVisible());
    downloadButton.setToggleState (downloading, juce::dontSendNotification);

    const auto link = artworkLink();
    if (link.isNotEmpty())
    {
        const juce::URL url (link);
        const auto file = artwork.urlToLocalFile (url, false);
        // A cached picture cut short is fetched again.
        if (file != juce::File() && file.existsAsFile() && ! isCompleteImageFile (file) && ! artwork.isLoading())
            file.deleteFile();

        artwork.setImageSource (link);

        // A finished download that no image format reads (a web page, a
        // cut-off file) is not kept.
        if (! artwork.isLoading() && ! artwork.getSourceImage().isValid() && file != juce::File() && file.existsAsFile())
            file.deleteFile();

        if (artwork.isLoading())
            startTimer (500);
    }
    else if (const auto folder = getInstalledFolder(); folder != juce::File())
    {
        // An installed pack without a link shows the picture in its folder.
        auto pictures = folder.findChildFiles (juce::File::findFiles, false, "*.png;*.jpg;*.jpeg");
        pictures.sort();
        if (! pictures.isEmpty() && isCompleteImageFile (pictures.getFirst()))
            artwork.setImageSource (pictures.getFirst().getFullPathName());
    }

    artwork.setVisible (hasArtwork());
    artwork.setAlpha (selected ? 0.9f : 0.66f);
    resized();
    repaint();
}

void SearchCols::PackColumn::PackItem::timerCallback()
{
    if (! isDownloading() && ! artwork.isLoading())
        stopTimer();
    refreshUI();
}

void SearchCols::PackColumn::PackItem::resized()
{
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
    artwork.setBounds (0, -(w - getHeight()) / 2, w, w);
}

void SearchCols::PackColumn::PackItem::paint (juce::Graphics& g)
{
    shiftColours();
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto base = findColour (StyleSheet::panelColourId);
    if (isPseudoPack() || ! hasArtwork())
    {
        g.setGradientFill (juce::ColourGradient (base.withAlpha (0.8f), w / 2, h / 2, base.withAlpha (0.4f), w, h, true));
        g.fillAll();

        auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel());
        if (! isPseudoPack() && style != nullptr)
        {
            const float side = 0.45f * juce::jmin (w, h);
            auto icon = style->icons[isPackInstalled() ? 64 : 55].getPath();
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
        const float t = juce::jlimit (0.0f, 1.0f, library->getPackDownloadProgress());
        g.setColour (text.withBrightness (t * 0.6f + 0.3f));
        g.drawRect (juce::Rectangle<float> (10.0f, h / 2 + 10.0f, w - 20.0f, 15.0f), 1.5f);
        g.fillRect (juce::Rectangle<float> (13.0f, h / 2 + 13.0f, juce::jmax (0.0f, (w - 20.0f) * t - 6.0f), 9.0f));
    }

    paintSheen (g, *this);

    if (downloadButton.isVisible())
    {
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

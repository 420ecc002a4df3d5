#include "shell/SearchCols.h"

#include "core/InternalPlugin.h"
#include "services/API_Adaptor.h"
#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "shell/PresetBrowserLayout.h"
#include "shell/SearchLayout.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace
{
constexpr int rowHeight = 20;
constexpr int tileGap = 10;

std::unique_ptr<juce::Drawable> iconCopyOf (int number)
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        if (number >= 0 && number < FrameworkIcons::numIcons)
            return style->icons[number].createCopy();
    return std::make_unique<juce::DrawablePath>();
}

juce::ValueTree listOfPack (const juce::ValueTree& pack)
{
    auto list = pack.getChildWithName ("presets");
    return list.isValid() ? list : pack.getChildWithName ("clips");
}
} // namespace

juce::URL getMediaUrl (const juce::ValueTree& item)
{
    juce::URL url;
    const auto asset = item.getChildWithName ("asset");
    if (asset.isValid())
    {
        if (asset.hasProperty ("download_link"))
            url = juce::URL (asset["download_link"].toString());
        else if (asset.hasProperty ("preview_link"))
            url = juce::URL (asset["preview_link"].toString());
    }
    if (item.hasProperty ("preview_link"))
        url = juce::URL (item["preview_link"].toString());
    return url;
}

//==============================================================================
SearchCols::SearchCols (InternalPlugin* p)
    : processor (p), packColumn (std::make_unique<PackColumn>()), presetColumn (std::make_unique<PresetColumn>())
{
    addAndMakeVisible (packViewport);
    packViewport.setViewedComponent (packColumn.get(), false);
    packViewport.getVerticalScrollBar().addListener (this);
    addAndMakeVisible (presetViewport);
    presetViewport.setViewedComponent (presetColumn.get(), false);
    presetViewport.getVerticalScrollBar().addListener (this);

    addMouseListener (this, true);
    packViewport.setScrollBarPosition (true, false);
    for (auto* v : { &packViewport, &presetViewport })
        v->setScrollBarsShown (true, false);

    if (auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr)
        adaptor = library->adaptor.get();
}

SearchCols::~SearchCols()
{
    root.removeListener (this);
    packViewport.setViewedComponent (nullptr, false);
    presetViewport.setViewedComponent (nullptr, false);
}

void SearchCols::setRoot (juce::ValueTree results)
{
    root = results;
    postRebuild();
}

void SearchCols::resized()
{
    const int packWidth = (int) (getWidth() * 0.4);
    packViewport.setBounds (0, 0, packWidth, getHeight());
    presetViewport.setBounds (packWidth, 0, getWidth() - packWidth, getHeight());

    const int t = packViewport.getScrollBarThickness();
    packColumn->setBounds (t + 4, 0, juce::jmax (0, packViewport.getWidth() - 4 - t), packColumn->getHeight());
    packColumn->resized();
    presetColumn->setBounds (4, 0, juce::jmax (0, presetViewport.getWidth() - 4 - t), presetColumn->getHeight());
    presetColumn->resized();
}

void SearchCols::clearAll()
{
    packColumn->clear();
    packColumn->packLimit = 10;
    presetColumn->clear();
}

void SearchCols::postRebuild()
{
    if (rebuildPosted.exchange (true))
        return;

    juce::WeakReference<SearchCols> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* cols = weak.get())
        {
            cols->rebuildPosted = false;
            cols->rebuildFromResults();
        }
    });
}

void SearchCols::rebuildFromResults()
{
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        const auto packs = root.getChildWithName ("packs");
        if (packs.isValid())
            packColumn->addPacks (packs);

        const auto selected = packColumn->getSelectedPack();
        if (selected.isValid())
            presetColumn->setPresetsTree (listOfPack (selected));
    }

    resized();
    loadMoreIfNeeded();
}

void SearchCols::loadMoreIfNeeded()
{
    const auto pack = packColumn->getSelectedPack();
    if (adaptor == nullptr || ! pack.isValid() || presetViewport.getVerticalScrollBar().isVisible())
        return;

    const int shown = presetColumn->getItems().getNumChildren();
    const int wanted = juce::jmax ((int) pack.getProperty ("preset_count", 1), listOfPack (pack).getNumChildren());
    if (shown >= wanted)
        return;

    const int id = pack.getProperty ("id", -1);
    const auto& query = adaptor->currentQuery;
    if ((id == -1 && query.searchText.isNotEmpty()) || (query.packId == id && query.searchText.isEmpty()))
        adaptor->searchNextPage();
}

void SearchCols::hideBrowser()
{
    if (auto* browser = findParentComponentOfClass<PresetBrowserLayout>())
        browser->setVisible (false);
}

void SearchCols::mouseDown (const juce::MouseEvent& e)
{
    auto* layout = findParentComponentOfClass<SearchLayout>();
    juce::ValueTree newFocus;

    for (auto* c = e.originalComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (auto* row = dynamic_cast<PresetColumn::PresetItem*> (c))
        {
            presetColumn->selectedItem = row->item;
            for (int i = 0; i < presetColumn->getNumRows(); ++i)
                presetColumn->getRow (i)->selected = presetColumn->getRow (i)->item == row->item;
            presetColumn->repaint();
            packColumn->setSelectedPack (row->item.getParent().getParent());

            if (e.mods.isRightButtonDown() && isDeveloper())
                showPropertiesMenu (row->item);

            const auto local = e.getEventRelativeTo (row).getPosition();
            if (local.x >= row->getWidth() - rowHeight && adaptor != nullptr)
            {
                // The right end of a row: buy what is already here, fetch
                // what is not.
                const auto file = adaptor->urlToLocalFile (getMediaUrl (row->item), false);
                if (file.existsAsFile())
                {
                    if (row->item.hasProperty ("title"))
                        adaptor->purchaseClip (row->item["id"]);
                    else
                        adaptor->purchasePreset (row->item["id"]);
                }
                else if (getMediaUrl (row->item).toString (false).isNotEmpty())
                {
                    adaptor->downloadFile (getMediaUrl (row->item));
                }
            }
            break;
        }

        if (auto* tile = dynamic_cast<PackColumn::PackItem*> (c))
        {
            auto pack = tile->pack;
            packColumn->setSelectedPack (pack);
            presetColumn->selectedItem = {};
            if (layout != nullptr)
                layout->fillPackInfo (pack);

            {
                const juce::ScopedLock sl (SearchLayout::getResultsLock());
                const auto list = listOfPack (pack);
                if (list.isValid())
                    presetColumn->setPresetsTree (list);
                else
                    presetColumn->clear();
            }

            if (adaptor != nullptr)
            {
                auto& query = adaptor->currentQuery;
                const int id = pack.getProperty ("id", -1);
                if (id == -1 && pack.hasProperty ("name"))
                {
                    query.packId = -1;
                    query.packName = pack["name"].toString();
                }
                else
                {
                    query.packId = id;
                    query.packName = {};
                }

                // The pack "All" is the search itself: nothing more to ask.
                if (pack["name"].toString() != "All")
                {
                    adaptor->clearAll();
                    query.pageNumber = 1;
                    query.pageCount = 1;
                    adaptor->search (query, true);
                }
            }
            presetViewport.setViewPosition (0, 0);

            if (e.mods.isRightButtonDown() && isDeveloper())
                showPropertiesMenu (pack);
            break;
        }
    }

    resized();
    loadMoreIfNeeded();

    newFocus = presetColumn->selectedItem.isValid() ? presetColumn->selectedItem : packColumn->getSelectedPack();
    if (layout != nullptr)
        layout->setFocused (newFocus);
    if (auto* browser = findParentComponentOfClass<PresetBrowserLayout>())
        browser->showProperties (newFocus);
}

bool SearchCols::isDeveloper() const
{
    return sharedData != nullptr && sharedData->isDeveloperAccount();
}

juce::PopupMenu SearchCols::buildPropertiesMenu (const juce::ValueTree& tree)
{
    // The results change on the search threads: read them under their lock.
    const juce::ScopedLock sl (SearchLayout::getResultsLock());

    int nextId = 1;
    const auto addProperties = [&nextId] (juce::PopupMenu& menu, const juce::ValueTree& node)
    {
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i);
            menu.addItem (nextId++, name.toString() + " : " + node[name].toString());
        }
    };

    juce::PopupMenu menu;
    for (const auto& child : tree)
    {
        juce::PopupMenu sub;
        addProperties (sub, child);
        menu.addSubMenu (child.getType().toString(), sub);
    }
    addProperties (menu, tree);
    return menu;
}

void SearchCols::showPropertiesMenu (const juce::ValueTree& tree)
{
    // Nothing to do with the choice: the menu is for looking only.
    buildPropertiesMenu (tree).showMenuAsync (juce::PopupMenu::Options());
}

void SearchCols::mouseDoubleClick (const juce::MouseEvent& e)
{
    PresetColumn::PresetItem* row = nullptr;
    for (auto* c = e.originalComponent; c != nullptr && c != this && row == nullptr; c = c->getParentComponent())
        row = dynamic_cast<PresetColumn::PresetItem*> (c);

    if (row == nullptr || processor == nullptr)
        return;

    const auto item = row->item;
    const int kind = adaptor != nullptr ? adaptor->currentQuery.searchKind : 2;
    if (kind == 2)
    {
        if (! item.hasProperty ("name"))
            return;

        processor->updatePresetRecord (item.createCopy(), ! item.hasProperty ("path"));
        processor->loadPreset (item["name"].toString(), false);
        hideBrowser();
        return;
    }

    const auto url = getMediaUrl (item);
    juce::File file;
    if (url.toString (false).isEmpty())
    {
        const auto path = item["path"].toString();
        if (juce::File::isAbsolutePath (path))
            file = juce::File (path);
    }
    else if (adaptor != nullptr)
    {
        file = adaptor->urlToLocalFile (url, false);
    }

    if (file.existsAsFile())
    {
        processor->loadClipFile (file.getFullPathName());
        hideBrowser();
    }
    else if (adaptor != nullptr && url.toString (false).isNotEmpty())
    {
        adaptor->downloadFile (url);
    }
}

void SearchCols::scrollBarMoved (juce::ScrollBar* bar, double)
{
    if (bar == nullptr || ! bar->isVisible() || adaptor == nullptr)
        return;

    const auto range = bar->getRangeLimit();
    if (range.getLength() <= 30.0 || bar->getCurrentRange().getEnd() < range.getEnd() - 15.0)
        return;

    if (bar == &packViewport.getVerticalScrollBar())
    {
        const auto packs = root.getChildWithName ("packs");
        if (packs.getNumChildren() > packColumn->packLimit)
        {
            packColumn->packLimit += 10;
            packColumn->addPacks (packs);
            resized();
        }
        else if (! adaptor->isThreadRunning())
        {
            adaptor->searchNextPage();
        }
    }
    else if (! adaptor->isThreadRunning())
    {
        const auto pack = packColumn->getSelectedPack();
        if (pack.isValid())
            adaptor->currentQuery.packId = pack.getProperty ("id", 0);
        adaptor->searchNextPage();
    }
}

void SearchCols::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (tree.hasType ("pack"))
        postRebuild();
}

void SearchCols::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    postRebuild();
}

void SearchCols::valueTreeRedirected (juce::ValueTree& tree)
{
    if (tree == root)
        postRebuild();
}

//==============================================================================
/** The column's purchases, one after another on a thread of its own (each
    waits for the service's answer). Stopping the thread cuts off the request
    in flight, so the column never waits out the service's time-out when it
    goes away; results reach the column through an async update, which never
    fires once the column is gone. */
class SearchCols::PackColumn::Purchases : private juce::Thread,
                                          private juce::AsyncUpdater
{
public:
    Purchases (PackColumn& c, std::shared_ptr<MySharedData> s)
        : juce::Thread ("Pack Purchase"), column (c), shared (std::move (s))
    {
    }

    ~Purchases() override
    {
        signalThreadShouldExit();
        notify();
        stopThread (10000);
        cancelPendingUpdate();
    }

    /** Message thread. */
    void add (juce::ValueTree pack)
    {
        const int serial = ++lastSerial;
        waiting.emplace_back (serial, pack);
        {
            const juce::ScopedLock sl (lock);
            queue.push_back ({ serial, (int) pack.getProperty ("id", -1) });
        }

        if (! isThreadRunning())
            startThread (juce::Thread::Priority::background);

        notify();
    }

private:
    struct Job
    {
        int serial;
        int packId;
    };

    void run() override
    {
        while (! threadShouldExit())
        {
            Job job {};
            bool haveJob = false;
            {
                const juce::ScopedLock sl (lock);
                if (! queue.empty())
                {
                    job = queue.front();
                    queue.pop_front();
                    haveJob = true;
                }
            }

            if (! haveJob)
            {
                wait (-1);
                continue;
            }

            auto* library = shared->getLibraryManager();
            const bool bought = library != nullptr && library->adaptor != nullptr
                             && library->adaptor->purchasePack (job.packId);
            {
                const juce::ScopedLock sl (lock);
                done.emplace_back (job.serial, bought);
            }
            triggerAsyncUpdate();
        }
    }

    void handleAsyncUpdate() override
    {
        std::vector<std::pair<int, bool>> results;
        {
            const juce::ScopedLock sl (lock);
            results.swap (done);
        }

        for (const auto& [serial, bought] : results)
        {
            const auto it = std::find_if (waiting.begin(), waiting.end(), [s = serial] (const auto& w) { return w.first == s; });
            if (it == waiting.end())
                continue;

            const auto pack = it->second;
            waiting.erase (it);

            if (bought)
                column.markOwned (pack);
        }
    }

    PackColumn& column;
    /** Keeps the service client alive while a purchase runs; released on the
        message thread with this object. */
    const std::shared_ptr<MySharedData> shared;

    juce::CriticalSection lock;
    std::deque<Job> queue;                       ///< guarded by `lock`
    std::vector<std::pair<int, bool>> done;      ///< guarded by `lock`
    /** The packs of the purchases not yet answered (message thread only). */
    std::vector<std::pair<int, juce::ValueTree>> waiting;
    int lastSerial = 0;
};

SearchCols::PackColumn::PackColumn() = default;
SearchCols::PackColumn::~PackColumn() = default;

void SearchCols::PackColumn::buy (juce::ValueTree pack)
{
    if (sharedData == nullptr)
        return;

    if (purchases == nullptr)
        purchases = std::make_unique<Purchases> (*this, sharedData);

    purchases->add (pack);
}

void SearchCols::PackColumn::markOwned (juce::ValueTree pack)
{
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        pack.setProperty ("owned", 1, nullptr);
        for (auto item : listOfPack (pack))
            item.setProperty ("owned", 1, nullptr);
    }

    if (auto* cols = findParentComponentOfClass<SearchCols>())
        cols->getPresetColumn().repaint();

    for (auto& tile : tiles)
        if (tile->pack == pack)
            tile->repaint();
}

void SearchCols::PackColumn::addPacks (juce::ValueTree packs)
{
    const juce::ScopedLock sl (SearchLayout::getResultsLock());

    int named = 0;
    for (const auto& pack : packs)
    {
        if (pack["name"].toString().isEmpty())
            continue;
        if (++named > packLimit)
            break;

        const auto known = std::find_if (tiles.begin(), tiles.end(), [&pack] (const auto& t) { return t->pack == pack; });
        if (known != tiles.end())
            (*known)->refreshUI(); // pack information may have arrived
        else
        {
            tiles.push_back (std::make_unique<PackItem> (pack));
            addAndMakeVisible (*tiles.back());
        }
    }

    if (! selectedPack.isValid() && ! tiles.empty())
        setSelectedPack (tiles.front()->pack);

    resized();
}

void SearchCols::PackColumn::clear()
{
    removeAllChildren();
    tiles.clear();
    selectedPack = {};
    setSize (getWidth(), 0);
}

void SearchCols::PackColumn::setSelectedPack (juce::ValueTree pack)
{
    selectedPack = pack;
    for (auto& tile : tiles)
    {
        tile->selected = tile->pack == pack;
        tile->refreshUI();
    }
    startTimer (16);
    resized();
}

void SearchCols::PackColumn::resized()
{
    int y = 0;
    const int w = getWidth();
    for (auto& tile : tiles)
    {
        tile->setBounds (0, y, w, (int) tile->tileHeight);
        y += (int) tile->tileHeight + tileGap;
    }

    if (getHeight() != y + 16)
        setSize (w, y + 16);
}

void SearchCols::PackColumn::timerCallback()
{
    bool changed = false;
    for (auto& tile : tiles)
    {
        const float target = (float) juce::jmin (200, tile->selected ? tile->getWidth() : tile->getWidth() / 2);
        if (std::abs (tile->tileHeight - target) > 0.5f)
        {
            tile->tileHeight += (target - tile->tileHeight) * 0.2f;
            changed = true;
        }
        else
        {
            tile->tileHeight = target;
        }
    }

    if (! changed)
        stopTimer();
    resized();
}

bool isCompleteImageFile (const juce::File& file)
{
    const auto size = file.getSize();
    if (! file.existsAsFile() || size < 4)
        return false;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    juce::uint8 head[4] = {};
    if (in.read (head, 4) != 4)
        return false;

    const auto ext = file.getFileExtension().toLowerCase();
    const bool png = (head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G')
                     || ((head[0] != 0xff || head[1] != 0xd8 || head[2] != 0xff) && ext == ".png");
    const bool jpeg = ! png && ((head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) || ext == ".jpg" || ext == ".jpeg");

    if (png)
    {
        if (size < 12)
            return false;
        juce::uint8 tail[12] = {};
        if (! in.setPosition (size - 12) || in.read (tail, 12) != 12)
            return true;
        return std::memcmp (tail + 4, "IEND", 4) == 0;
    }

    if (jpeg)
    {
        juce::uint8 tail[2] = {};
        if (! in.setPosition (size - 2) || in.read (tail, 2) != 2)
            return true;
        return tail[0] == 0xff && tail[1] == 0xd9;
    }

    return true;
}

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

//==============================================================================
SearchCols::PresetColumn::PresetColumn() = default;
SearchCols::PresetColumn::~PresetColumn() = default;

int SearchCols::PresetColumn::indexOfRow (const juce::Component* c) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == c)
            return (int) i;
    return -1;
}

void SearchCols::PresetColumn::setPresetsTree (juce::ValueTree list)
{
    if (! list.isValid() || list.getNumChildren() == 0)
    {
        removeAllChildren();
        rows.clear();
    }

    items = list;
    size_t i = 0;
    for (const auto& child : list)
    {
        if (! child.hasProperty ("name") && ! child.hasProperty ("title"))
            continue;

        if (i == rows.size())
        {
            rows.push_back (std::make_unique<PresetItem> (child));
            addAndMakeVisible (*rows.back());
        }
        else if (rows[i]->item != child)
        {
            rows[i]->item = child;
            rows[i]->repaint();
        }
        ++i;
    }

    while (rows.size() > i)
        rows.pop_back();

    resized();
}

void SearchCols::PresetColumn::addItem (juce::ValueTree item)
{
    if (! item.getParent().isValid() || (! item.hasProperty ("name") && ! item.hasProperty ("title")))
        return;

    for (auto& row : rows)
    {
        if ((item.hasProperty ("title") && row->item["title"] == item["title"])
            || (item.hasProperty ("name") && row->item["name"] == item["name"]))
        {
            resized();
            return;
        }
    }

    auto row = std::make_unique<PresetItem> (item);
    addAndMakeVisible (*row);
    const auto index = (size_t) juce::jmax (0, item.getParent().indexOf (item));
    rows.insert (rows.begin() + (std::ptrdiff_t) juce::jmin (index, rows.size()), std::move (row));
    resized();
}

void SearchCols::PresetColumn::clear()
{
    removeAllChildren();
    rows.clear();
    selectedItem = {};
    items = {};
    resized();
}

void SearchCols::PresetColumn::resized()
{
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, rowHeight * (int) i, getWidth(), rowHeight);

    const int h = rowHeight * (int) rows.size() + rowHeight;
    if (getHeight() != h)
        setSize (getWidth(), h);
}

//==============================================================================
SearchCols::PresetColumn::PresetItem::PresetItem (juce::ValueTree i) : item (i) {}

void SearchCols::PresetColumn::PresetItem::paint (juce::Graphics& g)
{
    if (getWidth() < 30 || getHeight() <= 9)
        return;

    shiftColours();
    const int w = getWidth(), h = getHeight();
    auto c = findColour (StyleSheet::panelColourId);
    c = c.withBrightness (c.getBrightness() * 0.75f);
    if (selected)
        c = c.withMultipliedBrightness (2.0f);
    else if (isMouseOver())
    {
        hoverFade = 0;
        startTimer (10);
        c = c.withMultipliedBrightness (1.5f);
    }
    else if (hoverFade < 50)
        c = c.withMultipliedBrightness (1.5f - (float) hoverFade * 0.5f / 50.0f);

    if (item.getParent().indexOf (item) % 2 == 0)
        c = c.withMultipliedBrightness (0.75f);
    g.fillAll (c);

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (makeKernedFont (juce::Font (12.0f), 0.075f));
    const auto text = item.hasProperty ("title") ? item["title"].toString() : item["name"].toString();
    const auto asset = item.getChildWithName ("asset");

    if (! item.hasProperty ("path") && ! item.hasProperty ("preview_link") && asset.hasProperty ("preview_link"))
    {
        if (auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
            style->icons[8].drawWithin (g, juce::Rectangle<float> (4.0f, 4.0f, (float) h - 8.0f, (float) h - 8.0f),
                                        juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 0.5f);
        g.drawText (text, h, 0, w - 130 - (h - 8) - 8, h, juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawText (text, 4, 0, w - 134, h, juce::Justification::centredLeft, true);
    }

    juce::StringArray tags;
    tags.addTokens (item["tags"].toString(), ",", "\"");
    const auto tagFont = makeKernedFont (juce::Font (10.0f), 0.075f);
    g.setFont (tagFont);
    int x = w - 4;
    for (int i = tags.size(); --i >= 0;)
    {
        const auto tag = tags[i].trim();
        if (tag.isEmpty())
            continue;

        const int tw = tagFont.getStringWidth (tag) + 8;
        x -= tw;
        if (x < 120)
            break;

        const juce::Rectangle<float> box ((float) x, (float) (h - 16) / 2.0f, (float) tw, 16.0f);
        g.setColour (findColour (StyleSheet::highlightColourId).withAlpha (0.6f));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.2f));
        g.drawRoundedRectangle (box, 3.0f, 1.0f);
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.8f));
        g.drawText (tag, box, juce::Justification::centred, true);
        x -= 4;
    }
}

void SearchCols::PresetColumn::PresetItem::timerCallback()
{
    if (hoverFade >= 50)
    {
        stopTimer();
        return;
    }
    ++hoverFade;
    repaint();
}

void SearchCols::PresetColumn::PresetItem::mouseDrag (const juce::MouseEvent& e)
{
    if (e.getDistanceFromDragStart() <= 9 || isDragAndDropActive())
        return;

    const auto label = item.hasProperty ("title") ? item["title"].toString() : item["name"].toString();
    juce::String description = item["path"].toString();
    if (description.isEmpty())
        description = item["download_link"].toString();
    if (description.isEmpty())
        description = item["preview_link"].toString();

    juce::Image image (juce::Image::RGB, 200, 20, true);
    {
        juce::Graphics g (image);
        g.setColour (findColour (StyleSheet::panelColourId));
        g.fillRect (0, 0, 200, 20);
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (makeKernedFont (juce::Font (12.0f), 0.075f));
        g.drawText (label, 4, 4, 192, 12, juce::Justification::centredLeft, true);
        g.setColour (findColour (StyleSheet::highlightColourId));
        g.drawLine (0.0f, 0.0f, 200.0f, 20.0f, 1.0f);
    }

    startDragging (juce::var (description), this, juce::ScaledImage (image), true);
}

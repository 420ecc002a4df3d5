/*
 * Drives the browser's two result columns from the shared results tree. The tree-listener
 * callbacks and setRoot all go through postRebuild, which merges any number of changes into one
 * asynchronous rebuildFromResults on the message thread. That rebuild reads the tree under
 * SearchLayout's results lock, refills the columns, lays them out and may ask the adaptor for
 * more. Presses anywhere inside reach mouseDown, which walks up from the component hit to a preset
 * row or pack tile and passes the new selection to SearchLayout and PresetBrowserLayout. Scrolling
 * either column to its end shows ten more tiles or fetches the next page.
 */
#include "shell/SearchCols.h"

#include "core/InternalPlugin.h"
#include "services/API_Adaptor.h"
#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"
#include "shell/PresetBrowserLayout.h"
#include "shell/SearchLayout.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

#include <algorithm>
#include <cstring>
#include <deque>

juce::ValueTree listOfPack (const juce::ValueTree& pack)
{
    auto list = pack.getChildWithName ("presets");
    // A pack holding both lists shows its "presets".
    return list.isValid() ? list : pack.getChildWithName ("clips");
}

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
    // Checked after the asset, so the item's own preview link overrides the asset's links; with
    // none of them the URL stays empty.
    if (item.hasProperty ("preview_link"))
        url = juce::URL (item["preview_link"].toString());
    return url;
}

//==============================================================================
SearchCols::SearchCols (InternalPlugin* p)
    : processor (p), packColumn (std::make_unique<PackColumn>()), presetColumn (std::make_unique<PresetColumn>())
{
    addAndMakeVisible (packViewport);
    // The columns are owned by the unique_ptrs here, not by the viewports; the destructor detaches
    // them before those members go.
    packViewport.setViewedComponent (packColumn.get(), false);
    packViewport.getVerticalScrollBar().addListener (this);
    addAndMakeVisible (presetViewport);
    presetViewport.setViewedComponent (presetColumn.get(), false);
    presetViewport.getVerticalScrollBar().addListener (this);

    // Listening recursively lets presses on deep children such as rows and tiles reach mouseDown
    // here as well as their own handlers.
    addMouseListener (this, true);
    packViewport.setScrollBarPosition (true, false);
    for (auto* v : { &packViewport, &presetViewport })
        v->setScrollBarsShown (true, false);

    // The adaptor stays null without shared data or a library manager, and every use below checks
    // for that.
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
    // Splits the width 0.4 to 0.6: a width of 1000 gives 400 for packs and 600 for presets.
    const int packWidth = (int) (getWidth() * 0.4);
    packViewport.setBounds (0, 0, packWidth, getHeight());
    presetViewport.setBounds (packWidth, 0, getWidth() - packWidth, getHeight());

    const int t = packViewport.getScrollBarThickness();
    // The pack column starts past the scroll bar plus 4 px, keeps its own height, and never gets a
    // negative width; resized is called explicitly because setBounds skips it when the size is
    // unchanged.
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
    // exchange returns the previous value, so while one rebuild is pending further calls return
    // here; it is atomic because the callbacks come from search threads.
    if (rebuildPosted.exchange (true))
        return;

    // If this component is deleted before the message runs, the weak reference is null and nothing
    // happens.
    juce::WeakReference<SearchCols> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* cols = weak.get())
        {
            // Cleared before rebuilding, so changes arriving during the rebuild post another one.
            cols->rebuildPosted = false;
            cols->rebuildFromResults();
        }
    });
}

void SearchCols::rebuildFromResults()
{
    {
        // The lock covers only the reads of the tree; layout and loadMoreIfNeeded, which may start
        // searches, run after it is released.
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
    // Loads more only while the rows don't fill the viewport (no scroll bar); once the list
    // scrolls, scrollBarMoved does the paging.
    if (adaptor == nullptr || ! pack.isValid() || presetViewport.getVerticalScrollBar().isVisible())
        return;

    const int shown = presetColumn->getItems().getNumChildren();
    // Wanted is the larger of the pack's "preset_count" (default 1) and the items already in its
    // list: with a count of 50 and 20 rows shown, more are fetched.
    const int wanted = juce::jmax ((int) pack.getProperty ("preset_count", 1), listOfPack (pack).getNumChildren());
    if (shown >= wanted)
        return;

    // The current query is this pack's: its next page. Otherwise the pack
    // was found by a search for something else (or another pack's query is
    // running): ask for the pack's own list.
    const int id = pack.getProperty ("id", -1);
    const auto& query = adaptor->currentQuery;
    if ((id == -1 && query.searchText.isNotEmpty()) || (query.packId == id && query.searchText.isEmpty()))
    {
        adaptor->searchNextPage();
        return;
    }

    // Re-exploring the selected tile asks the service for that pack's own list.
    for (auto& tile : packColumn->tiles)
    {
        if (tile->selected)
        {
            tile->exploreClicked();
            break;
        }
    }
}

bool SearchCols::canLoadPreset (InternalPlugin& processor, const juce::ValueTree& item, const juce::String& name)
{
    // An item with an "id" is delivered by the service; without one it must exist on disk under
    // the processor's name.
    return readStoredInt (item, "id", -1) != -1 || processor.findPresetFile (processor.getName(), name).existsAsFile();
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

    // Walks from the component first pressed up to this one; the first row or tile met decides,
    // and presses on neither still refresh the layout and focus below.
    for (auto* c = e.originalComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (auto* row = dynamic_cast<PresetColumn::PresetItem*> (c))
        {
            presetRowPressed (*row, row->item, e);
            break;
        }

        if (auto* tile = dynamic_cast<PackColumn::PackItem*> (c))
        {
            packTilePressed (tile->pack, e, layout);
            break;
        }
    }

    resized();
    loadMoreIfNeeded();

    // A selected item takes the focus before its pack.
    newFocus = presetColumn->selectedItem.isValid() ? presetColumn->selectedItem : packColumn->getSelectedPack();
    if (layout != nullptr)
        layout->setFocused (newFocus);
    if (auto* browser = findParentComponentOfClass<PresetBrowserLayout>())
        browser->showProperties (newFocus);
}

void SearchCols::presetRowPressed (juce::Component& row, const juce::ValueTree& item, const juce::MouseEvent& e)
{
    presetColumn->selectedItem = item;
    for (int i = 0; i < presetColumn->getNumRows(); ++i)
        presetColumn->getRow (i)->selected = presetColumn->getRow (i)->item == item;
    presetColumn->repaint();
    // The item's parent is the pack's list and that list's parent is the pack, so the pack column
    // follows the row.
    packColumn->setSelectedPack (item.getParent().getParent());

    if (e.mods.isRightButtonDown() && isDeveloper())
        showPropertiesMenu (item);

    const auto local = e.getEventRelativeTo (&row).getPosition();
    // The action area is the row's rightmost square of rowHeight: in a 300-px row, x of 280 and
    // above.
    if (local.x >= row.getWidth() - PresetColumn::rowHeight && adaptor != nullptr)
    {
        // The right end of a row: buy what is already here, fetch
        // what is not.
        const auto file = adaptor->urlToLocalFile (getMediaUrl (item), false);
        if (file.existsAsFile())
        {
            // Items with a "title" are bought as clips; the others as presets.
            if (item.hasProperty ("title"))
                adaptor->purchaseClip (item["id"]);
            else
                adaptor->purchasePreset (item["id"]);
        }
        else if (getMediaUrl (item).toString (false).isNotEmpty())
        {
            adaptor->downloadFile (getMediaUrl (item));
        }
    }
}

void SearchCols::packTilePressed (juce::ValueTree pack, const juce::MouseEvent& e, SearchLayout* layout)
{
    packColumn->setSelectedPack (pack);
    // A new pack drops the preset selection.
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
        // Packs without an id are asked for by name.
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
            // Restarts the results at the first page before searching for this pack.
            adaptor->clearAll();
            query.pageNumber = 1;
            query.pageCount = 1;
            adaptor->search (query, true);
        }
    }
    // The new list is shown from its top.
    presetViewport.setViewPosition (0, 0);

    if (e.mods.isRightButtonDown() && isDeveloper())
        showPropertiesMenu (pack);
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
    // The counter is shared across sub-menus, so every item of the whole menu gets a distinct id.
    const auto addProperties = [&nextId] (juce::PopupMenu& menu, const juce::ValueTree& node)
    {
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i);
            menu.addItem (nextId++, name.toString() + " : " + node[name].toString());
        }
    };

    juce::PopupMenu menu;
    // One sub-menu per child comes first; the tree's own properties follow as top-level items.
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
    // Without an adaptor the kind is 2; kind 2 loads a preset by name, and any other kind opens a
    // media file as a clip.
    const int kind = adaptor != nullptr ? adaptor->currentQuery.searchKind : 2;
    if (kind == 2)
    {
        if (! item.hasProperty ("name") || ! canLoadPreset (*processor, item, item["name"].toString()))
            return;

        // The record is copied before it is handed on; the second argument is true when the item
        // has no "path".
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
        // A relative path is ignored, leaving the file empty so nothing loads.
        if (juce::File::isAbsolutePath (path))
            file = juce::File (path);
    }
    else if (adaptor != nullptr)
    {
        file = adaptor->urlToLocalFile (url, false);
    }

    // A file on disk loads and closes the browser; otherwise the download starts, and a later
    // double-click loads it.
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
    // Bars whose range is 30 or less are ignored, and the view must end within 15 of the limit:
    // for a limit of 0..1000, an end at 990 pages and one at 980 does not.
    if (range.getLength() <= 30.0 || bar->getCurrentRange().getEnd() < range.getEnd() - 15.0)
        return;

    if (bar == &packViewport.getVerticalScrollBar())
    {
        const auto packs = root.getChildWithName ("packs");
        // Tiles already in the tree are revealed ten at a time before the service is asked for
        // another page.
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
    // Only property changes on packs rebuild; changes on items do not.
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

#include "shell/SearchCols.h"

#include "core/InternalPlugin.h"
#include "shared/API_Adaptor.h"
#include "shared/LibraryManager.h"
#include "shared/MySharedData.h"
#include "shell/PresetBrowserLayout.h"
#include "shell/SearchLayout.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

namespace
{
constexpr int rowHeight = 20;
constexpr int tileGap = 10;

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
SearchCols::PackColumn::PackColumn() = default;
SearchCols::PackColumn::~PackColumn() = default;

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

        const bool known = std::any_of (tiles.begin(), tiles.end(), [&pack] (const auto& t) { return t->pack == pack; });
        if (! known)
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
        tile->repaint();
    }
    resized();
}

void SearchCols::PackColumn::resized()
{
    int y = 0;
    const int w = getWidth();
    for (auto& tile : tiles)
    {
        const int h = juce::jmin (200, tile->selected ? w : w / 2);
        tile->setBounds (0, y, w, juce::jmax (40, h));
        y = tile->getBottom() + tileGap;
    }

    if (getHeight() != y + 16)
        setSize (w, y + 16);
}

SearchCols::PackColumn::PackItem::PackItem (juce::ValueTree p) : pack (p) {}

void SearchCols::PackColumn::PackItem::paint (juce::Graphics& g)
{
    shiftColours();
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    auto fill = findColour (StyleSheet::panelColourId);
    if (selected)
        fill = fill.brighter (0.25f);
    g.setColour (fill);
    g.fillRoundedRectangle (area, 5.0f);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (selected ? 0.6f : 0.2f));
    g.drawRoundedRectangle (area, 5.0f, 1.0f);

    auto text = getLocalBounds().reduced (8);
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (makeKernedFont (juce::Font (14.0f), 0.075f));
    g.drawText (pack["name"].toString(), text.removeFromBottom (34).removeFromTop (18), juce::Justification::centredLeft, true);

    int count = pack.getProperty ("preset_count", 0);
    count = juce::jmax (count, listOfPack (pack).getNumChildren());
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
    g.setFont (makeKernedFont (juce::Font (11.0f), 0.075f));
    g.drawText (juce::String (count) + " presets", getLocalBounds().reduced (8).removeFromBottom (16),
                juce::Justification::centredLeft, true);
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

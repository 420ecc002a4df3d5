#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/ImageBox.h"

#include <memory>
#include <vector>

class API_Adaptor;
class InternalPlugin;
class SearchLayout;

/** The two result columns of the preset browser: the packs as tiles on the
    left (0.4 of the width, scroll bar on the left) and the presets or clips
    of the selected pack as 20-px rows on the right.

    It listens to the search's results tree; the tree changes on the search
    threads, so its listener callbacks only post work (guarded by a weak
    reference) to the message thread. Everything else: message thread. */
class SearchCols : public ColorShiftingComponent,
                   public juce::ScrollBar::Listener,
                   public juce::ValueTree::Listener
{
public:
    class PackColumn;
    class PresetColumn;

    explicit SearchCols (InternalPlugin* processor);
    ~SearchCols() override;

    /** The results tree shown (the caller also registers this component as
        its listener). */
    void setRoot (juce::ValueTree results);

    /** Shows the packs of the results and the items of the selected pack. */
    void rebuildFromResults();
    /** Empties both columns (a new search). */
    void clearAll();

    PackColumn& getPackColumn() noexcept { return *packColumn; }
    PresetColumn& getPresetColumn() noexcept { return *presetColumn; }
    juce::Viewport& getPresetViewport() noexcept { return presetViewport; }

    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void scrollBarMoved (juce::ScrollBar*, double) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    /** A pack or an item moved to its place in the search's order. */
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { postRebuild(); }
    void valueTreeRedirected (juce::ValueTree&) override;

    /** The developer's look at a result node: one sub-menu per child of
        `tree`, titled by the child's type and listing its properties as
        "name : value", then one item per property of `tree` itself. Every
        item is for reading only. Message thread. */
    static juce::PopupMenu buildPropertiesMenu (const juce::ValueTree& tree);

    /** Whether loading the preset result `item` by `name` loads anything:
        its file is on disk, or the service knows it (it has an "id") and
        delivers it. A row's file may have gone since it was listed; such a
        row loads nothing and the browser stays open. Message thread. */
    static bool canLoadPreset (InternalPlugin& processor, const juce::ValueTree& item, const juce::String& name);

private:
    /** Shows `buildPropertiesMenu` of `tree` beside the pointer; choosing an
        item changes nothing. */
    void showPropertiesMenu (const juce::ValueTree& tree);

    void postRebuild();
    void loadMoreIfNeeded();
    void hideBrowser();
    bool isDeveloper() const;
    /** mouseDown's two cases: a press on a preset row (selects it; at the
        row's right end buys or fetches it) and on a pack tile (selects the
        pack, shows its items and asks the service for them). */
    void presetRowPressed (juce::Component& row, const juce::ValueTree& item, const juce::MouseEvent& e);
    void packTilePressed (juce::ValueTree pack, const juce::MouseEvent& e, SearchLayout* layout);

    InternalPlugin* processor = nullptr;
    API_Adaptor* adaptor = nullptr;
    juce::ValueTree root;
    std::unique_ptr<PackColumn> packColumn;
    std::unique_ptr<PresetColumn> presetColumn;
    juce::Viewport packViewport, presetViewport;
    /** Set while a rebuild is posted and not yet run. */
    std::atomic<bool> rebuildPosted { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchCols)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchCols)
};

/** The packs of the results as tiles, one per named pack up to the limit
    (10 more each time the list is scrolled to its end). The first tile is
    selected when nothing else is. Message thread. */
class SearchCols::PackColumn : public ColorShiftingComponent,
                                private juce::Timer
{
public:
    class PackItem;

    PackColumn();
    ~PackColumn() override;

    /** Makes a tile for every named pack of `packs` (a "packs" tree) up to
        the limit; existing tiles stay. The tiles stand in the order of their
        packs in `packs`, whichever was made first. Takes the results lock. */
    void addPacks (juce::ValueTree packs);
    void clear();

    void setSelectedPack (juce::ValueTree pack);
    juce::ValueTree getSelectedPack() const { return selectedPack; }

    int packLimit = 10;
    std::vector<std::unique_ptr<PackItem>> tiles;

    /** True while tiles still grow or shrink towards their heights. */
    bool isAnimating() const { return isTimerRunning(); }

    /** Buys `pack` for the signed-in user on the column's purchase thread;
        once the service confirms, the pack and its items are marked owned.
        A purchase still waiting when the column goes away is cut off, and
        its result is dropped. */
    void buy (juce::ValueTree pack);

    void resized() override;

private:
    class Purchases;

    void timerCallback() override;
    /** Marks `pack` and its items owned and repaints what shows them. */
    void markOwned (juce::ValueTree pack);

    juce::ValueTree selectedPack;
    /** Started by the first purchase; joined when the column goes away. */
    std::unique_ptr<Purchases> purchases;
};

/** One pack tile: its artwork (downloaded into the media cache), name and
    preset count, and the store buttons: "view" explores the pack, "buy"
    unlocks it, "download" starts or stops the pack's download, shown with
    its progress. A purchase runs on the column's purchase thread. Message
    thread. */
class SearchCols::PackColumn::PackItem : public ColorShiftingComponent,
                                         public juce::FileDragAndDropTarget,
                                         private juce::Timer
{
public:
    explicit PackItem (juce::ValueTree pack);
    ~PackItem() override;

    juce::ValueTree pack;
    bool selected = false;
    /** The height the column gives the tile; moves towards its target. */
    float tileHeight = 100.0f;

    /** Picks up the artwork and the download state of the pack. */
    void refreshUI();
    void exploreClicked();
    void buyClicked();
    void downloadClicked();

    /** True while the content library downloads this pack. */
    bool isDownloading() const;
    /** True for the pseudo-packs and for packs whose content is on disk. */
    bool isPackInstalled() const;
    /** The folder of the pack's installed content, or an empty File. */
    juce::File getInstalledFolder() const;

    /** True when the tile shows a picture of the pack. */
    bool hasArtwork() const;
    ImageBox& getArtwork() noexcept { return artwork; }
    juce::DrawableButton& getExploreButton() noexcept { return exploreButton; }
    juce::DrawableButton& getBuyButton() noexcept { return buyButton; }
    juce::DrawableButton& getDownloadButton() noexcept { return downloadButton; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** Developer accounts drop a new picture of the pack on the tile to
        upload it. */
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    void timerCallback() override;
    /** Shows the picture of the pack's artwork link (from the cache, or
        fetched into it). False when the pack has no link or its picture
        can't be had. */
    bool showLinkedArtwork();
    bool hasUnreadDownload (const juce::File& file);
    /** Shows the first picture in the pack's installed folder, if any. */
    void showInstalledPicture();
    juce::String artworkLink() const;
    bool isPseudoPack() const;
    bool isAudioPack() const;
    juce::String packName() const;
    juce::String pluginName() const;

    /** The artwork link whose picture could not be had; it is not fetched
        again while the tile lives. */
    juce::String failedLink;
    /** `isPackInstalled` as of the last refresh (paint reads no files). */
    bool installed = false;

    ImageBox artwork;
    juce::DrawableButton exploreButton { "view", juce::DrawableButton::ImageFitted };
    juce::DrawableButton buyButton { "buy", juce::DrawableButton::ImageFitted };
    juce::DrawableButton downloadButton { "download", juce::DrawableButton::ImageFitted };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PackItem)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackItem)
};

/** Whether an image file has arrived whole: a PNG, JPEG or GIF (by content,
    else by extension) must pass PictureCheck, which also wants a PNG to end
    with its "IEND" chunk, a JPEG with FF D9 and a GIF with its trailer; other
    files count as whole. Missing, empty or unreadable files do not. */
bool isCompleteImageFile (const juce::File& file);

/** The items of the selected pack, one 20-px row each. Message thread. */
class SearchCols::PresetColumn : public ColorShiftingComponent
{
public:
    class PresetItem;

    /** The height of one row, in pixels. */
    static constexpr int rowHeight = 20;

    PresetColumn();
    ~PresetColumn() override;

    /** Shows `list` (a pack's "presets" or "clips"), reusing rows. */
    void setPresetsTree (juce::ValueTree list);
    /** Shows an item appended to the list shown. */
    void addItem (juce::ValueTree item);
    void clear();

    juce::ValueTree getItems() const { return items; }
    int getNumRows() const noexcept { return (int) rows.size(); }
    PresetItem* getRow (int index) const { return index >= 0 && index < getNumRows() ? rows[(size_t) index].get() : nullptr; }
    int indexOfRow (const juce::Component* c) const;

    juce::ValueTree selectedItem;

    void resized() override;

private:
    juce::ValueTree items;
    std::vector<std::unique_ptr<PresetItem>> rows;
};

/** One result row: name (with a preview mark) and tags, a hover fade, and
    dragging out as a file reference. */
class SearchCols::PresetColumn::PresetItem : public ColorShiftingComponent,
                                             private juce::Timer,
                                             public juce::DragAndDropContainer
{
public:
    explicit PresetItem (juce::ValueTree item);

    juce::ValueTree item;
    bool selected = false;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override { repaint(); }
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void timerCallback() override;
    int hoverFade = 100;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetItem)
};

/** The item list of a result pack: its "presets", else its "clips". */
juce::ValueTree listOfPack (const juce::ValueTree& pack);

/** The media address of a result item: its own "preview_link", else its
    asset's "download_link", else the asset's "preview_link". */
juce::URL getMediaUrl (const juce::ValueTree& item);

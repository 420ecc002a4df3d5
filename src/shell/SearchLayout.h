#pragma once

#include "services/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"

#include <atomic>
#include <utility>
#include <vector>
#include <memory>

class InternalPlugin;
class MySharedData;
class SearchBox;
class SearchCols;

/** The search half of the preset browser: the search field, the local and
    online toggles and the results.

    Every result lives in one "results" tree: "results" > "packs" > "pack"
    nodes (in order of first appearance) > "presets" > result items. Each
    item is listed under its own pack and under the pack "All" (id -1);
    items without a pack go to "User". A local search walks a copy of the
    processor's preset records on the thread "Preset Search"; an online
    search goes through the content library's client, whose replies are
    turned into results on the thread "Online Results Parser". The message
    thread never waits for either, nor for the network.

    Every change to any browser's results tree, and every walk over it by the
    search code, happens under `getResultsLock` (taken before the content
    library's lock, never after it). Tree listeners of the results therefore
    run on the search threads and must only post work to the message thread.

    Construction, input, layout and destruction: message thread. */
class SearchLayout : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::AsyncUpdater,
                     public juce::Label::Listener,
                     public juce::Button::Listener,
                     public juce::ValueTree::Listener,
                     public juce::Timer
{
public:
    explicit SearchLayout (InternalPlugin* processor);
    ~SearchLayout() override;

    /** The one lock of every browser's results in the process. */
    static juce::CriticalSection& getResultsLock();

    /** Clears the results when `reset`, then starts the local search (when
        its switch is on) and the online search (when its switch is on).
        Message thread. */
    void startSearch (bool reset);

    /** Off the search thread: asks for a pass of the search thread (started
        unless it runs) and returns at once. On the search thread: the pass. */
    void runLocalSearch();

    /** Turns one search or pack reply into results (parser thread). */
    void parseResponseBackground (const API_Adaptor::Response& response);

    /** Result building blocks; each takes `getResultsLock` itself. */
    void addPackToResults (juce::ValueTree pack);
    void addPresetToResults (const juce::String& packName, juce::ValueTree item, bool replace);
    void addClipsToResults (juce::ValueTree clips);
    void parseSearchReply (juce::ValueTree reply);
    /** Completes a pack node from the content library (and, for audio packs,
        asks the service for what the library lacks). */
    void fillPackInfo (juce::ValueTree pack);
    /** Marks every node of `tree` whose "id" is `id` as owned. */
    void markOwned (juce::ValueTree tree, int id);

    juce::ValueTree getResults() const { return results; }
    juce::ValueTree getFocused() const { return focused; }
    /** The item whose properties the browser shows (message thread). */
    void setFocused (juce::ValueTree item);
    API_Adaptor* getAdaptor() const noexcept { return adaptor; }
    InternalPlugin* getProcessor() const noexcept { return processor; }
    SearchBox& getSearchBox() noexcept { return *searchBox; }
    juce::DrawableButton& getLocalToggle() noexcept { return localToggle; }
    juce::DrawableButton& getOnlineToggle() noexcept { return onlineToggle; }

    /** The result columns, laid out below the search field. */
    SearchCols& getColumns() noexcept { return *columns; }

    /** Called on the message thread (posted) after results have changed. */
    std::function<void()> onResultsChanged;

    /** True while a local search pass or the reply parser runs. */
    bool isSearching() const;

    /** The items of the pack named `packName` (a deep copy taken under the
        results lock; invalid when there is no such pack). Any thread. */
    juce::ValueTree copyPackItems (const juce::String& packName) const;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void labelTextChanged (juce::Label*) override;
    void buttonClicked (juce::Button*) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void timerCallback() override;

private:
    class SearchThread;
    class OnlineResultsParser;

    void layOutWhenReady();
    void postResultsChanged();
    juce::ValueTree getOrCreatePacks();
    juce::ValueTree findPack (juce::ValueTree packs, const juce::String& name) const;
    /** The pack of `name` in `packs`, added with its information when missing. */
    juce::ValueTree findOrAddPack (juce::ValueTree packs, const juce::String& name);
    bool newerSearchOrExit() const;

    struct LocalKey;
    struct LocalFind;
    /** The steps of a local search pass for `text`, on the search thread
        with the results and records locks held: the preset records and the
        preset files that have no record are gathered, then put into the
        results in the order of their keys, then the packs follow. The first
        three return false when a newer search or closing the browser stopped
        them. */
    bool findPresetRecords (const juce::ValueTree& presets, const juce::String& text, std::vector<LocalFind>& finds);
    bool findUnrecordedPresetFiles (const juce::ValueTree& presets, const juce::String& text,
                                    std::vector<LocalFind>& finds);
    bool addLocalFinds (std::vector<LocalFind>& finds);
    void searchPacks (const juce::String& text);

    /** A preset the local search found: listed under its pack and "All" at
        its key's place among the local finds, ahead of what the service
        added; its pack, when it first appears there or by an earlier key,
        moves to its place among the packs of local finds, which follow
        "All". Takes `getResultsLock`. */
    void addLocalPresetToResults (const juce::String& packName, const juce::ValueTree& item, const LocalKey& key);
    juce::ValueTree placeLocalPack (juce::ValueTree packs, const juce::ValueTree& all, const juce::String& name,
                                    const LocalKey& key);
    /** The pack "All", made when missing; it always heads the packs. */
    juce::ValueTree getOrCreateAllPack (juce::ValueTree packs, bool withId);
    juce::String packNameFromPath (const juce::String& path, const juce::String& fallback) const;

    std::shared_ptr<MySharedData> shared;
    API_Adaptor* adaptor = nullptr;
    InternalPlugin* processor = nullptr;
    /** The processor's name, taken on the message thread at construction. */
    juce::String processorName;

    juce::ValueTree focused { "focused" };
    juce::ValueTree results { "results" };

    std::unique_ptr<SearchBox> searchBox;
    juce::DrawableButton localToggle { "Local", juce::DrawableButton::ImageFitted };
    juce::DrawableButton onlineToggle { "Online", juce::DrawableButton::ImageFitted };
    std::unique_ptr<SearchCols> columns;

    /** Set when a local search is asked for, taken by the search thread. */
    std::atomic<juce::uint8> pendingLocalSearch { 0 };
    /** What the local search looks for: copied from the query on the
        message thread, read by the search thread. */
    juce::CriticalSection localQueryLock;
    juce::String localText;
    bool localOn = true;
    /** Item indexes of each "presets" list of the results (by the list's
        object), so that merging a result costs the same whatever the
        list's length. Guarded by the results lock. */
    struct ListIndex;
    std::vector<std::pair<juce::ValueTree, std::unique_ptr<ListIndex>>> listIndexes;
    ListIndex& indexOf (juce::ValueTree list);
    /** The packs of local finds with their first finds' keys, in the order
        of those keys: the order they have right after "All". Guarded by the
        results lock. */
    std::vector<std::pair<LocalKey, juce::ValueTree>> localPacks;

    std::unique_ptr<SearchThread> searchThread;
    std::unique_ptr<OnlineResultsParser> parser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchLayout)
};

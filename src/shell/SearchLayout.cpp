#include "shell/SearchLayout.h"

#include "core/InternalPlugin.h"
#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "shell/PresetBrowserLayout.h"
#include "shell/SearchBox.h"
#include "shell/SearchCols.h"
#include "ui/StyleSheet.h"

#include <set>
#include <unordered_map>

namespace
{
juce::CriticalSection resultsLock;

const juce::Identifier packsType ("packs"), packType ("pack"), presetsType ("presets");
const juce::Identifier nameKey ("name"), idKey ("id"), packKey ("pack"), titleKey ("title"), tagsKey ("tags"),
    producerKey ("producer"), pathKey ("path"), ownedKey ("owned"), packNameKey ("pack_name"),
    searchTypeKey ("searchtype"), balanceKey ("balance");

const juce::String allPack ("All"), userPack ("User");

bool isSearchPath (const juce::String& path)
{
    return path == "audioclip/search_audio/" || path == "clip/search_packs/" || path == "presets/get_presets/"
           || path == "presets/search_packs/";
}

/** The value of a form field of a request, and whether it has one. */
bool findField (const juce::URL& url, const juce::String& field, juce::String& value)
{
    const auto names = url.getParameterNames();
    const auto index = names.indexOf (field);
    if (index < 0)
        return false;

    value = url.getParameterValues()[index];
    return true;
}

/** Copies every property of `source` into `target`, keeping the ones
    `source` lacks. */
void mergeProperties (juce::ValueTree target, const juce::ValueTree& source)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);
        target.setProperty (name, source.getProperty (name), nullptr);
    }
}

std::unique_ptr<juce::Drawable> iconCopy (int number)
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        if (number >= 0 && number < FrameworkIcons::numIcons)
            return style->icons[number].createCopy();

    return std::make_unique<juce::DrawablePath>();
}

void setToggleImages (juce::DrawableButton& button, int offIcon, int onIcon)
{
    const auto off = iconCopy (offIcon);
    const auto on = iconCopy (onIcon);
    button.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
}
} // namespace

//==============================================================================
/** Per "presets" list: the first item of each id and of each name (ignoring
    case), as a linear search through the list would find them. */
struct SearchLayout::ListIndex
{
    std::unordered_map<juce::String, juce::ValueTree> byId, byName;
    int indexedChildren = 0;

    static juce::String idText (const juce::var& id) { return id.toString(); }

    void rebuild (const juce::ValueTree& list)
    {
        byId.clear();
        byName.clear();
        indexedChildren = 0;
        catchUp (list);
    }

    /** Takes in children appended since the last call (by anyone). */
    void catchUp (const juce::ValueTree& list)
    {
        for (; indexedChildren < list.getNumChildren(); ++indexedChildren)
            add (list.getChild (indexedChildren));
    }

    void add (const juce::ValueTree& child)
    {
        if (child.hasProperty (idKey))
            byId.emplace (idText (child[idKey]), child);
        byName.emplace (child[nameKey].toString().toLowerCase(), child);
    }

    juce::ValueTree find (const juce::ValueTree& item) const
    {
        // Only an item that has an id is matched by id: two items without
        // one are not the same item.
        if (item.hasProperty (idKey))
        {
            const auto it = byId.find (idText (item[idKey]));
            if (it != byId.end())
                return it->second;
        }

        const auto it = byName.find (item[nameKey].toString().toLowerCase());
        return it != byName.end() ? it->second : juce::ValueTree();
    }
};

SearchLayout::ListIndex& SearchLayout::indexOf (juce::ValueTree list)
{
    // There are two lists per pack, so a plain walk finds the list's index.
    for (auto& [owner, index] : listIndexes)
    {
        if (owner == list)
        {
            index->catchUp (list);
            return *index;
        }
    }

    listIndexes.emplace_back (list, std::make_unique<ListIndex>());
    auto& index = *listIndexes.back().second;
    index.catchUp (list);
    return index;
}

//==============================================================================
class SearchLayout::SearchThread : public juce::Thread
{
public:
    explicit SearchThread (SearchLayout& l) : juce::Thread ("Preset Search"), layout (l) {}

    void run() override
    {
        if (layout.pendingLocalSearch.exchange (0) != 0)
            layout.runLocalSearch();
    }

private:
    SearchLayout& layout;
};

class SearchLayout::OnlineResultsParser : public juce::Thread
{
public:
    explicit OnlineResultsParser (SearchLayout& l) : juce::Thread ("Online Results Parser"), layout (l) {}

    void add (const API_Adaptor::Response& response)
    {
        const juce::ScopedLock sl (lock);
        queue.add (response);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            API_Adaptor::Response next;
            {
                const juce::ScopedLock sl (lock);
                if (queue.isEmpty())
                    return;
                next = queue.removeAndReturn (0);
            }

            layout.parseResponseBackground (next);
        }
    }

    bool hasWaiting() const
    {
        const juce::ScopedLock sl (lock);
        return ! queue.isEmpty();
    }

private:
    SearchLayout& layout;
    juce::CriticalSection lock;
    juce::Array<API_Adaptor::Response> queue;
};

//==============================================================================
juce::CriticalSection& SearchLayout::getResultsLock()
{
    return resultsLock;
}

SearchLayout::SearchLayout (InternalPlugin* p)
    : shared (getSharedData()), processor (p)
{
    searchBox = std::make_unique<SearchBox>();
    columns = std::make_unique<SearchCols> (p);
    searchThread = std::make_unique<SearchThread> (*this);
    parser = std::make_unique<OnlineResultsParser> (*this);
    processorName = processor != nullptr ? processor->getName() : juce::String();

    setName ("search layout");
    if (auto* library = shared != nullptr ? shared->getLibraryManager() : nullptr)
        adaptor = library->adaptor.get();
    setColour (StyleSheet::deepColourId, juce::Colours::transparentBlack);

    addAndMakeVisible (*columns);
    columns->setRoot (results);
    results.addListener (columns.get());

    if (adaptor != nullptr)
    {
        adaptor->currentQuery = API_Adaptor::SearchQuery();
        adaptor->currentQuery.platformName = processorName;
        adaptor->currentQuery.searchKind = processorName == "Grainhold" ? 0 : 2;
    }

    addAndMakeVisible (*searchBox);
    searchBox->addListener (this);
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (false);

    for (auto [button, offIcon, onIcon, tip] : { std::tuple<juce::DrawableButton*, int, int, const char*> { &localToggle, 53, 54, "Search local" },
                                                 { &onlineToggle, 55, 56, "Search online" } })
    {
        addAndMakeVisible (*button);
        setToggleImages (*button, offIcon, onIcon);
        button->setTooltip (tip);
        button->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        button->setClickingTogglesState (true);
        button->setToggleState (true, juce::dontSendNotification);
        button->addListener (this);
        button->setColour (StyleSheet::highlightColourId, juce::Colours::transparentBlack);
    }

    startSearch (true);
    layOutWhenReady();

    if (adaptor != nullptr)
        adaptor->addChangeListener (this);
    if (processor != nullptr)
        processor->addChangeListener (this);
    if (auto* library = shared != nullptr ? shared->getLibraryManager() : nullptr)
        library->addChangeListener (this);
    focused.addListener (this);
}

SearchLayout::~SearchLayout()
{
    if (auto* library = shared != nullptr ? shared->getLibraryManager() : nullptr)
        library->removeChangeListener (this);
    if (adaptor != nullptr)
        adaptor->removeChangeListener (this);
    if (processor != nullptr)
        processor->removeChangeListener (this);
    focused.removeListener (this);
    cancelPendingUpdate();
    stopTimer();

    // Both threads stop at their next check (between two records or two
    // replies). They are waited for rather than killed: a thread killed while
    // it holds the results lock would leave every other browser blocked.
    parser->signalThreadShouldExit();
    searchThread->signalThreadShouldExit();
    parser->stopThread (-1);
    searchThread->stopThread (-1);

    {
        const juce::ScopedLock sl (resultsLock);
        results.removeListener (columns.get());
        listIndexes.clear();
    }
    columns.reset();
}

//==============================================================================
void SearchLayout::startSearch (bool reset)
{
    if (reset)
    {
        // A running pass stops at its next record, so the lock below is
        // never held for long.
        pendingLocalSearch.exchange (1);
        const juce::ScopedLock sl (resultsLock);
        results.removeAllChildren (nullptr);
        results.removeAllProperties (nullptr);
        listIndexes.clear();
        columns->clearAll();
        setFocused ({});
        if (auto* browser = findParentComponentOfClass<PresetBrowserLayout>())
            browser->showProperties ({});
        postResultsChanged();
    }

    const auto query = adaptor != nullptr ? adaptor->currentQuery : API_Adaptor::SearchQuery();
    {
        const juce::ScopedLock sl (localQueryLock);
        localText = query.searchText;
        localOn = query.searchLocal;
    }

    if (query.searchLocal)
    {
        // The walk uses the records as they are; the rescan of the folders
        // ends with a change message of the processor, which searches again.
        if (processor != nullptr)
            processor->refreshPresetList();
        runLocalSearch();
    }

    if (query.searchOnline && adaptor != nullptr)
        adaptor->search (query, reset);

    layOutWhenReady();
    startTimer (33);
}

bool SearchLayout::newerSearchOrExit() const
{
    return pendingLocalSearch.load() != 0 || searchThread->threadShouldExit();
}

void SearchLayout::runLocalSearch()
{
    if (juce::Thread::getCurrentThread() != searchThread.get())
    {
        pendingLocalSearch.exchange (1);
        if (! searchThread->isThreadRunning())
            searchThread->startThread();

        // A request made while a pass was ending is served by the timer.
        if (juce::MessageManager::getInstance()->isThisTheMessageThread() && ! isTimerRunning())
            startTimer (33);
        return;
    }

    juce::String text;
    {
        const juce::ScopedLock ql (localQueryLock);
        if (! localOn)
            return;
        text = localText;
    }

    if (processor == nullptr)
        return;

    const juce::ScopedLock rl (resultsLock);
    const juce::ScopedLock ll (processor->getRecordsLock());

    const auto presets = processor->presetsTree.createCopy();
    const auto downloads = downloadsFolder.get();

    const auto contains = [&text] (const juce::ValueTree& tree, const juce::Identifier& key)
    {
        return tree[key].toString().containsIgnoreCase (text);
    };

    bool stopped = false;
    for (const auto& preset : presets)
    {
        // Checked before every record, matching or not, so that a newer
        // search or closing the browser never waits for a whole walk.
        if (newerSearchOrExit())
        {
            stopped = true;
            break;
        }

        if (! preset.isValid())
            continue;

        const bool matches = text.isEmpty() || contains (preset, nameKey) || contains (preset, packKey)
                             || contains (preset, titleKey) || contains (preset, tagsKey) || contains (preset, producerKey);
        if (! matches)
            continue;

        auto packName = preset[packKey].toString();
        if (packName.isEmpty())
            packName = userPack;

        const auto path = preset[pathKey].toString().replaceCharacter ('\\', juce::File::getSeparatorChar());
        if (juce::File::isAbsolutePath (path))
        {
            const juce::File file (path);
            if (file.isAChildOf (downloads))
            {
                if (! file.existsAsFile())
                    continue;
                packName = packNameFromPath (file.getFullPathName(), packName);
            }
        }

        addPresetToResults (packName, preset, false);
    }

    // Preset files on disk that have no record yet (never loaded, saved or
    // downloaded through the catalogue) are found by their names, so that
    // every preset the user can load can also be searched for.
    if (! stopped && shared != nullptr && shared->getLibraryManager() != nullptr)
    {
        auto* library = shared->getLibraryManager();
        std::set<juce::String> recorded;
        for (const auto& preset : presets)
            recorded.insert (preset[nameKey].toString().toLowerCase());

        auto folders = library->getPackFolderNames (processorName);
        folders.insert (0, {});
        for (const auto& folder : folders)
        {
            for (const auto& name : library->getPresetNamesInPack (processorName, folder))
            {
                if (newerSearchOrExit())
                {
                    stopped = true;
                    break;
                }

                if (! recorded.insert (name.toLowerCase()).second)
                    continue;

                const juce::ValueTree file ("Preset", { { nameKey, name }, { packKey, folder } });
                if (text.isEmpty() || contains (file, nameKey) || contains (file, packKey))
                    addPresetToResults (folder.isNotEmpty() ? folder : userPack, file, false);
            }

            if (stopped)
                break;
        }
    }

    if (! stopped)
    {
        const auto packs = [this]
        {
            auto tree = processor->getPacks();
            const juce::ScopedLock sl (processor->getRecordsLock());
            return tree.createCopy();
        }();

        for (const auto& pack : packs)
        {
            if (! pack.isValid())
                continue;
            if (newerSearchOrExit())
                break;

            if (text.isEmpty() || contains (pack, nameKey) || contains (pack, packNameKey) || contains (pack, producerKey))
                addPackToResults (pack);
        }
    }

    postResultsChanged();
}

juce::String SearchLayout::packNameFromPath (const juce::String& path, const juce::String& fallback) const
{
    // Only called for files inside the downloads folder: a file of the
    // service's media tree takes the folder two levels below the media root
    // (M/a/b/c/file gives "b"), any other file its own folder's name.
    const juce::File file (path);
    auto media = downloadsFolder.get().getChildFile ("API").getChildFile ("Media");
    if (! file.isAChildOf (media))
        media = commonDownloadsFolder.get().getChildFile ("API").getChildFile ("Media");

    if (! file.isAChildOf (media))
    {
        const auto parent = file.getParentDirectory().getFileName();
        return parent.isNotEmpty() ? parent : fallback;
    }

    auto step = file;
    while (step.getParentDirectory() != step && step.getParentDirectory().getParentDirectory() != media)
        step = step.getParentDirectory();

    return step.getFileName().isNotEmpty() ? step.getFileName() : fallback;
}

//==============================================================================
juce::ValueTree SearchLayout::getOrCreatePacks()
{
    auto packs = results.getChildWithName (packsType);
    if (! packs.isValid())
    {
        packs = juce::ValueTree (packsType);
        results.appendChild (packs, nullptr);
    }
    return packs;
}

juce::ValueTree SearchLayout::findPack (juce::ValueTree packs, const juce::String& name) const
{
    return packs.getChildWithProperty (nameKey, name);
}

juce::ValueTree SearchLayout::findOrAddPack (juce::ValueTree packs, const juce::String& name)
{
    auto pack = findPack (packs, name);
    if (! pack.isValid())
    {
        pack = juce::ValueTree (packType);
        pack.setProperty (nameKey, name, nullptr);
        packs.appendChild (pack, nullptr);
        fillPackInfo (pack);
    }
    return pack;
}

void SearchLayout::addPackToResults (juce::ValueTree pack)
{
    const juce::ScopedLock sl (resultsLock);
    auto packs = getOrCreatePacks();
    const auto name = pack[nameKey].toString();

    auto node = findPack (packs, name);
    if (! node.isValid())
    {
        node = juce::ValueTree (packType);
        packs.appendChild (node, nullptr);
    }
    mergeProperties (node, pack);

    if (processor == nullptr || shared == nullptr || shared->getLibraryManager() == nullptr)
        return;

    auto* library = shared->getLibraryManager();
    const bool audio = processorName.containsIgnoreCase ("sample") || processorName.containsIgnoreCase ("audio");
    const auto record = audio ? library->getAudioPackByName (name) : library->getPackByName (processorName, name);
    if (record.isValid())
    {
        const juce::ScopedLock ll (library->lock);
        mergeProperties (node, record);
    }
}

void SearchLayout::addPresetToResults (const juce::String& packName, juce::ValueTree item, bool replace)
{
    const juce::ScopedLock sl (resultsLock);
    auto packs = getOrCreatePacks();

    auto all = findPack (packs, allPack);
    if (! all.isValid())
    {
        all = juce::ValueTree (packType);
        all.setProperty (nameKey, allPack, nullptr);
        all.setProperty (idKey, -1, nullptr);
        packs.appendChild (all, nullptr);
    }

    auto pack = findOrAddPack (packs, packName);

    for (auto owner : { pack, all })
    {
        auto list = owner.getChildWithName (presetsType);
        if (! list.isValid())
        {
            list = juce::ValueTree (presetsType);
            owner.appendChild (list, nullptr);
        }

        auto& index = indexOf (list);
        auto existing = index.find (item);
        if (existing.isValid())
        {
            if (replace)
            {
                const auto oldId = existing[idKey].toString();
                const bool hadId = existing.hasProperty (idKey);
                const auto oldName = existing[nameKey].toString().toLowerCase();

                mergeProperties (existing, item);
                existing.removeAllChildren (nullptr);
                for (const auto& child : item)
                    existing.appendChild (child.createCopy(), nullptr);

                // An entry that changed its id or name may now be found under
                // other keys, and an earlier entry under its old ones.
                if (hadId != existing.hasProperty (idKey) || oldId != existing[idKey].toString()
                    || oldName != existing[nameKey].toString().toLowerCase())
                    index.rebuild (list);
            }
        }
        else
        {
            list.appendChild (item.createCopy(), nullptr);
            index.catchUp (list);
        }
    }
}

void SearchLayout::addClipsToResults (juce::ValueTree clips)
{
    const juce::ScopedLock sl (resultsLock);
    results.setProperty (searchTypeKey, "clips", nullptr);
    auto packs = getOrCreatePacks();

    auto all = findPack (packs, allPack);
    if (! all.isValid())
    {
        all = juce::ValueTree (packType);
        all.setProperty (nameKey, allPack, nullptr);
        packs.appendChild (all, nullptr);
    }

    const auto listOf = [] (juce::ValueTree owner)
    {
        auto list = owner.getChildWithName (presetsType);
        if (! list.isValid())
        {
            list = juce::ValueTree (presetsType);
            owner.appendChild (list, nullptr);
        }
        return list;
    };

    for (const auto& clip : clips)
    {
        auto packName = clip[packKey].toString();
        if (packName.isEmpty())
            packName = userPack;

        auto pack = findOrAddPack (packs, packName);

        for (auto owner : { all, pack })
        {
            auto list = listOf (owner);
            if (! list.getChildWithProperty (idKey, clip[idKey]).isValid())
                list.appendChild (clip.createCopy(), nullptr);
        }
    }
}

void SearchLayout::fillPackInfo (juce::ValueTree pack)
{
    auto* library = shared != nullptr ? shared->getLibraryManager() : nullptr;
    if (library == nullptr || adaptor == nullptr)
        return;

    const int id = pack.getProperty (idKey, -1);
    const auto name = pack.getProperty (nameKey, userPack).toString();
    const int kind = adaptor->currentQuery.searchKind;

    const auto copyRecord = [&] (const juce::ValueTree& record, bool checkIdentity)
    {
        const juce::ScopedLock ll (library->lock);
        if (! record.isValid() || record.getNumProperties() == 0)
            return false;
        if (checkIdentity && (record[nameKey].toString() != name || (int) record.getProperty (idKey, -2) != id))
            return false;

        mergeProperties (pack, record);
        return true;
    };

    if (kind == 2 || kind == 3)
    {
        if (! (id != -1 && copyRecord (library->getPackById (processorName, id), true)))
            copyRecord (library->getPackByName (processorName, name), false);
    }
    else if (kind == 0 || kind == 1)
    {
        if (! (id != -1 && copyRecord (library->getAudioPackById (id), true)))
            copyRecord (library->getAudioPackByName (name), false);

        if (! pack.hasProperty (producerKey))
        {
            if (id != -1)
                adaptor->requestAudioPackInfo (id);
            else if (name.isNotEmpty())
                adaptor->requestAudioPackInfoByName (name);
        }
    }
}

void SearchLayout::parseSearchReply (juce::ValueTree reply)
{
    const juce::ScopedLock sl (resultsLock);

    if (auto presets = reply.getChildWithName ("presets"); presets.isValid())
    {
        for (const auto& preset : presets)
        {
            auto packName = preset[packKey].toString();
            addPresetToResults (packName.isNotEmpty() ? packName : userPack, preset, true);
        }
    }
    else if (auto clips = reply.getChildWithName ("clips"); clips.isValid())
    {
        addClipsToResults (clips);
    }
    else if (auto packs = reply.getChildWithName ("packs"); packs.isValid())
    {
        for (auto pack : packs)
        {
            if (pack.hasProperty (packNameKey) && ! pack.hasProperty (nameKey))
                pack.setProperty (nameKey, pack[packNameKey], nullptr);
            addPackToResults (pack);
        }
    }
}

void SearchLayout::parseResponseBackground (const API_Adaptor::Response& response)
{
    const auto path = API_Adaptor::getServicePath (response.requestUrl);
    auto reply = response.replyTree.createCopy();
    auto* library = shared != nullptr ? shared->getLibraryManager() : nullptr;

    {
        const juce::ScopedLock sl (resultsLock);

        if (isSearchPath (path))
        {
            parseSearchReply (reply);
        }
        else if (path == "presets/get_pack/" && reply.hasProperty (nameKey))
        {
            auto pack = findPack (getOrCreatePacks(), reply[nameKey].toString());
            if (library != nullptr)
                library->updatePack (processorName, reply);
            if (pack.isValid())
                mergeProperties (pack, reply);
        }
        else if (path == "clip/get_pack_info/" && reply.hasProperty (packNameKey))
        {
            reply.setProperty (nameKey, reply[packNameKey], nullptr);
            auto pack = findPack (getOrCreatePacks(), reply[nameKey].toString());
            if (library != nullptr)
                library->updateAudioPack (reply);
            if (pack.isValid())
                mergeProperties (pack, reply);
        }
    }

    // Paging is decided on the message thread, which owns the query.
    const auto pagination = reply.getChildWithName ("pagination");
    const bool searchReply = isSearchPath (path);
    juce::WeakReference<SearchLayout> weak (this);
    juce::MessageManager::callAsync ([weak, pagination, searchReply]
    {
        auto* layout = weak.get();
        if (layout == nullptr)
            return;

        if (pagination.isValid() && layout->adaptor != nullptr)
        {
            auto& query = layout->adaptor->currentQuery;
            query.pageNumber = pagination.getProperty ("page", 1);
            query.pageCount = pagination.getProperty ("pages", 1);

            // The first three pages of a search come without asking.
            if (searchReply && query.pageNumber < query.pageCount && query.pageNumber < 3)
                layout->adaptor->searchNextPage();
        }

        if (layout->onResultsChanged)
            layout->onResultsChanged();
        layout->layOutWhenReady();
    });
}

void SearchLayout::markOwned (juce::ValueTree tree, int id)
{
    for (auto child : tree)
    {
        if ((int) child.getProperty (idKey, -1) == id)
        {
            child.setProperty (ownedKey, true, nullptr);
            if (adaptor != nullptr)
            {
                if (child.hasProperty (titleKey))
                    adaptor->requestAudioInfo (id);
                else
                    adaptor->requestPresetById (id, false);
            }
        }
        markOwned (child, id);
    }
}

//==============================================================================
void SearchLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (adaptor != nullptr && source == adaptor)
    {
        if (adaptor->getResponses().size() > 9)
            adaptor->purgeOldResponses();

        auto replies = adaptor->getResponses();
        for (int i = replies.size(); --i >= 0;)
        {
            const auto& reply = replies.getReference (i);
            const auto path = API_Adaptor::getServicePath (reply.requestUrl);

            if (reply.requestUrl.toString (false).startsWith ("file"))
            {
                if (processor != nullptr)
                    processor->handleDownloadedFile (reply);
                adaptor->removeResponse (reply);
                triggerAsyncUpdate();
            }
            else if (isSearchPath (path) || path == "presets/get_pack/" || path == "clip/get_pack_info/")
            {
                juce::String product;
                if (findField (reply.requestUrl, "product_name", product) && product != processorName)
                    continue;

                parser->add (reply);
                parser->startThread();
                adaptor->removeResponse (reply);
            }
            else if (path == "clip/purchase/" || path == "presets/purchase/")
            {
                const int id = reply.replyTree.getProperty (path == "clip/purchase/" ? "clip_id" : "preset_id", -1);
                if (id > 0)
                {
                    const juce::ScopedLock sl (resultsLock);
                    markOwned (results, id);
                }
                adaptor->removeResponse (reply);
                triggerAsyncUpdate();
            }
        }

        if (adaptor->currentQuery.searchText.isEmpty())
            triggerAsyncUpdate();
        return;
    }

    if (! searchThread->isThreadRunning())
        runLocalSearch();
    triggerAsyncUpdate();
}

void SearchLayout::handleAsyncUpdate()
{
    if (onResultsChanged)
        onResultsChanged();
    layOutWhenReady();
}

void SearchLayout::labelTextChanged (juce::Label* label)
{
    if (label != searchBox.get() || adaptor == nullptr)
        return;

    auto& query = adaptor->currentQuery;
    if (searchBox->showsPlaceholder())
    {
        if (query.searchText.isEmpty())
            return;
        query.searchText = {};
    }
    else
    {
        query.searchText = searchBox->getText();
        query.pageNumber = 1;
        query.packId = -1;
        query.packName = {};
    }

    startSearch (true);
}

void SearchLayout::buttonClicked (juce::Button*)
{
    if (adaptor != nullptr)
    {
        adaptor->currentQuery.searchLocal = localToggle.getToggleState();
        adaptor->currentQuery.searchOnline = onlineToggle.getToggleState();
    }
    layOutWhenReady();
    startSearch (true);
}

void SearchLayout::setFocused (juce::ValueTree item)
{
    focused.removeListener (this);
    focused = item.isValid() ? item : juce::ValueTree();
    focused.addListener (this);
}

void SearchLayout::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != focused)
        return;

    if (property == balanceKey)
    {
        if (focused.getNumChildren() > 0)
            focused.getChild (0).setProperty (ownedKey, 1, nullptr);

        juce::WeakReference<SearchLayout> weak (this);
        juce::MessageManager::callAsync ([weak]
        {
            if (auto* layout = weak.get())
                layout->layOutWhenReady();
        });
    }

    if (property == ownedKey && processor != nullptr && focused.getNumChildren() > 0)
    {
        const auto first = focused.getChild (0);
        if (first.hasProperty (idKey) && processor->getPresetMeta()[idKey] == first[idKey])
            processor->updatePresetRecord (first, true);
    }
}

juce::ValueTree SearchLayout::copyPackItems (const juce::String& packName) const
{
    const juce::ScopedLock sl (resultsLock);
    const auto pack = results.getChildWithName (packsType).getChildWithProperty (nameKey, packName);
    return pack.isValid() ? pack.getChildWithName (presetsType).createCopy() : juce::ValueTree();
}

bool SearchLayout::isSearching() const
{
    return searchThread->isThreadRunning() || parser->isThreadRunning() || pendingLocalSearch.load() != 0
           || parser->hasWaiting();
}

void SearchLayout::postResultsChanged()
{
    juce::WeakReference<SearchLayout> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* layout = weak.get())
            layout->handleAsyncUpdate();
    });
}


//==============================================================================
void SearchLayout::layOutWhenReady()
{
    if (isReadyToRepaint())
        resized();
}

void SearchLayout::resized()
{
    const int width = getWidth();
    const int boxW = juce::jmax (140, (int) ((width / 3) * 1.15));
    int x = width / 2 - (boxW + 58) / 2;

    for (auto* toggle : { &localToggle, &onlineToggle })
    {
        if (toggle->isVisible())
        {
            toggle->setBounds (x, 5, 25, 20);
            x = toggle->getRight() + 4;
        }
    }

    searchBox->setBounds (x, 0, boxW, 30);
    const int c = searchBox->getBottom() + 8;
    columns->setBounds (0, c, width, juce::jmax (0, getHeight() - c));
}

void SearchLayout::paint (juce::Graphics& g)
{
    // The layout itself is see-through; the columns below it paint.
    shiftColours();
    juce::ignoreUnused (g);
}

void SearchLayout::paintOverChildren (juce::Graphics& g)
{
    const bool connecting = adaptor != nullptr && adaptor->isThreadRunning();
    if (! isSearching() && ! connecting)
        return;

    if (! isTimerRunning())
        startTimer (33);

    const auto box = searchBox->getBounds().toFloat();
    const float cx = box.getRight() + 20.0f, cy = box.getCentreY();
    const float a = (float) (juce::Time::getMillisecondCounter() % 1000) / 1000.0f * juce::MathConstants<float>::twoPi;

    juce::Path arc;
    arc.addCentredArc (cx, cy, 6.0f, 6.0f, 0.0f, a, a + juce::MathConstants<float>::pi * 1.5f, true);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
    g.strokePath (arc, juce::PathStrokeType (2.0f));
}

void SearchLayout::timerCallback()
{
    repaint();

    // A request that came while the last pass was ending is served now.
    if (pendingLocalSearch.load() != 0 && ! searchThread->isThreadRunning())
        searchThread->startThread();

    const bool connecting = adaptor != nullptr && adaptor->isThreadRunning();
    if (! isSearching() && ! connecting)
        stopTimer();
}

// SearchLayout: building the results tree (and its list index) from local
// finds and the service's replies.
#include "shell/SearchLayout.h"

#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shell/SearchLayoutKeys.h"
#include "shell/SearchLayoutListIndex.h"

using namespace SearchLayoutKeys;

namespace
{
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

/** `mergeProperties` for a pack node, which keeps its own "name": the name
    is how the results find the pack again, and the content library's record
    may spell it another way ("Pack A" for "PackA"). */
void mergePackInfo (juce::ValueTree pack, const juce::ValueTree& source)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);
        // Skipping nameKey keeps the node's name as first spelled, so findPack's exact lookup
        // keeps matching later adds under that spelling.
        if (name != nameKey)
            pack.setProperty (name, source.getProperty (name), nullptr);
    }
}

bool isPseudoPackName (const juce::String& name)
{
    // Used by findPack so that the fuzzy match never maps a real pack onto these two nodes, or
    // them onto a real pack.
    return name == allPack || name == userPack;
}

/** The "presets" list of a pack node, made when missing. */
juce::ValueTree getOrCreateList (juce::ValueTree owner)
{
    // Only the first presets child is used, so every caller gets the same list and its cached
    // index in listIndexes stays attached to it.
    auto list = owner.getChildWithName (presetsType);
    if (! list.isValid())
    {
        list = juce::ValueTree (presetsType);
        owner.appendChild (list, nullptr);
    }
    return list;
}
} // namespace

//==============================================================================
SearchLayout::ListIndex& SearchLayout::indexOf (juce::ValueTree list)
{
    // There are two lists per pack, so a plain walk finds the list's index.
    for (auto& [owner, index] : listIndexes)
    {
        // ValueTrees compare by the shared node, not by content, so a list that is replaced by a
        // new node gets a new index rather than an old one.
        if (owner == list)
        {
            // On every lookup the list is handed to catchUp before the index is returned, whether
            // the index was found or just made.
            index->catchUp (list);
            return *index;
        }
    }

    // The unique_ptr keeps the returned reference valid when listIndexes grows. Entries are only
    // ever added here, never removed.
    listIndexes.emplace_back (list, std::make_unique<ListIndex>());
    auto& index = *listIndexes.back().second;
    index.catchUp (list);
    return index;
}

//==============================================================================
juce::ValueTree SearchLayout::getOrCreatePacks()
{
    // The packs node is made lazily; each caller in this file holds the results lock when it is
    // made.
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
    // An exact hit returns at once. A pseudo-pack name returns the exact result even when it is
    // invalid, so it never reaches the fuzzy loop.
    if (auto exact = packs.getChildWithProperty (nameKey, name); exact.isValid() || isPseudoPackName (name))
        return exact;

    // The same pack written another way ("PackA", "pack_a", "Pack A") is
    // the same pack, as it is to the content library; "All" and "User" are
    // only ever themselves.
    for (const auto& pack : packs)
    {
        const auto other = pack[nameKey].toString();
        // The first fuzzy match in child order wins, so when two spellings are both present, the
        // earlier node takes the find.
        if (! isPseudoPackName (other) && LibraryManager::isSamePackName (other, name))
            return pack;
    }
    return {};
}

juce::ValueTree SearchLayout::findOrAddPack (juce::ValueTree packs, const juce::String& name)
{
    // A new pack is appended at the end and filled from the library only after it has its name.
    // With no id set, fillPackInfo reads its id as -1.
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
    const juce::ScopedLock sl (getResultsLock());
    auto packs = getOrCreatePacks();
    const auto name = pack[nameKey].toString();

    // No fillPackInfo here: the reply's pack and the library record merged below supply the
    // details.
    auto node = findPack (packs, name);
    if (! node.isValid())
    {
        node = juce::ValueTree (packType);
        node.setProperty (nameKey, name, nullptr);
        packs.appendChild (node, nullptr);
    }
    // The reply is merged first and the library record after, so on a property both carry, the
    // library's value stays.
    mergePackInfo (node, pack);

    if (processor == nullptr || shared == nullptr || shared->getLibraryManager() == nullptr)
        return;

    auto* library = shared->getLibraryManager();
    // The processor's name picks the catalogue. A name containing "sample" or "audio", in any
    // case, looks among the audio packs; any other name looks among the processor's own packs.
    const bool audio = processorName.containsIgnoreCase ("sample") || processorName.containsIgnoreCase ("audio");
    const auto record = audio ? library->getAudioPackByName (name) : library->getPackByName (processorName, name);
    if (record.isValid())
    {
        // The record is read under the library's lock, taken inside the results lock; fillPackInfo
        // nests the two locks in the same order.
        const juce::ScopedLock ll (library->lock);
        mergePackInfo (node, record);
    }
}

juce::ValueTree SearchLayout::getOrCreateAllPack (juce::ValueTree packs, bool withId)
{
    // findPack matches "All" exactly only, so a real pack spelled like it is never taken for it.
    auto all = findPack (packs, allPack);
    if (! all.isValid())
    {
        all = juce::ValueTree (packType);
        all.setProperty (nameKey, allPack, nullptr);
        // Preset paths pass true and give "All" the id -1; the clip path passes false, so its
        // "All" node has no id.
        if (withId)
            all.setProperty (idKey, -1, nullptr);
        packs.addChild (all, 0, nullptr);
    }
    else if (const auto at = packs.indexOf (all); at > 0)
    {
        // A pack of the service came first; "All" still heads the column.
        packs.moveChild (at, 0, nullptr);
    }
    return all;
}

juce::ValueTree SearchLayout::placeLocalPack (juce::ValueTree packs, const juce::ValueTree& all,
                                              const juce::String& name, const LocalKey& key)
{
    auto pack = findPack (packs, name);
    if (pack == all)
        return pack;

    // localPacks holds one entry per local pack, sorted by the key of its earliest find. The index
    // math below relies on its order matching the children that follow "All".
    const auto known =
        std::find_if (localPacks.begin(), localPacks.end(), [&] (const auto& p) { return p.second == pack; });
    // A pack already placed with a key no later than this one stays put; only an earlier find
    // moves it.
    if (known != localPacks.end() && ! (key < known->first))
        return pack;

    // The packs of local finds follow "All" in the order of their first
    // finds, whichever pass found what: one moves up when a later pass finds
    // an earlier preset of it, or when the service listed it first.
    const int first = packs.indexOf (all) + 1;
    int from = -1;
    if (known != localPacks.end())
    {
        // The start position comes from the pack's place in localPacks: with "All" at 0 and the
        // pack third in localPacks, from = 1 + 2 = 3.
        from = first + (int) (known - localPacks.begin());
        localPacks.erase (known);
    }
    else if (pack.isValid())
    {
        // A pack the service added sits wherever it was appended, and the move starts from that
        // index.
        from = packs.indexOf (pack);
    }

    // upper_bound puts the pack after any entry with an equal key, so ties keep first-come order.
    // Keys [2, 5] with key 4 give at = 1, and with "All" at 0, to = 2.
    const auto at = std::upper_bound (localPacks.begin(), localPacks.end(), key,
                                      [] (const LocalKey& k, const auto& p) { return k < p.first; });
    const int to = first + (int) (at - localPacks.begin());

    if (! pack.isValid())
    {
        pack = juce::ValueTree (packType);
        pack.setProperty (nameKey, name, nullptr);
        localPacks.insert (at, { key, pack });
        // The new pack is inserted at its slot before fillPackInfo, so the library details land on
        // a node already in the tree.
        packs.addChild (pack, to, nullptr);
        fillPackInfo (pack);
    }
    else
    {
        localPacks.insert (at, { key, pack });
        packs.moveChild (from, to, nullptr);
    }
    return pack;
}

void SearchLayout::addLocalPresetToResults (const juce::String& packName, const juce::ValueTree& item,
                                            const LocalKey& key)
{
    const juce::ScopedLock sl (getResultsLock());
    auto packs = getOrCreatePacks();
    const auto all = getOrCreateAllPack (packs, true);
    const auto pack = placeLocalPack (packs, all, packName, key);

    // The preset goes into its pack's list and into the "All" list, each through that list's own
    // index.
    for (const auto& owner : { pack, all })
    {
        auto list = getOrCreateList (owner);
        indexOf (list).placeLocal (list, item, key);
    }
}

void SearchLayout::addPresetToResults (const juce::String& packName, juce::ValueTree item, bool replace)
{
    const juce::ScopedLock sl (getResultsLock());
    auto packs = getOrCreatePacks();
    auto all = getOrCreateAllPack (packs, true);
    auto pack = findOrAddPack (packs, packName);

    for (auto owner : { pack, all })
    {
        auto list = getOrCreateList (owner);
        auto& index = indexOf (list);
        // Duplicates are found through the index, so a reply that repeats a preset updates that
        // one entry in each list instead of adding another.
        auto existing = index.find (item);
        if (existing.isValid())
        {
            if (replace)
            {
                const auto oldId = existing[idKey].toString();
                const bool hadId = existing.hasProperty (idKey);
                // Names are compared lowercased, so a change of case alone does not trigger a
                // rebuild.
                const auto oldName = existing[nameKey].toString().toLowerCase();

                // Properties the reply lacks survive the merge, while the children are replaced
                // wholesale by copies of the reply's children.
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
            // A copy is stored, so the same reply item becomes a separate node in each list.
            list.appendChild (item.createCopy(), nullptr);
            index.catchUp (list);
        }
    }
}

void SearchLayout::addClipsToResults (juce::ValueTree clips)
{
    const juce::ScopedLock sl (getResultsLock());
    // The results are marked as clip results before any clip is added.
    results.setProperty (searchTypeKey, "clips", nullptr);
    auto packs = getOrCreatePacks();
    auto all = getOrCreateAllPack (packs, false);

    for (const auto& clip : clips)
    {
        auto packName = clip[packKey].toString();
        // A clip without a pack name is filed under "User".
        if (packName.isEmpty())
            packName = userPack;

        auto pack = findOrAddPack (packs, packName);

        for (auto owner : { all, pack })
        {
            auto list = getOrCreateList (owner);
            // Clips bypass the list index and are deduplicated by a linear id search in each list;
            // of two clips with the same id, only the first is kept.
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

    // A pack with no id reads -1, which skips the id lookups below; a missing name reads as
    // "User".
    const int id = pack.getProperty (idKey, -1);
    const auto name = pack.getProperty (nameKey, userPack).toString();
    // The current query's search kind picks the catalogue: 2 and 3 use the processor's packs, 0
    // and 1 the audio packs. Any other kind leaves the pack untouched.
    const int kind = adaptor->currentQuery.searchKind;

    const auto copyRecord = [&] (const juce::ValueTree& record, bool checkIdentity)
    {
        const juce::ScopedLock ll (library->lock);
        // An invalid or property-less record counts as not found, which sends the caller on to the
        // by-name lookup.
        if (! record.isValid() || record.getNumProperties() == 0)
            return false;
        // An id lookup must also agree on the name, compared with isSamePackName, and on the id. A
        // record without an id reads -2 and so never matches.
        if (checkIdentity && (! LibraryManager::isSamePackName (record[nameKey].toString(), name) || (int) record.getProperty (idKey, -2) != id))
            return false;

        mergePackInfo (pack, record);
        return true;
    };

    if (kind == 2 || kind == 3)
    {
        // Id first, then name. The name lookup runs when the pack has no id or the record found by
        // id failed its check.
        if (! (id != -1 && copyRecord (library->getPackById (processorName, id), true)))
            copyRecord (library->getPackByName (processorName, name), false);
    }
    else if (kind == 0 || kind == 1)
    {
        if (! (id != -1 && copyRecord (library->getAudioPackById (id), true)))
            copyRecord (library->getAudioPackByName (name), false);

        // When the library supplied no producer, the service is asked by id, or else by name; a
        // pack with neither asks nothing.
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
    const juce::ScopedLock sl (getResultsLock());

    // Only one kind of list is parsed per reply: presets if present, else clips, else packs.
    if (auto presets = reply.getChildWithName ("presets"); presets.isValid())
    {
        for (const auto& preset : presets)
        {
            auto packName = preset[packKey].toString();
            // replace is true, so a preset already listed takes the reply's properties and
            // children.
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
            // Pack replies may carry the name under packNameKey. It is copied to nameKey so the
            // pack can be found, and an existing nameKey is left as it is.
            if (pack.hasProperty (packNameKey) && ! pack.hasProperty (nameKey))
                pack.setProperty (nameKey, pack[packNameKey], nullptr);
            addPackToResults (pack);
        }
    }
}

void SearchLayout::parseResponseBackground (const API_Adaptor::Response& response)
{
    const auto path = API_Adaptor::getServicePath (response.requestUrl);
    // The deep copy keeps edits made here, such as the name set for clip pack info, out of the
    // response's own tree.
    auto reply = response.replyTree.createCopy();
    auto* library = shared != nullptr ? shared->getLibraryManager() : nullptr;

    {
        const juce::ScopedLock sl (getResultsLock());

        if (isSearchPath (path))
        {
            parseSearchReply (reply);
        }
        else if (path == "presets/get_pack/" && reply.hasProperty (nameKey))
        {
            // Only a pack already in the results is merged; pack info never adds a pack node.
            auto pack = findPack (getOrCreatePacks(), reply[nameKey].toString());
            if (library != nullptr)
                library->updatePack (processorName, reply);
            if (pack.isValid())
                mergePackInfo (pack, reply);
        }
        else if (path == "clip/get_pack_info/" && reply.hasProperty (packNameKey))
        {
            // The name is copied to nameKey both for the lookup and for the record the library
            // stores.
            reply.setProperty (nameKey, reply[packNameKey], nullptr);
            auto pack = findPack (getOrCreatePacks(), reply[nameKey].toString());
            if (library != nullptr)
                library->updateAudioPack (reply);
            if (pack.isValid())
                mergePackInfo (pack, reply);
        }
    }

    // Paging is decided on the message thread, which owns the query.
    const auto pagination = reply.getChildWithName ("pagination");
    const bool searchReply = isSearchPath (path);
    // The weak reference makes the posted call do nothing if the layout is deleted before it runs.
    juce::WeakReference<SearchLayout> weak (this);
    juce::MessageManager::callAsync ([weak, pagination, searchReply]
    {
        auto* layout = weak.get();
        if (layout == nullptr)
            return;

        if (pagination.isValid() && layout->adaptor != nullptr)
        {
            auto& query = layout->adaptor->currentQuery;
            // Missing page data reads as page 1 of 1, which asks for nothing more.
            query.pageNumber = pagination.getProperty ("page", 1);
            query.pageCount = pagination.getProperty ("pages", 1);

            // The first three pages of a search come without asking.
            if (searchReply && query.pageNumber < query.pageCount && query.pageNumber < 3)
                layout->adaptor->searchNextPage();
        }

        // Listeners are told and layout runs after every parsed reply, whether it was a search or
        // pack info.
        if (layout->onResultsChanged)
            layout->onResultsChanged();
        layout->layOutWhenReady();
    });
}

void SearchLayout::markOwned (juce::ValueTree tree, int id)
{
    // The walk is depth-first over the whole tree, so every node with the id is marked, in any
    // list and at any depth.
    for (auto child : tree)
    {
        if ((int) child.getProperty (idKey, -1) == id)
        {
            child.setProperty (ownedKey, true, nullptr);
            if (adaptor != nullptr)
            {
                // A node with a title is treated as audio and its audio info is requested; any
                // other node is requested as a preset by id.
                if (child.hasProperty (titleKey))
                    adaptor->requestAudioInfo (id);
                else
                    adaptor->requestPresetById (id, false);
            }
        }
        // The recursion also descends into the children of a node that matched.
        markOwned (child, id);
    }
}

#pragma once

#include "core/PresetLibrary.h"
#include "shared/SharedHeader.h"
#include "shell/SearchLayout.h"
#include "shell/SearchLayoutKeys.h"

#include <algorithm>
#include <unordered_map>

/** Where a find of the local search stands among the others: by name as the
    processor's preset-name list is sorted (its formatted names, ignoring
    case, then exactly), then by the name as shown, the path of its file, its
    pack and its id, so that the same name in two packs, or a user's and a
    machine-wide copy, keep one order whichever the records or the folders
    gave first. */
struct SearchLayout::LocalKey
{
    juce::String listedName, name, path, pack, id;

    LocalKey (const juce::String& shownName, const juce::String& filePath, const juce::String& packName,
              const juce::String& idText)
        : listedName (formatPresetName (shownName)), name (shownName), path (filePath), pack (packName), id (idText)
    {
    }

    bool operator<(const LocalKey& other) const
    {
        if (const auto c = PresetLibrary::comparePresetNames (listedName, other.listedName); c != 0)
            return c < 0;
        if (const auto c = name.compare (other.name); c != 0)
            return c < 0;
        if (const auto c = path.compare (other.path); c != 0)
            return c < 0;
        if (const auto c = pack.compare (other.pack); c != 0)
            return c < 0;
        return id.compare (other.id) < 0;
    }
};

/** Per "presets" list: the first item of each id and of each name (ignoring
    case), as a linear search through the list would find them; and the
    entries of the local search, which lead the list in the order of their
    keys, whatever pass of the search found them. What the service adds is
    appended behind them. */
struct SearchLayout::ListIndex
{
    std::unordered_map<juce::String, juce::ValueTree> byId, byName;
    int indexedChildren = 0;
    /** The first localKeys.size() children of the list, and their keys. */
    std::vector<LocalKey> localKeys;
    std::vector<juce::ValueTree> localEntries;
    /** Where the next local find is looked for first: a pass walks its finds
        in the order of their keys, and a later pass walks the same ones. */
    size_t hint = 0;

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
        if (child.hasProperty (SearchLayoutKeys::idKey))
            byId.emplace (idText (child[SearchLayoutKeys::idKey]), child);
        byName.emplace (child[SearchLayoutKeys::nameKey].toString().toLowerCase(), child);
    }

    juce::ValueTree find (const juce::ValueTree& item) const
    {
        // Only an item that has an id is matched by id: two items without
        // one are not the same item.
        if (item.hasProperty (SearchLayoutKeys::idKey))
        {
            const auto it = byId.find (idText (item[SearchLayoutKeys::idKey]));
            if (it != byId.end())
                return it->second;
        }

        const auto it = byName.find (item[SearchLayoutKeys::nameKey].toString().toLowerCase());
        return it != byName.end() ? it->second : juce::ValueTree();
    }

    /** Puts a local find at its key's place among the local entries: a copy
        of `item` when the list has no entry for it yet; its entry, moved
        there, when the service listed it first; nothing when a local find
        made its entry already. */
    void placeLocal (juce::ValueTree list, const juce::ValueTree& item, const LocalKey& key)
    {
        catchUp (list);
        auto entry = find (item);
        if (entry.isValid() && isLocal (entry, key))
            return;

        const auto at = localKeys.empty() || ! (key < localKeys.back())
                            ? (int) localKeys.size()
                            : (int) (std::upper_bound (localKeys.begin(), localKeys.end(), key) - localKeys.begin());
        if (entry.isValid())
        {
            list.moveChild (list.indexOf (entry), at, nullptr);
        }
        else
        {
            entry = item.createCopy();
            list.addChild (entry, at, nullptr);
            add (entry);
            indexedChildren = list.getNumChildren();
        }

        localKeys.insert (localKeys.begin() + at, key);
        localEntries.insert (localEntries.begin() + at, entry);
        hint = (size_t) at + 1;
    }

private:
    bool isLocal (const juce::ValueTree& entry, const LocalKey& key)
    {
        if (hint < localEntries.size() && localEntries[hint] == entry)
        {
            ++hint;
            return true;
        }

        // Else the entry at the same key, or (made by another pack's find of
        // the name) anywhere among the local ones.
        const auto first = std::lower_bound (localKeys.begin(), localKeys.end(), key);
        for (auto k = first; k != localKeys.end() && ! (key < *k); ++k)
        {
            const auto i = (size_t) (k - localKeys.begin());
            if (localEntries[i] == entry)
            {
                hint = i + 1;
                return true;
            }
        }

        return std::find (localEntries.begin(), localEntries.end(), entry) != localEntries.end();
    }
};

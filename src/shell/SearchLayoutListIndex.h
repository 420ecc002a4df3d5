#pragma once

#include "shell/SearchLayout.h"
#include "shell/SearchLayoutKeys.h"

#include <unordered_map>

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
};

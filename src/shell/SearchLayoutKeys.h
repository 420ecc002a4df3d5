#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/** What the search layout's files share about the results tree: its node
    types, property names and fixed pack names (identifiers are made once:
    making one takes JUCE's string-pool lock), and which service replies are
    search results. */
namespace SearchLayoutKeys
{
inline const juce::Identifier packsType ("packs"), packType ("pack"), presetsType ("presets");
inline const juce::Identifier nameKey ("name"), idKey ("id"), packKey ("pack"), titleKey ("title"), tagsKey ("tags"),
    producerKey ("producer"), pathKey ("path"), ownedKey ("owned"), packNameKey ("pack_name"),
    searchTypeKey ("searchtype"), balanceKey ("balance");

inline const juce::String allPack ("All"), userPack ("User");

inline bool isSearchPath (const juce::String& path)
{
    return path == "audioclip/search_audio/" || path == "clip/search_packs/" || path == "presets/get_presets/"
           || path == "presets/search_packs/";
}
} // namespace SearchLayoutKeys

#pragma once

#include <juce_core/juce_core.h>

/** The keys of the host chunk and of the plug-in state node, shared by the
    bridge's parts that write, check and apply them. */
namespace hostStateKeys
{
inline const juce::Identifier stateKey ("state");
inline const juce::Identifier assetKey ("asset");
inline const juce::Identifier sessionKey ("session");
inline const juce::Identifier loadedPresetKey ("loaded_preset");
inline const juce::Identifier modTypeKey ("modType");
inline const juce::Identifier modLinksKey ("modLinks");
inline const juce::Identifier linkKey ("link");
inline const juce::Identifier paramIndexKey ("paramIndex");
inline const juce::Identifier scalarKey ("scalar");
inline const juce::Identifier numOfModsKey ("numOfMods");
inline const juce::Identifier numOfMetaModsKey ("numOfMetaMods");
inline const juce::Identifier numOfMidiModsKey ("numOfMidiMods");
inline const juce::Identifier modScalarsKey ("mod_scalars");
} // namespace hostStateKeys

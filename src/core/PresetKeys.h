/*
 * Defines the property names for preset files, preset and pack records and service replies as
 * inline juce::Identifier constants, so every file that includes this header shares one object per
 * key. PresetLibrary.cpp brings them in with a using-directive and reads reply trees and preset
 * properties through them.
 */
#pragma once

#include <juce_core/juce_core.h>

/** The keys of preset files, preset and pack records and the account's
    replies, shared by the preset library's parts and its searcher. */
namespace presetKeys
{
inline const juce::Identifier assetClipKey ("asset_clip");
inline const juce::Identifier assetIdKey ("asset_id");
inline const juce::Identifier assetKey ("asset");
inline const juce::Identifier audioLinkKey ("audio_link");
// handlePurchase counts a reply as a purchase that went through only when it carries this
// property, and passes its value to the setBalance callback.
inline const juce::Identifier balanceKey ("balance");
inline const juce::Identifier clipIdKey ("clip_id");
inline const juce::Identifier dirtyKey ("dirty");
inline const juce::Identifier downloadLinkKey ("download_link");
inline const juce::Identifier emailKey ("email");
// handleReplies removes any reply whose tree has this property before routing the reply by its
// request path.
inline const juce::Identifier errorKey ("error_message");
inline const juce::Identifier idKey ("id");
inline const juce::Identifier loadedPresetKey ("loaded_preset");
inline const juce::Identifier nameKey ("name");
inline const juce::Identifier ownedKey ("owned");
inline const juce::Identifier packKey ("pack");
inline const juce::Identifier pathKey ("path");
inline const juce::Identifier pluginVersionKey ("plugin_version");
inline const juce::Identifier presetNameKey ("preset_name");
inline const juce::Identifier presetsChildKey ("presets");
inline const juce::Identifier previewLinkKey ("preview_link");
inline const juce::Identifier priceKey ("price");
inline const juce::Identifier producerIdKey ("producer_id");
inline const juce::Identifier productNameKey ("product_name");
inline const juce::Identifier productVersionKey ("product_version");
inline const juce::Identifier stateKey ("state");
} // namespace presetKeys

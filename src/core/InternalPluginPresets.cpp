/*
 * Gives the processor its preset members. Each one calls the same-named member of presetLibrary,
 * so presetLibrary must exist before any of them is called. savePreset is the only member that
 * changes the processor's own state. Through cleanNodeDue, a successful save resets the baseline
 * that isSoundModified compares against.
 */
#include "core/InternalPlugin.h"

#include "core/PresetLibrary.h"
#include "core/PresetSearcher.h"

// The processor's preset members: each hands its call to the preset library,
// which does the work (files, records, packs, ownership, the searcher).

//==============================================================================
// Files and navigation

void InternalPlugin::loadPreset (const juce::String& name, bool force) { presetLibrary->loadPreset (name, force); }
void InternalPlugin::loadNextPreset() { presetLibrary->loadNextPreset(); }
void InternalPlugin::loadPreviousPreset() { presetLibrary->loadPreviousPreset(); }
void InternalPlugin::loadPresetAtIndex (int index) { presetLibrary->loadPresetAtIndex (index); }

juce::StringArray InternalPlugin::getPresetNames() const { return presetLibrary->getPresetNames(); }
void InternalPlugin::setPresetNames (const juce::StringArray& names) { presetLibrary->setPresetNames (names); }
juce::String InternalPlugin::getCurrentPresetName() const { return presetLibrary->getCurrentPresetName(); }
juce::String InternalPlugin::getLastRequestedPresetName() const { return presetLibrary->getLastRequestedPresetName(); }

juce::Array<ListedPreset> InternalPlugin::listPresets()
{
    return presetLibrary->listPresets();
}

juce::File InternalPlugin::findPresetFile (const juce::String& productName, const juce::String& presetName) const
{
    // The host-state bridge's readPresetTree event calls this with getName() as the product name.
    // It reads the returned file only if existsAsFile() holds, so a name with no file there gives
    // an empty tree.
    return presetLibrary->findPresetFile (productName, presetName);
}

juce::ValueTree InternalPlugin::readPresetFile (const juce::File& file, juce::String* problem)
{
    // The bridge's readPresetTree event reaches this only after findPresetFile has found an
    // existing file.
    return presetLibrary->readPresetFile (file, problem);
}

bool InternalPlugin::savePreset()
{
    // Only a save that reports success sets cleanNodeDue. The next isSoundModified call that gets
    // the state lock then rebuilds cleanNode from the current state node and reports the sound as
    // unmodified. A failed save keeps the old baseline, so the sound still counts as modified.
    const bool saved = presetLibrary->savePreset();
    if (saved)
        cleanNodeDue = true;
    return saved;
}

void InternalPlugin::deletePreset (const juce::String& name) { presetLibrary->deletePreset (name); }
void InternalPlugin::addPresetFile (const juce::File& file) { presetLibrary->addPresetFile (file); }
void InternalPlugin::requestPresetDownload (const juce::String& name) { presetLibrary->requestPresetDownload (name); }

void InternalPlugin::setFavourite (int slot, const juce::String& name) { presetLibrary->setFavourite (slot, name); }
juce::String InternalPlugin::getFavourite (int slot) { return presetLibrary->getFavourite (slot); }

void InternalPlugin::refreshCurrentPreset() { presetLibrary->refreshCurrentPreset(); }
void InternalPlugin::refreshPresetList() { presetLibrary->refreshPresetList(); }
void InternalPlugin::takeCatalogueRecords()
{
    presetLibrary->takeCatalogueRecords();
}
juce::StringArray InternalPlugin::getPackNames() { return presetLibrary->getPackNames(); }

InternalPlugin::PresetSearcher* InternalPlugin::getPresetSearcher() const noexcept
{
    // Returns the address of the searcher held by presetLibrary. The pointer is valid only while
    // presetLibrary exists, and it is never null while presetLibrary exists.
    return &presetLibrary->getSearcher();
}

//==============================================================================
// Records, packs, ownership, asset

juce::CriticalSection& InternalPlugin::getRecordsLock() const { return presetLibrary->getRecordsLock(); }

juce::ValueTree InternalPlugin::getOrCreatePresetRecord (const juce::String& name)
{
    return presetLibrary->getOrCreatePresetRecord (name);
}

void InternalPlugin::updatePresetRecord (juce::ValueTree info, bool fromServer)
{
    // The fromServer flag passes through unchanged; any difference it makes happens in the
    // library.
    presetLibrary->updatePresetRecord (info, fromServer);
}

juce::ValueTree InternalPlugin::getPacks() { return presetLibrary->getPacks(); }

juce::String InternalPlugin::getPresetVersionInfo() { return presetLibrary->getPresetVersionInfo(); }
void InternalPlugin::setPresetOwned (bool owned) { presetLibrary->setPresetOwned (owned); }
void InternalPlugin::setAssetOwned (bool owned) { presetLibrary->setAssetOwned (owned); }
bool InternalPlugin::checkAssetOwnership() { return presetLibrary->checkAssetOwnership(); }
bool InternalPlugin::isPresetAvailable() { return presetLibrary->isPresetAvailable(); }

int InternalPlugin::getAssetId() const { return presetLibrary->getAssetId(); }
juce::URL InternalPlugin::getAssetDownloadUrl() { return presetLibrary->getAssetDownloadUrl(); }
void InternalPlugin::updateAssetInfo (juce::ValueTree info, bool force) { presetLibrary->updateAssetInfo (info, force); }

#include "BenchSupport.h"
#include "core/InternalPluginLoadSave.h"
#include "eq/OrvaneEQAP.h"
#include "services/LibraryManager.h"
#include "shared/SafeValueTreeReader.h"
#include "shared/SharedHeader.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

// Presets and the content library at realistic sizes.
//
// - Preset load: the whole EQ (createPluginFilter's master processor, every
//   band set) loads a saved preset file by name until the load-save thread has
//   applied it. The peer in the same run is the same state handed over as a
//   host chunk (setStateInformation), which takes the same road from the
//   hand-over on: the ratio is what reading and merging the file costs.
// - Library of 10,000 preset records: the start-up read of the stored
//   catalogue (all five files, bounded reader) against JUCE's own unbounded
//   binary reader of the same preset file loaded into memory; a
//   search by name against a plain loop over the names; the shutdown write
//   (each file through a temporary file) against writing the same tree
//   straight into one file.
namespace
{
/** The EQ, counting the product parts its load-save thread applied. */
class CountingEQ : public OrvaneEQAP
{
public:
    ~CountingEQ() override
    {
        if (auto* t = getLoadSaveThread())
            t->stopJob();
    }

    void loadCustomState (juce::ValueTree tree) override
    {
        OrvaneEQAP::loadCustomState (tree);
        applied.fetch_add (1);
    }

    std::atomic<int> applied { 0 };
};

std::unique_ptr<CountingEQ> makeEQ()
{
    auto eq = std::make_unique<CountingEQ>();
    eq->loadsDefaultPreset = false;
    eq->setAsMasterProcessor (true);
    eq->initialiseParameters();

    for (int b = 0; b < OrvaneEQAP::numBands; ++b)
    {
        eq->bands[b]->isSet = true;
        eq->bands[b]->isEnabled = true;
        eq->getBandParameter (b, 0)->setValue (0.1f + 0.08f * (float) b);
        eq->getBandParameter (b, 1)->setRealValue (b % 2 == 0 ? 3.0f : -3.0f);
    }

    return eq;
}

/** Pumps the message loop until `eq` has applied one more state. */
void waitForApplied (CountingEQ& eq, int before)
{
    auto* mm = juce::MessageManager::getInstance();
    while (eq.applied.load() <= before || eq.isBusy())
        mm->runDispatchLoopUntil (0);
}

void settleAll (CountingEQ& eq)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (juce::Time::getMillisecondCounter() < end)
        mm->runDispatchLoopUntil (0);
    while (eq.isBusy())
        mm->runDispatchLoopUntil (0);
}

void BM_PresetLoadFileToAppliedState (benchmark::State& state)
{
    ensureBenchEnvironment();
    auto eq = makeEQ();
    settleAll (*eq);

    {
        const juce::ScopedLock sl (eq->stateLock);
        eq->meta.setProperty ("name", "Bench Preset", nullptr);
    }
    if (! eq->savePreset())
        state.SkipWithError ("the preset could not be saved");

    for (auto _ : state)
    {
        const int before = eq->applied.load();
        eq->loadPreset ("Bench Preset", true);
        waitForApplied (*eq, before);
    }

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_PresetLoadFileToAppliedState)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_PresetLoadPeer_HostChunkToAppliedState (benchmark::State& state)
{
    ensureBenchEnvironment();
    auto eq = makeEQ();
    settleAll (*eq);

    juce::MemoryBlock chunk;
    eq->getStateInformation (chunk);

    for (auto _ : state)
    {
        const int before = eq->applied.load();
        eq->setStateInformation (chunk.getData(), (int) chunk.getSize());
        waitForApplied (*eq, before);
    }

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_PresetLoadPeer_HostChunkToAppliedState)->Unit (benchmark::kMillisecond)->UseRealTime();

//==============================================================================
constexpr int numRecords = 10000;
const juce::String product ("Orvane EQ");

juce::String recordName (int i)
{
    return "Preset " + juce::String (i).paddedLeft ('0', 5);
}

/** A library whose preset tree of the product holds 10,000 records shaped
    like the ones the searcher and the service leave. */
std::unique_ptr<LibraryManager> makeFilledLibrary()
{
    ensureBenchEnvironment();
    libraryFolder.get().deleteRecursively();

    auto library = std::make_unique<LibraryManager>();
    library->awaitCatalogue();

    const juce::ScopedLock sl (library->lock);
    auto records = library->getPresetTree (product);

    for (int i = 0; i < numRecords; ++i)
    {
        juce::ValueTree record ("Preset");
        record.setProperty ("name", recordName (i), nullptr);
        record.setProperty ("pack", "Pack " + juce::String (i / 100), nullptr);
        record.setProperty ("id", 100000 + i, nullptr);
        record.setProperty ("path", presetsFolder.getChildFile (product + "/Pack/" + recordName (i) + ".fx").getFullPathName(), nullptr);
        record.setProperty ("tags", "warm pad evolving", nullptr);
        record.setProperty ("price", i % 3, nullptr);
        record.setProperty ("product_name", product, nullptr);
        juce::ValueTree asset ("asset");
        asset.setProperty ("id", i % 500, nullptr);
        record.appendChild (asset, nullptr);
        records.appendChild (record, nullptr);
    }

    return library;
}

void BM_Library10kRead (benchmark::State& state)
{
    auto library = makeFilledLibrary();
    library->writeCatalogue();

    for (auto _ : state)
        benchmark::DoNotOptimize (library->readCatalogue (nullptr));

    state.SetItemsProcessed (state.iterations() * numRecords);
}
BENCHMARK (BM_Library10kRead)->Unit (benchmark::kMillisecond);

void BM_Library10kReadPeer_JuceUnboundedReader (benchmark::State& state)
{
    auto library = makeFilledLibrary();
    library->writeCatalogue();
    const auto file = libraryFolder.getChildFile ("Presets");

    for (auto _ : state)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        benchmark::DoNotOptimize (juce::ValueTree::readFromData (bytes.getData(), bytes.getSize()));
    }

    state.SetItemsProcessed (state.iterations() * numRecords);
}
BENCHMARK (BM_Library10kReadPeer_JuceUnboundedReader)->Unit (benchmark::kMillisecond);

void BM_Library10kSearchByName (benchmark::State& state)
{
    auto library = makeFilledLibrary();
    juce::Random random (7);

    for (auto _ : state)
        benchmark::DoNotOptimize (library->findPreset (product, recordName (random.nextInt (numRecords))));

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_Library10kSearchByName)->Unit (benchmark::kMicrosecond);

void BM_Library10kSearchPeer_LoopOverNames (benchmark::State& state)
{
    std::vector<juce::String> names;
    for (int i = 0; i < numRecords; ++i)
        names.push_back (recordName (i));
    juce::Random random (7);

    for (auto _ : state)
    {
        const auto wanted = recordName (random.nextInt (numRecords));
        int found = -1;
        for (size_t i = 0; i < names.size() && found < 0; ++i)
            if (names[i] == wanted)
                found = (int) i;
        benchmark::DoNotOptimize (found);
    }

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_Library10kSearchPeer_LoopOverNames)->Unit (benchmark::kMicrosecond);

void BM_Library10kWrite (benchmark::State& state)
{
    auto library = makeFilledLibrary();

    for (auto _ : state)
        benchmark::DoNotOptimize (library->writeCatalogue());

    state.SetItemsProcessed (state.iterations() * numRecords);
}
BENCHMARK (BM_Library10kWrite)->Unit (benchmark::kMillisecond);

void BM_Library10kWritePeer_PlainFileWrite (benchmark::State& state)
{
    auto library = makeFilledLibrary();
    const auto tree = library->presets.createCopy();
    const auto file = libraryFolder.getChildFile ("PlainPresets");

    for (auto _ : state)
    {
        file.deleteFile();
        juce::FileOutputStream out (file, 16384);
        tree.writeToStream (out);
        out.flush();
    }

    state.SetItemsProcessed (state.iterations() * numRecords);
}
BENCHMARK (BM_Library10kWritePeer_PlainFileWrite)->Unit (benchmark::kMillisecond);
} // namespace

#include "BenchSupport.h"
#include "core/PassThroughPlugin.h"
#include "shell/SearchBox.h"
#include "shell/SearchLayout.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

// The browser's local search over 10,000 preset records in 40 packs, from the
// typed text to its first page of results (the 27 rows the preset column
// shows at once; reported as first_page_ms, target 100 ms) and to the
// finished results (the benchmark's time). The peer in the same run is the plain work
// of such a search: a loop over a copy of the same records that tests the
// same five properties and appends each match to a result list, without
// packs, merging or locks.
namespace
{
constexpr int numRecords = 10000;

juce::ValueTree makeRecords()
{
    juce::ValueTree presets ("presets");
    for (int i = 0; i < numRecords; ++i)
        presets.appendChild (juce::ValueTree ("Preset", { { "name", "Preset " + juce::String (i) },
                                                          { "pack", "Pack " + juce::String (i % 40) },
                                                          { "tags", i % 3 == 0 ? "pad warm" : "lead" },
                                                          { "producer", "Someone" },
                                                          { "id", i + 1 } }),
                             nullptr);
    return presets;
}

constexpr int firstPageRows = 27;

/** Notes when the pack "All" of the results first holds a page of rows
    (called on the search thread, under the results lock). */
struct FirstPageWatch : public juce::ValueTree::Listener
{
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override
    {
        if (reached.load() == 0 && parent.hasType ("presets") && parent.getParent()["name"].toString() == "All"
            && parent.getNumChildren() >= firstPageRows)
            reached = juce::Time::getHighResolutionTicks();
    }

    std::atomic<juce::int64> reached { 0 };
};

struct SearchFixture
{
    SearchFixture()
    {
        ensureBenchEnvironment();
        // Requests of the online half go to a closed port of this machine.
        ::setenv ("ORVANE_SERVICE_URL", "http://127.0.0.1:9/", 1);
        product = std::make_unique<PassThroughPlugin>();
        {
            const juce::ScopedLock sl (product->getRecordsLock());
            product->presetsTree = makeRecords();
        }
        layout = std::make_unique<SearchLayout> (product.get());
        layout->getOnlineToggle().setToggleState (false, juce::sendNotificationSync);
        waitUntilDone();
    }

    void waitUntilDone()
    {
        while (layout->isSearching())
            juce::Thread::yield();
    }

    std::unique_ptr<PassThroughPlugin> product;
    std::unique_ptr<SearchLayout> layout;
};

void runSearch (benchmark::State& state, const juce::String& text, int expected)
{
    SearchFixture fixture;
    FirstPageWatch watch;
    auto results = fixture.layout->getResults();
    results.addListener (&watch);
    int found = 0;
    double firstPageSeconds = 0.0;
    for (auto _ : state)
    {
        watch.reached = 0;
        const auto start = juce::Time::getHighResolutionTicks();
        fixture.layout->getSearchBox().setText (text, juce::sendNotificationSync);
        fixture.waitUntilDone();
        found = fixture.layout->copyPackItems ("All").getNumChildren();
        firstPageSeconds += juce::Time::highResolutionTicksToSeconds (watch.reached.load() - start);

        state.PauseTiming();
        fixture.layout->getSearchBox().setText ("search", juce::sendNotificationSync);
        fixture.waitUntilDone();
        state.ResumeTiming();
    }
    results.removeListener (&watch);
    if (found != expected)
        state.SkipWithError ("wrong number of results");
    state.counters["results"] = found;
    state.counters["first_page_ms"] = firstPageSeconds * 1000.0 / (double) juce::jmax ((juce::int64) 1, (juce::int64) state.iterations());
}

void runPeer (benchmark::State& state, const juce::String& text, int expected)
{
    const auto records = makeRecords();
    int found = 0;
    for (auto _ : state)
    {
        const auto copy = records.createCopy();
        juce::ValueTree list ("presets");
        for (const auto& r : copy)
            if (text.isEmpty() || r["name"].toString().containsIgnoreCase (text) || r["pack"].toString().containsIgnoreCase (text)
                || r["title"].toString().containsIgnoreCase (text) || r["tags"].toString().containsIgnoreCase (text)
                || r["producer"].toString().containsIgnoreCase (text))
                list.appendChild (r.createCopy(), nullptr);
        found = list.getNumChildren();
        benchmark::DoNotOptimize (list);
    }
    if (found != expected)
        state.SkipWithError ("wrong number of results");
    state.counters["results"] = found;
}
} // namespace

static void BM_PresetSearch10kEveryRecordMatches (benchmark::State& state) { runSearch (state, "preset", numRecords); }
BENCHMARK (BM_PresetSearch10kEveryRecordMatches)->Unit (benchmark::kMillisecond)->UseRealTime();

static void BM_PresetSearch10kPeer_PlainLoopEveryRecordMatches (benchmark::State& state) { runPeer (state, "preset", numRecords); }
BENCHMARK (BM_PresetSearch10kPeer_PlainLoopEveryRecordMatches)->Unit (benchmark::kMillisecond)->UseRealTime();

static void BM_PresetSearch10kByTag (benchmark::State& state) { runSearch (state, "pad", (numRecords + 2) / 3); }
BENCHMARK (BM_PresetSearch10kByTag)->Unit (benchmark::kMillisecond)->UseRealTime();

static void BM_PresetSearch10kPeer_PlainLoopByTag (benchmark::State& state) { runPeer (state, "pad", (numRecords + 2) / 3); }
BENCHMARK (BM_PresetSearch10kPeer_PlainLoopByTag)->Unit (benchmark::kMillisecond)->UseRealTime();

// SearchCols::PackColumn: the column of pack tiles and its purchases.
#include "shell/SearchCols.h"

#include "services/API_Adaptor.h"
#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shared/PictureCheck.h"
#include "shell/SearchLayout.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace
{
constexpr int tileGap = 10;
} // namespace

//==============================================================================
/** The column's purchases, one after another on a thread of its own (each
    waits for the service's answer). Stopping the thread cuts off the request
    in flight, so the column never waits out the service's time-out when it
    goes away; results reach the column through an async update, which never
    fires once the column is gone. */
class SearchCols::PackColumn::Purchases : private juce::Thread,
                                          private juce::AsyncUpdater
{
public:
    Purchases (PackColumn& c, std::shared_ptr<MySharedData> s)
        : juce::Thread ("Pack Purchase"), column (c), shared (std::move (s))
    {
    }

    ~Purchases() override
    {
        signalThreadShouldExit();
        notify();
        stopThread (10000);
        cancelPendingUpdate();
    }

    /** Message thread. */
    void add (juce::ValueTree pack)
    {
        const int serial = ++lastSerial;
        waiting.emplace_back (serial, pack);
        {
            const juce::ScopedLock sl (lock);
            queue.push_back ({ serial, (int) pack.getProperty ("id", -1) });
        }

        if (! isThreadRunning())
            startThread (juce::Thread::Priority::background);

        notify();
    }

private:
    struct Job
    {
        int serial;
        int packId;
    };

    void run() override
    {
        while (! threadShouldExit())
        {
            Job job {};
            bool haveJob = false;
            {
                const juce::ScopedLock sl (lock);
                if (! queue.empty())
                {
                    job = queue.front();
                    queue.pop_front();
                    haveJob = true;
                }
            }

            if (! haveJob)
            {
                wait (-1);
                continue;
            }

            auto* library = shared->getLibraryManager();
            const bool bought = library != nullptr && library->adaptor != nullptr
                             && library->adaptor->purchasePack (job.packId);
            {
                const juce::ScopedLock sl (lock);
                done.emplace_back (job.serial, bought);
            }
            triggerAsyncUpdate();
        }
    }

    void handleAsyncUpdate() override
    {
        std::vector<std::pair<int, bool>> results;
        {
            const juce::ScopedLock sl (lock);
            results.swap (done);
        }

        for (const auto& [serial, bought] : results)
        {
            const auto it = std::find_if (waiting.begin(), waiting.end(), [s = serial] (const auto& w) { return w.first == s; });
            if (it == waiting.end())
                continue;

            const auto pack = it->second;
            waiting.erase (it);

            if (bought)
                column.markOwned (pack);
        }
    }

    PackColumn& column;
    /** Keeps the service client alive while a purchase runs; released on the
        message thread with this object. */
    const std::shared_ptr<MySharedData> shared;

    juce::CriticalSection lock;
    std::deque<Job> queue;                       ///< guarded by `lock`
    std::vector<std::pair<int, bool>> done;      ///< guarded by `lock`
    /** The packs of the purchases not yet answered (message thread only). */
    std::vector<std::pair<int, juce::ValueTree>> waiting;
    int lastSerial = 0;
};

SearchCols::PackColumn::PackColumn() = default;
SearchCols::PackColumn::~PackColumn() = default;

void SearchCols::PackColumn::buy (juce::ValueTree pack)
{
    if (sharedData == nullptr)
        return;

    if (purchases == nullptr)
        purchases = std::make_unique<Purchases> (*this, sharedData);

    purchases->add (pack);
}

void SearchCols::PackColumn::markOwned (juce::ValueTree pack)
{
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        pack.setProperty ("owned", 1, nullptr);
        for (auto item : listOfPack (pack))
            item.setProperty ("owned", 1, nullptr);
    }

    if (auto* cols = findParentComponentOfClass<SearchCols>())
        cols->getPresetColumn().repaint();

    for (auto& tile : tiles)
        if (tile->pack == pack)
            tile->repaint();
}

void SearchCols::PackColumn::addPacks (juce::ValueTree packs)
{
    const juce::ScopedLock sl (SearchLayout::getResultsLock());

    // One tile per pack name: a second pack of a name already shown makes no
    // tile of its own, though it counts against the limit all the same.
    int named = 0;
    for (const auto& pack : packs)
    {
        const auto name = pack["name"].toString();
        if (name.isEmpty())
            continue;
        if (++named > packLimit)
            break;

        const auto known = std::find_if (tiles.begin(), tiles.end(),
                                         [&] (const auto& t) { return t->pack == pack || t->pack["name"].toString() == name; });
        if (known != tiles.end())
        {
            (*known)->refreshUI(); // pack information may have arrived
        }
        else
        {
            tiles.push_back (std::make_unique<PackItem> (pack));
            addAndMakeVisible (*tiles.back());
            tiles.back()->refreshUI(); // now it knows its product
        }
    }

    // A pack the search put before others after their tiles were made
    // (found by a later pass, or moved up) still shows in its place.
    // Tiles are made one per name, so a tile's place is its name's first.
    std::unordered_map<juce::String, int> placeOfName;
    for (int i = 0; i < packs.getNumChildren(); ++i)
        placeOfName.emplace (packs.getChild (i)["name"].toString(), i);

    std::vector<std::pair<int, std::unique_ptr<PackItem>>> placed;
    for (auto& tile : tiles)
    {
        const auto place = placeOfName.find (tile->pack["name"].toString());
        placed.emplace_back (place != placeOfName.end() ? place->second : packs.getNumChildren(), std::move (tile));
    }
    std::stable_sort (placed.begin(), placed.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < placed.size(); ++i)
        tiles[i] = std::move (placed[i].second);

    if (! selectedPack.isValid() && ! tiles.empty())
        setSelectedPack (tiles.front()->pack);

    resized();
}

void SearchCols::PackColumn::clear()
{
    removeAllChildren();
    tiles.clear();
    selectedPack = {};
    setSize (getWidth(), 0);
}

void SearchCols::PackColumn::setSelectedPack (juce::ValueTree pack)
{
    selectedPack = pack;
    for (auto& tile : tiles)
    {
        tile->selected = tile->pack == pack;
        tile->refreshUI();
    }
    startTimer (16);
    resized();
}

void SearchCols::PackColumn::resized()
{
    int y = 0;
    const int w = getWidth();
    for (auto& tile : tiles)
    {
        tile->setBounds (0, y, w, (int) tile->tileHeight);
        y += (int) tile->tileHeight + tileGap;
    }

    if (getHeight() != y + 16)
        setSize (w, y + 16);
}

void SearchCols::PackColumn::timerCallback()
{
    bool changed = false;
    for (auto& tile : tiles)
    {
        const float target = (float) juce::jmin (200, tile->selected ? tile->getWidth() : tile->getWidth() / 2);
        if (std::abs (tile->tileHeight - target) > 0.5f)
        {
            tile->tileHeight += (target - tile->tileHeight) * 0.2f;
            changed = true;
        }
        else
        {
            tile->tileHeight = target;
        }
    }

    if (! changed)
        stopTimer();
    resized();
}

bool isCompleteImageFile (const juce::File& file)
{
    // A picture by its signature, or else by its extension, must pass the
    // whole check: a file cut short, damaged or too large is not complete.
    // Anything else counts as complete (no picture test applies to it).
    const auto size = file.getSize();
    if (! file.existsAsFile() || size < 4)
        return false;

    juce::FileInputStream in (file);
    juce::uint8 head[4] = {};
    if (! in.openedOk() || in.read (head, 4) != 4)
        return false;

    if (! PictureCheck::claimsPicture (head, 4, file.getFileExtension()))
        return true;
    return PictureCheck::checkFile (file) == PictureCheck::Result::wellFormed;
}

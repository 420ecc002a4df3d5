// The pack tiles' artwork from the service (a peer on 127.0.0.1): whole PNG,
// JPEG and GIF pictures show on their tiles and stay in the cache; cut,
// damaged, oversized or random ones are refused, their files deleted, and
// their tiles show the placeholder.

#include "PresetServiceTestSupport.h"
#include "ShellTestSupport.h"

#include "shell/HeaderPanels.h"
#include "shell/PresetBrowserLayout.h"
#include "shell/Screen.h"
#include "shell/SearchCols.h"
#include "shell/SearchLayout.h"
#include "support/TestPictures.h"
#include "support/ui/UiTestSupport.h"
#include "ui/ControlTestSupport.h"
#include "ui/SettingsWindow.h"

#include <gtest/gtest.h>

using orvane::test::TestHttpPeer;
using namespace shelltest;
namespace pictures = orvane::test::pictures;

namespace
{
// The two colours every sample picture is painted in, left half and right half; orange's red
// channel is 255 against darkblue's 0, and darkblue's blue is 139 against orange's 0, which the
// pixel checks in the second test rely on.
const auto left = juce::Colours::orange;
const auto right = juce::Colours::darkblue;

class PackArtworkTest : public PresetServiceTest
{
protected:
    PackArtworkTest() : PresetServiceTest (true, true) {}

    // Closes every Screen the test opened before the base fixture is torn down, so no open browser
    // is left over the peer and product that fixture holds.
    void TearDown() override
    {
        closeAllScreens();
        PresetServiceTest::TearDown();
    }

    /** Opens the browser with the service's packs named and linked as given. */
    PresetBrowserLayout* openBrowserWithPacks (const std::vector<std::pair<juce::String, juce::String>>& packs)
    {
        // Builds the packs array for the reply with ids counting up from 100, so two packs give
        // {"id":100,...},{"id":101,...}; the comma goes only before entries after the first,
        // because the list starts empty.
        juce::String list;
        int id = 100;
        for (const auto& [name, path] : packs)
            list << (list.isEmpty() ? "" : ",") << R"({"id":)" << id++ << R"(,"name":")" << name
                 << R"(","preset_count":3,"image_link":")" << peer.getBaseUrl() << path << "\"}";
        // One page out of one, so the browser has no further page of packs to ask for.
        peer.setReply ("presets/get_presets/",
                       TestHttpPeer::Reply::json (R"({"packs":[)" + list + R"(],"pagination":{"page":1,"pages":1}})"));

        // The Screen is not kept here; it is found again through theOpenPanel or theOnlyScreen and
        // closed by closeAllScreens.
        new Screen (new SettingsWindow ("PassThrough Presets", HeaderPanels::makePresetBrowser (product.get()), 1.0f));
        PresetBrowserLayout* browser = nullptr;
        // Polls until the panel exists, its search has finished and every listed pack has a tile;
        // on timeout the function returns nullptr, which callers assert against.
        const bool shown = waitFor ([&]
        {
            browser = theOpenPanel<PresetBrowserLayout>();
            if (browser == nullptr || browser->getSearchLayout().isSearching())
                return false;
            for (const auto& pack : packs)
                if (tileNamed (*browser, pack.first) == nullptr)
                    return false;
            return true;
        });
        return shown ? browser : nullptr;
    }

    /** Waits until the tile's artwork has been fetched once and dealt with:
        shown, or refused with its file deleted. */
    bool settled (SearchCols::PackColumn::PackItem& tile, const juce::String& path, bool shows)
    {
        // The cache file for the link is worked out before waiting, so the wait can tell whether a
        // fetched file stayed in the cache or was deleted.
        const auto file = tile.getArtwork().urlToLocalFile (juce::URL (peer.getBaseUrl() + path), false);
        return waitFor ([&]
        {
            // A refused picture would pass the other checks at once, with nothing shown and no
            // file yet, so the wait also needs a request seen by the peer and loading to have
            // ended.
            const bool fetched = ! peer.getRequests (path).empty() && ! tile.getArtwork().isLoading();
            return fetched && tile.hasArtwork() == shows && tile.getArtwork().isVisible() == shows
                   && file.existsAsFile() == shows;
        });
    }
};
} // namespace

TEST_F (PackArtworkTest, DamagedArtworkIsRefusedAndDeletedAndWholeArtworkShows)
{
    const auto samples = pictures::wholeAndDamaged (64, 48, left, right);
    for (const auto& s : samples)
        peer.setReply (juce::String ("art/") + s.name + s.extension, TestHttpPeer::Reply::bytes (s.bytes, "image/x"));

    // A few packs at a time: the column makes tiles for the first ten packs.
    for (size_t first = 0; first < samples.size(); first += 6)
    {
        // Batches hold at most six packs, and jmin trims the last one: 14 samples would give
        // batches 0–5, 6–11 and 12–13.
        std::vector<std::pair<juce::String, juce::String>> packs;
        for (size_t i = first; i < juce::jmin (samples.size(), first + 6); ++i)
            packs.push_back ({ "Pack " + juce::String ((int) i),
                               juce::String ("art/") + samples[i].name + samples[i].extension });

        auto* browser = openBrowserWithPacks (packs);
        ASSERT_NE (browser, nullptr);

        for (size_t i = first; i < first + packs.size(); ++i)
        {
            const auto& s = samples[i];
            // The packs vector is indexed from the start of the batch, hence i - first.
            const auto& path = packs[i - first].second;
            const auto name = juce::String (s.name) + s.extension;
            auto* tile = tileNamed (*browser, packs[i - first].first);
            ASSERT_NE (tile, nullptr) << name;
            EXPECT_TRUE (settled (*tile, path, s.shows)) << name << (s.shows ? " shows" : " is refused")
                                                         << ", shown: " << (int) tile->hasArtwork()
                                                         << ", loading: " << (int) tile->getArtwork().isLoading();
            // Exactly one request: neither a refused picture nor a cached one may be fetched again
            // while the tile waits.
            EXPECT_EQ (peer.getRequests (path).size(), 1u) << name << ": fetched once";
            if (s.shows)
            {
                EXPECT_TRUE (pictures::showsTwoColours (tile->getArtwork().getSourceImage(), 64, 48, left, right)) << name;
            }
        }
        // The browser is closed before the next batch, so theOpenPanel finds the new one and not
        // this one.
        closeAllScreens();
    }
}

TEST_F (PackArtworkTest, ATileShowsAWholeGifAndThePlaceholderForACutPicture)
{
    const auto samples = pictures::wholeAndDamaged (64, 48, left, right);
    // Returns a reference into samples, which outlives every use; it throws when no sample matches
    // rather than returning anything.
    const auto sample = [&] (const char* name, const char* extension) -> const juce::MemoryBlock&
    {
        for (const auto& s : samples)
            if (juce::String (s.name) == name && juce::String (s.extension) == extension)
                return s.bytes;
        throw std::runtime_error ("no such sample");
    };
    peer.setReply ("art/gif.gif", TestHttpPeer::Reply::bytes (sample ("whole", ".gif"), "image/gif"));
    peer.setReply ("art/cut.png", TestHttpPeer::Reply::bytes (sample ("png-cut-in-half", ".png"), "image/png"));

    auto* browser = openBrowserWithPacks ({ { "Gif Pack", "art/gif.gif" }, { "Cut Pack", "art/cut.png" } });
    ASSERT_NE (browser, nullptr);
    auto* gifTile = tileNamed (*browser, "Gif Pack");
    auto* cutTile = tileNamed (*browser, "Cut Pack");
    ASSERT_TRUE (gifTile != nullptr && cutTile != nullptr);

    auto* screen = theOnlyScreen();
    ASSERT_NE (screen, nullptr);
    controltest::Mouse mouse (*screen);
    mouse.click (mouse.centreOf (*gifTile));
    auto& column = browser->getSearchLayout().getColumns().getPackColumn();
    // The click selects the GIF tile; the wait also needs the column's animation to have ended, so
    // the snapshot and pixel reads see the tile at rest.
    ASSERT_TRUE (waitFor ([&] { return gifTile->selected && ! column.isAnimating(); }));

    ASSERT_TRUE (settled (*gifTile, "art/gif.gif", true));
    ASSERT_TRUE (settled (*cutTile, "art/cut.png", false));
    orvane::test::saveSnapshot (*screen, "pack_tiles_gif_and_refused");

    // The GIF's two halves are on the tile; the refused tile has no picture.
    const auto tile = gifTile->createComponentSnapshot (gifTile->getLocalBounds(), true, 1.0f);
    // One point a fifth of the way across and one four-fifths across, both a third of the way
    // down, so each lands in a different half of the picture.
    const auto l = tile.getPixelAt (tile.getWidth() / 5, tile.getHeight() / 3);
    const auto r = tile.getPixelAt (4 * tile.getWidth() / 5, tile.getHeight() / 3);
    EXPECT_GT (l.getRed(), r.getRed() + 80) << l.toString() << " " << r.toString();
    EXPECT_GT (r.getBlue(), l.getBlue()) << l.toString() << " " << r.toString();
    EXPECT_FALSE (cutTile->hasArtwork());
}

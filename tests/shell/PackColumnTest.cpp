/*
 * Checks the search layout's pack column: how pack nodes from local records, the library and the
 * service become tiles, when a selected pack makes a presets/get_presets/ request, whether a pack
 * counts as installed, and which picture a tile shows when the service's link fails. Each test
 * first sets records, files and peer replies; openLayout then builds a window-less SearchLayout,
 * and settle waits for searches, adaptor work and posted messages. Several tests then drive the
 * column directly, clearing it and calling addPacks with a hand-made "packs" tree, and each runs
 * its cases from a table in one loop.
 */
#include "PresetServiceTestSupport.h"

#include "shell/SearchLayout.h"

#include <gtest/gtest.h>

using orvane::test::TestHttpPeer;

namespace
{
using PackItem = SearchCols::PackColumn::PackItem;

using shelltest::writeBytes;

// A solid PNG in one colour; the tests read a pixel back to tell which file a tile is showing.
juce::MemoryBlock pngBytes (juce::Colour colour)
{
    return shelltest::pngBytes (colour, 32);
}

/** A search layout (no window) over a product whose preset records the test
    sets, the service a test peer that answers an empty object unless told
    otherwise; the pack column is fed through the layout's own results. */
class PackColumnTest : public shelltest::PresetServiceTest
{
protected:
    PackColumnTest() : PresetServiceTest (false, false) {}

    // The layout is reset first, so it is gone before the fixture it was built over is torn down.
    void TearDown() override
    {
        layout.reset();
        PresetServiceTest::TearDown();
    }

    LibraryManager& library() { return *getSharedData()->getLibraryManager(); }
    SearchCols& columns() { return layout->getColumns(); }
    SearchCols::PackColumn& packColumn() { return layout->getColumns().getPackColumn(); }

    // Replaces the whole presets tree under the product's records lock, giving every record the
    // same pack; an empty names list leaves no records at all.
    void setRecords (const juce::StringArray& names, const juce::String& pack)
    {
        const juce::ScopedLock sl (product->getRecordsLock());
        product->presetsTree = juce::ValueTree ("presets");
        for (const auto& name : names)
            product->presetsTree.appendChild (juce::ValueTree ("Preset", { { "name", name }, { "pack", pack } }), nullptr);
    }

    void openLayout()
    {
        layout = std::make_unique<SearchLayout> (product.get());
        layout->setSize (530, 540);
        settle();
    }

    /** Lets the searches, the service and the posted rebuilds finish. */
    void settle()
    {
        // Two rounds, because finishing one search can post rebuilds that start more service work,
        // and a single pass could end between them. An ASSERT failing here returns from settle
        // only, not from the calling test.
        for (int round = 0; round < 2; ++round)
        {
            ASSERT_TRUE (waitFor ([this] { return ! layout->isSearching(); }));
            ASSERT_TRUE (waitUntilIdle (*adaptor()));
            // The predicate never holds, so this simply runs the message loop until the timeout
            // and lets posted messages be handled.
            orvane::test::runMessageLoopUntil ([] { return false; }, 30);
        }
    }

    PackItem* tileNamed (const juce::String& name) { return shelltest::tileNamed (packColumn(), name); }

    juce::StringArray tileNames() { return shelltest::tileNames (packColumn()); }

    // Reads the results under their lock; gives an invalid tree when no pack has the name, which
    // callers check with isValid.
    juce::ValueTree packNode (const juce::String& name)
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        return layout->getResults().getChildWithName ("packs").getChildWithProperty ("name", name);
    }

    std::unique_ptr<SearchLayout> layout;
};
} // namespace

//==============================================================================
// One tile per pack

TEST_F (PackColumnTest, PresetsOfAPackNamedPackAMakeOneTileBesideTheServicesPacks)
{
    // Nine local presets in "PackA", which the content library calls "Pack
    // A"; the service lists the same pack as "Pack A" and eight packs of its own.
    setRecords ({ "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine" }, "PackA");
    // Eight service packs with ids 101 to 108, named "Net 1" to "Net 8".
    juce::String packs;
    for (int i = 1; i <= 8; ++i)
        packs << (i > 1 ? "," : "") << R"({"id":)" << (100 + i) << R"(,"name":"Net )" << i << R"("})";
    peer.setReply ("presets/search_packs/", TestHttpPeer::Reply::json (R"({"packs":[)" + packs + "]}"));
    peer.setReply ("presets/get_presets/", TestHttpPeer::Reply::json (
        R"({"presets":[{"id":50,"name":"Online One","pack":"Pack A"}],"pagination":{"page":1,"pages":1}})"));
    openLayout();
    // Ten tiles means All, the merged Pack A tile and the eight Net tiles; settle runs again so
    // that late results, which could add a second Pack A tile, have arrived.
    ASSERT_TRUE (waitFor ([this] { return packColumn().tiles.size() >= 10; }))
        << tileNames().joinIntoString (", ");
    settle();

    // isSamePackName treats "PackA" and "Pack A" as one pack, so every tile for that pack is
    // collected here, and a duplicate tile would make the count two.
    juce::StringArray packATiles;
    for (const auto& name : tileNames())
        if (LibraryManager::isSamePackName (name, "Pack A"))
            packATiles.add (name);
    ASSERT_EQ (packATiles.size(), 1) << tileNames().joinIntoString (", ");
    EXPECT_EQ (packColumn().tiles.size(), 10u) << "All, the local pack and the service's eight";
    for (int i = 1; i <= 8; ++i)
        EXPECT_NE (tileNamed ("Net " + juce::String (i)), nullptr) << i << ": " << tileNames().joinIntoString (", ");

    // The one pack holds the nine local presets and the service's one, under
    // the name it was first found by.
    EXPECT_EQ (layout->copyPackItems (packATiles[0]).getNumChildren(), 10);
    // All holds the same ten presets (nine local and one online), since no other pack has any.
    EXPECT_EQ (layout->copyPackItems ("All").getNumChildren(), 10);
}

TEST_F (PackColumnTest, TwoPackNodesOfOneNameMakeOneTileAndBothCountAgainstTheLimit)
{
    // No records at all, so the only tiles are the ones this test adds by hand.
    setRecords ({}, {});
    openLayout();

    juce::ValueTree packs ("packs");
    // The empty entry gets no "name" property at all, which makes it the unnamed pack.
    for (const auto* name : { "Alpha", "Alpha", "", "Beta", "Gamma", "Beta", "Delta" })
    {
        juce::ValueTree pack ("pack");
        if (juce::String (name).isNotEmpty())
            pack.setProperty ("name", name, nullptr);
        packs.appendChild (pack, nullptr);
    }

    struct Case
    {
        int limit;
        juce::StringArray tiles;
    };
    // The limit counts pack nodes in order, duplicates included and the unnamed one not. With
    // limit 3 the counted nodes are Alpha, Alpha and Beta, giving tiles Alpha and Beta; with limit
    // 5 they are Alpha, Alpha, Beta, Gamma and Beta.
    const Case cases[] = {
        { 1, { "Alpha" } },
        { 2, { "Alpha" } }, // the second "Alpha" counts, the unnamed pack does not
        { 3, { "Alpha", "Beta" } },
        { 5, { "Alpha", "Beta", "Gamma" } },
        { 10, { "Alpha", "Beta", "Gamma", "Delta" } },
    };
    auto& column = packColumn();
    column.clear();
    // addPacks is called again for each case without clearing, and the tiles must still match the
    // case exactly, so a repeated call adds no duplicate tiles.
    for (const auto& c : cases)
    {
        column.packLimit = c.limit;
        column.addPacks (packs);
        EXPECT_EQ (tileNames(), c.tiles) << "limit " << c.limit;
    }
    // The selected pack is the first node, the first "Alpha", not the second node of that name.
    EXPECT_EQ (column.getSelectedPack(), packs.getChild (0)) << "the first tile is selected";
}

//==============================================================================
// Asking for more of the selected pack

TEST_F (PackColumnTest, APackShowingLessThanItHoldsAsksForItsNextPageOrExploresIt)
{
    setRecords ({}, {});
    openLayout();

    // "Starter" (id 9) holds 5 presets of which 2 are here; "Loose" is known
    // by name only; "Long" holds more than fit without scrolling.
    layout->addPackToResults (juce::ValueTree ("pack", { { "name", "Starter" }, { "id", 9 }, { "preset_count", 5 } }));
    for (const auto* name : { "A", "B" })
        layout->addPresetToResults ("Starter", juce::ValueTree ("Preset", { { "name", name }, { "pack", "Starter" } }), false);
    layout->addPresetToResults ("Loose", juce::ValueTree ("Preset", { { "name", "L" }, { "pack", "Loose" } }), false);
    layout->addPackToResults (juce::ValueTree ("pack", { { "name", "Long" }, { "id", 12 }, { "preset_count", 90 } }));
    for (int i = 0; i < 40; ++i)
        layout->addPresetToResults ("Long", juce::ValueTree ("Preset", { { "name", "Row " + juce::String (i) }, { "pack", "Long" } }), false);
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        // Loose came in through addPresetToResults with no count, so it is given 4 here while it
        // holds one preset; the results lock is needed because the results tree is shared.
        packNode ("Loose").setProperty ("preset_count", 4, nullptr);
    }
    settle();

    struct Case
    {
        const char* what;
        const char* pack;
        int queryPack;
        const char* text;
        int pages;
        const char* expectedPage; // of the one presets/get_presets/ request; empty: none
        const char* expectedPackId;
        const char* expectedSearch;
    };
    // A query already on this pack with pages left asks for page 2 with pack_id 9. A search, or
    // another pack's query, explores the pack from page 1. Loose has no id, so it gets the
    // search's next page with no pack_id. Forty rows of Long fill more than the 540-pixel layout
    // shows, so Long asks for nothing.
    const Case cases[] = {
        { "this pack's query: its next page", "Starter", 9, "", 2, "2", "9", "" },
        { "this pack's query on its last page", "Starter", 9, "", 1, "", "", "" },
        { "a search found the pack: explore it", "Starter", -1, "pad", 1, "1", "9", "" },
        { "another pack's query: explore this one", "Starter", 7, "", 3, "1", "9", "" },
        { "a pack by name in a search: the search's next page", "Loose", -1, "pad", 2, "2", "", "pad" },
        { "more rows than fit: nothing until scrolled", "Long", 3, "", 5, "", "", "" },
    };

    for (const auto& c : cases)
    {
        auto pack = packNode (c.pack);
        ASSERT_TRUE (pack.isValid()) << c.pack;
        packColumn().setSelectedPack (pack);
        // Every query field is set again for each case, because an exploring case changes the
        // current query, as the end of the test shows.
        auto& query = adaptor()->currentQuery;
        query.packId = c.queryPack;
        query.searchText = c.text;
        query.searchKind = 2;
        query.pageNumber = 1;
        query.pageCount = c.pages;
        // Only the requests sent by this case's rebuild are counted.
        peer.clearRequests();

        columns().rebuildFromResults();
        ASSERT_TRUE (waitUntilIdle (*adaptor()));

        const auto sent = peer.getRequests ("presets/get_presets/");
        // An empty expected page means no request at all, and the field checks are skipped.
        if (juce::String (c.expectedPage).isEmpty())
        {
            EXPECT_TRUE (sent.empty()) << c.what;
            continue;
        }
        ASSERT_EQ (sent.size(), 1u) << c.what;
        EXPECT_EQ (sent[0].field ("page"), c.expectedPage) << c.what;
        EXPECT_EQ (sent[0].field ("pack_id"), c.expectedPackId) << c.what;
        EXPECT_EQ (sent[0].field ("search"), c.expectedSearch) << c.what;
    }

    // Having explored, the query is the pack's: the next rebuild asks for no
    // page before the pack's first page has told how many there are.
    packColumn().setSelectedPack (packNode ("Starter"));
    // Another pack's id makes the first rebuild explore Starter, which leaves the query's packId
    // at 9.
    adaptor()->currentQuery.packId = 7;
    columns().rebuildFromResults();
    ASSERT_TRUE (waitUntilIdle (*adaptor()));
    // No get_presets reply is set in this test, so the peer answers the explore request with an
    // empty object and no page count arrives; the second rebuild is then counted on its own.
    peer.clearRequests();
    columns().rebuildFromResults();
    ASSERT_TRUE (waitUntilIdle (*adaptor()));
    EXPECT_TRUE (peer.getRequests ("presets/get_presets/").empty());
    EXPECT_EQ (adaptor()->currentQuery.packId, 9);
}

//==============================================================================
// Installed packs and their pictures

TEST_F (PackColumnTest, APackIsInstalledByItsPresetFoldersItsSamplesFolderOrTheLibrarysLists)
{
    setRecords ({}, {});
    const juce::File samples = userAppFolder->getChildFile ("Samples");
    presettest::writeMinimalPreset (presetsFolder.get(), "PassThrough", "Mine", "P");
    presettest::writeMinimalPreset (commonPresetsFolder.get(), "PassThrough", "Shared", "P");
    presettest::writeMinimalPreset (presetsFolder.get(), "PassThrough", "PackB", "P");
    // Empty folders under Samples; their existence alone is what the Beats and Loops cases rely
    // on.
    samples.getChildFile ("Beats").createDirectory();
    samples.getChildFile ("Loops").createDirectory();
    {
        auto& lib = library();
        const juce::ScopedLock sl (lib.lock);
        // Packs that exist only in the library's lists, with no files behind them. The record's
        // pack is written "listed only" while the case asks for "Listed Only", so the match
        // ignores case.
        lib.getPresetTree ("PassThrough").appendChild (juce::ValueTree ("Preset", { { "name", "X" }, { "pack", "listed only" } }), nullptr);
        lib.samples.appendChild (juce::ValueTree ("Sample", { { "title", "Kick" }, { "pack", "Drum Kit" } }), nullptr);
    }
    openLayout();

    struct Case
    {
        const char* name;
        bool audio;
        bool installed;
    };
    // Names made of ".." parts are not installed, while a pack known only to the service never is,
    // whether or not it is an audio pack.
    const Case cases[] = {
        { "Mine", false, true },          // the user's preset folder
        { "Shared", false, true },        // the machine-wide preset folder
        { "Pack B", false, true },        // its folder is written "PackB"
        { "Listed Only", false, true },   // the library lists a preset of it
        { "Beats", false, true },         // a preset pack whose content is in the Samples folder
        { "Loops", true, true },          // an audio pack's Samples folder
        { "Drum Kit", true, true },       // the library lists a sample of it
        { "Drum Kit", false, true },
        { "Net Only", false, false },
        { "Net Only", true, false },
        { "../Mine", false, false },
        { "..", true, false },
        { "All", false, true },
    };

    for (const auto& c : cases)
    {
        // A "producer" property marks the pack as an audio pack, as the table's audio flag sets
        // it.
        juce::ValueTree pack ("pack", { { "name", c.name }, { "id", 70 } });
        if (c.audio)
            pack.setProperty ("producer", "Someone", nullptr);
        juce::ValueTree list ("packs");
        list.appendChild (pack, nullptr);

        // The column is cleared first, so tiles[0] is always this case's pack.
        packColumn().clear();
        packColumn().addPacks (list);
        ASSERT_EQ (packColumn().tiles.size(), 1u);
        EXPECT_EQ (packColumn().tiles[0]->isPackInstalled(), c.installed) << c.name << (c.audio ? " (audio)" : "");
    }
}

TEST_F (PackColumnTest, APackWhosePictureCantBeHadShowsThePictureInItsInstalledFolder)
{
    setRecords ({}, {});
    const auto base = peer.getBaseUrl();
    const juce::File samples = userAppFolder->getChildFile ("Samples");

    // Installed folders with a green picture: by name, by the library's
    // preset list (a record's own file) and by its samples list.
    writeBytes (presetsFolder->getChildFile ("PassThrough/Keys/cover.png"), pngBytes (juce::Colours::green));
    // The moved folder lies outside the preset folders, so only the library record's path leads to
    // it.
    const auto moved = userAppFolder->getChildFile ("Elsewhere/moved presets");
    presettest::writeMinimalPreset (moved.getParentDirectory(), "moved presets", {}, "M");
    writeBytes (moved.getChildFile ("front.png"), pngBytes (juce::Colours::green));
    const auto kit = userAppFolder->getChildFile ("My Audio/kit");
    // Four bytes are enough to make kick.wav a file, so the sample record's path leads to the kit
    // folder and its picture.
    writeBytes (kit.getChildFile ("kick.wav"), juce::MemoryBlock ("RIFF", 4));
    writeBytes (kit.getChildFile ("art.png"), pngBytes (juce::Colours::green));
    writeBytes (samples.getChildFile ("Loops/loops.png"), pngBytes (juce::Colours::green));
    {
        auto& lib = library();
        const juce::ScopedLock sl (lib.lock);
        lib.getPresetTree ("PassThrough").appendChild (juce::ValueTree ("Preset", { { "name", "M" }, { "pack", "Moved" },
                                                                                     { "path", moved.getChildFile ("M.fx").getFullPathName() } }),
                                                       nullptr);
        lib.samples.appendChild (juce::ValueTree ("Sample", { { "title", "Kick" }, { "pack", "Kit" },
                                                              { "path", kit.getChildFile ("kick.wav").getFullPathName() } }),
                                 nullptr);
    }

    // A whole PNG, an HTML page sent with success, a 404, and a PNG whose connection drops partway
    // through the body.
    peer.setReply ("media/orange.png", TestHttpPeer::Reply::bytes (pngBytes (juce::Colours::orange), "image/png"));
    peer.setReply ("media/page.png", TestHttpPeer::Reply::html ("<html>moved</html>"));
    peer.setReply ("media/gone.png", TestHttpPeer::Reply::html ("not found", 404));
    peer.setReply ("media/cut.png", TestHttpPeer::Reply::bytes (pngBytes (juce::Colours::orange), "image/png")
                                        .withBehaviour (TestHttpPeer::Behaviour::dropMidBody));
    openLayout();

    struct Case
    {
        const char* name;
        const char* producer;
        const char* link;
        juce::Colour shown; // transparent: no picture
    };
    // The service's picture shows only when it arrives whole; every failed or missing link falls
    // back to the green picture in the installed folder, and Net Only, which has no folder, shows
    // nothing.
    const Case cases[] = {
        { "Keys", nullptr, "media/orange.png", juce::Colours::orange }, // the service's picture wins
        { "Keys", nullptr, "media/gone.png", juce::Colours::green },
        { "Keys", nullptr, "media/page.png", juce::Colours::green },
        { "Keys", nullptr, "media/cut.png", juce::Colours::green },
        { "Keys", nullptr, "", juce::Colours::green },
        { "Moved", nullptr, "media/gone.png", juce::Colours::green },
        { "Kit", "Someone", "media/gone.png", juce::Colours::green },
        { "Loops", "Someone", "", juce::Colours::green },
        { "Net Only", nullptr, "media/gone.png", juce::Colours::transparentBlack },
    };

    for (const auto& c : cases)
    {
        const juce::String what = juce::String (c.name) + " " + c.link;
        juce::ValueTree pack ("pack", { { "name", c.name }, { "id", 70 } });
        if (c.producer != nullptr)
            pack.setProperty ("producer", c.producer, nullptr);
        if (juce::String (c.link).isNotEmpty())
            pack.setProperty ("image_link", base + c.link, nullptr);
        juce::ValueTree list ("packs");
        list.appendChild (pack, nullptr);

        packColumn().clear();
        packColumn().addPacks (list);
        auto* tile = packColumn().tiles[0].get();
        auto& client = tile->getArtwork().getClient();
        // Pixel (5, 5) of the shown picture, or a default Colour, which is transparent black, when
        // the tile has none.
        const auto shown = [tile] { return tile->hasArtwork() ? tile->getArtwork().getSourceImage().getPixelAt (5, 5) : juce::Colour(); };
        ASSERT_TRUE (waitFor ([&]
        {
            tile->refreshUI();
            // The client must also be idle, with no thread running and no download, so a late
            // download cannot change the picture after the check has passed.
            return shown() == c.shown && ! tile->getArtwork().isLoading() && ! client.isThreadRunning() && ! client.isDownloading ({});
        })) << what << " shows " << shown().toString() << " source " << tile->getArtwork().getImageSource();
        EXPECT_EQ (tile->getArtwork().isVisible(), ! c.shown.isTransparent()) << what;
    }

    // What came instead of a picture is not kept, and a link that failed is
    // not fetched again by its tile.
    auto* tile = packColumn().tiles[0].get();
    // None of the three failed links may leave a file in the cache.
    for (const auto* link : { "media/page.png", "media/gone.png", "media/cut.png" })
        EXPECT_FALSE (tile->getArtwork().urlToLocalFile (juce::URL (base + link), false).exists()) << link;
    // Requests to gone.png so far; three more refreshes followed by an idle wait must add none.
    const auto asked = peer.getRequests ("media/gone.png").size();
    for (int i = 0; i < 3; ++i)
        tile->refreshUI();
    ASSERT_TRUE (waitUntilIdle (tile->getArtwork().getClient()));
    EXPECT_EQ (peer.getRequests ("media/gone.png").size(), asked);
}

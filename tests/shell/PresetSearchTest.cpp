#include "PresetServiceTestSupport.h"

#include "core/PresetSearcher.h"
#include "shared/JsonToJuceReader.h"
#include "shell/SearchBox.h"
#include "shell/SearchLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using orvane::test::TestHttpPeer;

namespace
{
struct Record
{
    const char* name;
    const char* pack;
    const char* tags;
    int id;
    const char* path = nullptr;
};

/** A search screen over a test product; the service is a test peer that
    answers every request with an empty object unless the test says otherwise. */
class SearchScreenTest : public shelltest::PresetServiceTest
{
protected:
    explicit SearchScreenTest (bool masterProduct) : PresetServiceTest (masterProduct, false) {}

    void TearDown() override
    {
        layout.reset();
        PresetServiceTest::TearDown();
    }

    void setRecords (const std::vector<Record>& records, std::function<void (juce::ValueTree&)> extra = {})
    {
        const juce::ScopedLock sl (product->getRecordsLock());
        product->presetsTree = juce::ValueTree ("presets");
        for (const auto& r : records)
        {
            juce::ValueTree record ("Preset");
            record.setProperty ("name", r.name, nullptr);
            record.setProperty ("pack", r.pack, nullptr);
            record.setProperty ("tags", r.tags, nullptr);
            if (r.id >= 0)
                record.setProperty ("id", r.id, nullptr);
            if (r.path != nullptr)
                record.setProperty ("path", r.path, nullptr);
            if (extra)
                extra (record);
            product->presetsTree.appendChild (record, nullptr);
        }
    }

    void openLayout()
    {
        layout = std::make_unique<SearchLayout> (product.get());
        layout->setSize (530, 540);
        waitForSearch();
        waitUntilIdle (*adaptor());
        waitForSearch();
    }

    void waitForSearch()
    {
        ASSERT_TRUE (waitFor ([this] { return ! layout->isSearching(); }));
    }

    void type (const juce::String& text)
    {
        layout->getSearchBox().setText (text, juce::sendNotificationSync);
        waitForSearch();
    }

    juce::StringArray names (const juce::String& pack)
    {
        juce::StringArray result;
        for (const auto& item : layout->copyPackItems (pack))
            result.add (item["name"].toString());
        return result;
    }

    juce::StringArray packNames()
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        juce::StringArray result;
        for (const auto& pack : layout->getResults().getChildWithName ("packs"))
            result.add (pack["name"].toString());
        return result;
    }

    /** Every pack in order with its items in order, each as name/pack:
        "All: A/Keys, B/Low | Keys: A/Keys | Low: B/Low". */
    juce::String describeResults()
    {
        juce::StringArray packs;
        for (const auto& pack : packNames())
        {
            juce::StringArray items;
            for (const auto& item : layout->copyPackItems (pack))
                items.add (item["name"].toString() + "/" + item["pack"].toString());
            packs.add (pack + ": " + items.joinIntoString (", "));
        }
        return packs.joinIntoString (" | ");
    }

    /** Waits until the pack column shows the packs of the results, in their order. */
    ::testing::AssertionResult tilesFollowThePacks()
    {
        auto& column = layout->getColumns().getPackColumn();
        if (waitFor ([&] { return shelltest::tileNames (column) == packNames(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "tiles " << shelltest::tileNames (column).joinIntoString (", ")
                                             << "; packs " << packNames().joinIntoString (", ");
    }

    static juce::ValueTree replyTree (const juce::String& json)
    {
        juce::ValueTree tree ("response");
        JsonToJuceReader().parse (json, tree);
        return tree;
    }

    std::unique_ptr<SearchLayout> layout;
};

/** Over a product whose preset records the test sets. */
class PresetSearchTest : public SearchScreenTest
{
protected:
    // Not the master instance: its records are only what the test puts there.
    PresetSearchTest() : SearchScreenTest (false) {}
};
} // namespace

TEST_F (PresetSearchTest, LocalSearchMatchesNamePackTagsAndProducerIgnoringCase)
{
    setRecords ({ { "Warm Pad", "Keys", "soft", -1 },
                  { "Bright Lead", "Leads", "pad layer", -1 },
                  { "Bass One", "", "", -1 },
                  { "Plain", "Padded Pack", "", -1 },
                  { "Other", "Leads", "", -1 } },
                [] (juce::ValueTree& r)
                {
                    if (r["name"] == "Other")
                        r.setProperty ("producer", "Pad Master", nullptr);
                });
    openLayout();

    EXPECT_EQ (names ("All"), juce::StringArray ({ "Bass One", "Bright Lead", "Other", "Plain", "Warm Pad" }))
        << "an empty text lists every preset, in the order of the preset names";
    EXPECT_EQ (names ("User"), juce::StringArray ({ "Bass One" })) << "a preset without a pack goes to User";
    EXPECT_EQ (packNames(), juce::StringArray ({ "All", "User", "Leads", "Padded Pack", "Keys" }));

    struct Case
    {
        const char* text;
        juce::StringArray expected;
    };
    const Case cases[] = {
        { "pad", { "Bright Lead", "Other", "Plain", "Warm Pad" } },
        { "PAD", { "Bright Lead", "Other", "Plain", "Warm Pad" } },
        { "bass", { "Bass One" } },
        { "leads", { "Bright Lead", "Other" } },
        { "nothing like it", {} },
    };
    for (const auto& c : cases)
    {
        type (c.text);
        EXPECT_EQ (names ("All"), c.expected) << c.text;
    }

    type ("pad");
    EXPECT_EQ (names ("Keys"), juce::StringArray ({ "Warm Pad" }));
    EXPECT_EQ (names ("Bass"), juce::StringArray()) << "no pack for what was not found";
}

TEST_F (PresetSearchTest, ClearingTheFieldSearchesAgainOnlyWhenThereWasAText)
{
    setRecords ({ { "Warm Pad", "Keys", "", -1 }, { "Bass One", "Low", "", -1 } });
    openLayout();
    peer.clearRequests();

    type ("bass");
    EXPECT_EQ (names ("All"), juce::StringArray ({ "Bass One" }));
    ASSERT_TRUE (peer.waitForRequests ("presets/get_presets/", 1, 30000));
    EXPECT_EQ (peer.getRequests ("presets/get_presets/").front().field ("search"), "bass");

    type ("");
    EXPECT_TRUE (layout->getSearchBox().showsPlaceholder());
    EXPECT_EQ (names ("All"), juce::StringArray ({ "Bass One", "Warm Pad" }));
    EXPECT_TRUE (adaptor()->currentQuery.searchText.isEmpty());

    // Cleared again while the text is already empty: no new search, the results stay.
    waitUntilIdle (*adaptor());
    peer.clearRequests();
    layout->getSearchBox().setText ("search", juce::sendNotificationSync);
    EXPECT_EQ (names ("All"), juce::StringArray ({ "Bass One", "Warm Pad" }));
    waitUntilIdle (*adaptor());
    EXPECT_TRUE (peer.getRequests().empty());
}

TEST_F (PresetSearchTest, TogglesSwitchTheSearchesAndBothOffLeaveNoResults)
{
    setRecords ({ { "Warm Pad", "Keys", "", -1 } });
    openLayout();
    EXPECT_EQ (layout->getLocalToggle().getTooltip(), "Search local");
    EXPECT_EQ (layout->getOnlineToggle().getTooltip(), "Search online");

    layout->getOnlineToggle().triggerClick();
    ASSERT_TRUE (waitFor ([this] { return ! adaptor()->currentQuery.searchOnline; }));
    waitForSearch();
    EXPECT_EQ (names ("All"), juce::StringArray ({ "Warm Pad" }));

    layout->getLocalToggle().triggerClick();
    ASSERT_TRUE (waitFor ([this] { return ! adaptor()->currentQuery.searchLocal; }));
    waitUntilIdle (*adaptor());
    peer.clearRequests();

    type ("warm");
    EXPECT_EQ (packNames(), juce::StringArray());
    waitUntilIdle (*adaptor());
    EXPECT_TRUE (peer.getRequests().empty()) << "nothing is asked of the service";
}

TEST_F (PresetSearchTest, LocalAndOnlineResultsOfTheSameItemMakeOneEntry)
{
    setRecords ({ { "Warm Pad", "Keys", "local", 7 }, { "Deep Bass", "Keys", "local", -1 }, { "Loose", "Keys", "", -1 },
                  { "Loose Two", "Keys", "", -1 } });
    peer.setDefaultReply (TestHttpPeer::Reply::json ("{}"));
    openLayout();
    // Two presets without an id are two entries.
    EXPECT_EQ (names ("Keys"), juce::StringArray ({ "Deep Bass", "Loose", "Loose Two", "Warm Pad" }));

    layout->parseSearchReply (replyTree (R"({"presets":[{"id":7,"name":"Renamed","pack":"Keys","tags":"online"},
                                                        {"id":9,"name":"deep bass","pack":"Keys","tags":"online","owned":1},
                                                        {"id":10,"name":"New One","pack":"Keys"}]})"));

    EXPECT_EQ (names ("Keys"), juce::StringArray ({ "deep bass", "Loose", "Loose Two", "Renamed", "New One" }));
    EXPECT_EQ (names ("All"), names ("Keys"));
    const auto items = layout->copyPackItems ("Keys");
    EXPECT_EQ (items.getChild (0)["tags"].toString(), "online") << "the online item overwrites the local one";
    EXPECT_EQ ((int) items.getChild (0)["id"], 9);
}

TEST_F (PresetSearchTest, RepliesFillClipsPacksAndPurchaseMarks)
{
    setRecords ({});
    openLayout();

    layout->parseSearchReply (replyTree (R"({"packs":[{"pack_name":"Dusty","id":3},{"name":"Shiny","id":4}]})"));
    EXPECT_EQ (packNames(), juce::StringArray ({ "Dusty", "Shiny" }));

    layout->parseSearchReply (replyTree (R"({"clips":[{"id":1,"title":"Loop","pack":"Dusty"},{"id":2,"title":"Hit"},{"id":1,"title":"Loop","pack":"Dusty"}]})"));
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        EXPECT_EQ (layout->getResults()["searchtype"].toString(), "clips");
    }
    EXPECT_EQ (layout->copyPackItems ("All").getNumChildren(), 2) << "a clip already listed is not listed twice";
    EXPECT_EQ (layout->copyPackItems ("User").getNumChildren(), 1);

    layout->parseSearchReply (replyTree (R"({"presets":[{"id":5,"name":"Buy Me","pack":"Shiny"}]})"));

    struct Case
    {
        const char* reply;
        bool owned;
    };
    const Case cases[] = { { R"({"preset_id":0})", false }, { R"({})", false }, { R"({"preset_id":5,"balance":3})", true } };
    for (const auto& c : cases)
    {
        adaptor()->addResponse (API_Adaptor::getServiceUrl ("presets/purchase/"), c.reply);
        adaptor()->sendSynchronousChangeMessage();
        ASSERT_TRUE (waitFor ([this] { return ! hasReplyFor (*adaptor(), "presets/purchase/"); })) << c.reply;
        EXPECT_EQ ((bool) layout->copyPackItems ("Shiny").getChild (0)["owned"], c.owned) << c.reply;
        EXPECT_EQ ((bool) layout->copyPackItems ("All").getChild (2)["owned"], c.owned) << c.reply;
    }
}

TEST_F (PresetSearchTest, OnlineResultsArriveFromTheServiceWithTheirPurchaseMarks)
{
    setRecords ({ { "Local Pad", "Keys", "", -1 } });
    peer.setReply ("presets/get_presets/", TestHttpPeer::Reply::json (
        R"({"presets":[{"id":21,"name":"Online Pad","pack":"Net Pack","owned":1},{"id":22,"name":"Not Mine","pack":"Net Pack"}],
            "pagination":{"page":1,"pages":1}})"));
    peer.setReply ("presets/search_packs/", TestHttpPeer::Reply::json (R"({"packs":[{"pack_name":"Net Pack","id":8}]})"));
    openLayout();

    ASSERT_TRUE (waitFor ([this] { return names ("All").size() == 3 && ! layout->isSearching(); }));
    EXPECT_EQ (names ("All"), juce::StringArray ({ "Local Pad", "Online Pad", "Not Mine" }));
    const auto net = layout->copyPackItems ("Net Pack");
    EXPECT_TRUE ((bool) net.getChild (0)["owned"]);
    EXPECT_FALSE ((bool) net.getChild (1)["owned"]);

    const auto request = peer.getRequests ("presets/get_presets/").front();
    EXPECT_EQ (request.field ("product_name"), "PassThrough") << "the product filter";
    EXPECT_EQ (request.field ("page"), "1");
    EXPECT_EQ (peer.getRequests ("presets/get_presets/").size(), 1u) << "a single page asks for no other";
}

TEST_F (PresetSearchTest, TheFirstThreePagesComeUnaskedAndRepliesForAnotherProductAreLeftAlone)
{
    setRecords ({});
    openLayout();
    waitUntilIdle (*adaptor());
    peer.clearRequests();

    const auto page = [this] (int number, int pages, const juce::String& productName = "PassThrough")
    {
        const auto url = API_Adaptor::getServiceUrl ("presets/get_presets/")
                             .withParameter ("product_name", productName)
                             .withParameter ("page", juce::String (number));
        adaptor()->addResponse (url, R"({"presets":[{"id":)" + juce::String (100 + number) + R"(,"name":"P)"
                                         + juce::String (number) + R"(","pack":"Net"}],"pagination":{"page":)"
                                         + juce::String (number) + R"(,"pages":)" + juce::String (pages) + "}}");
        adaptor()->sendSynchronousChangeMessage();
    };

    page (1, 5);
    const auto requested = [this] (size_t count)
    {
        // The message loop runs meanwhile: paging is decided there.
        return waitFor ([this, count] { return peer.getRequests ("presets/get_presets/").size() >= count; });
    };
    ASSERT_TRUE (requested (1));
    page (2, 5);
    ASSERT_TRUE (requested (2));
    page (3, 5);
    ASSERT_TRUE (waitFor ([this] { return adaptor()->currentQuery.pageNumber == 3; }));
    waitUntilIdle (*adaptor());
    waitForSearch();

    juce::StringArray pages;
    for (const auto& request : peer.getRequests ("presets/get_presets/"))
        pages.add (request.field ("page"));
    EXPECT_EQ (pages, juce::StringArray ({ "2", "3" })) << "pages 4 and 5 wait until the list is scrolled to its end";
    EXPECT_EQ (names ("Net"), juce::StringArray ({ "P1", "P2", "P3" }));

    page (4, 5, "Other Product");
    waitForSearch();
    EXPECT_EQ (names ("Net"), juce::StringArray ({ "P1", "P2", "P3" }));
    EXPECT_TRUE (hasReplyFor (*adaptor(), "presets/get_presets/")) << "another product's reply stays for its browser";
}

TEST_F (PresetSearchTest, AFailingOrSlowServiceLeavesTheLocalResults)
{
    setRecords ({ { "Local Pad", "Keys", "", -1 } });
    peer.setReply ("presets/get_presets/", TestHttpPeer::Reply::html ("<html>busy</html>", 500));
    peer.setReply ("presets/search_packs/", TestHttpPeer::Reply::json ("{}").withBehaviour (TestHttpPeer::Behaviour::delayBeforeHeaders));
    openLayout();

    EXPECT_EQ (names ("All"), juce::StringArray ({ "Local Pad" }));
    ASSERT_TRUE (peer.waitForHeldReplies (1, 30000));

    // Closing while a reply is held: nothing waits for it.
    layout.reset();
    peer.release();
}

TEST_F (PresetSearchTest, ClosingInTheMiddleOfALargeSearchStopsItAtOnce)
{
    {
        const juce::ScopedLock sl (product->getRecordsLock());
        product->presetsTree = juce::ValueTree ("presets");
        for (int i = 0; i < 20000; ++i)
            product->presetsTree.appendChild (juce::ValueTree ("Preset", { { "name", "Preset " + juce::String (i) },
                                                                           { "pack", "Pack " + juce::String (i % 50) } }),
                                              nullptr);
    }

    for (int round = 0; round < 5; ++round)
    {
        layout = std::make_unique<SearchLayout> (product.get());
        layout->getSearchBox().setText ("preset 1", juce::sendNotificationSync);
        layout.reset();
    }
    SUCCEED();
}

TEST_F (PresetSearchTest, MergingResultsGivesWhatAWalkThroughEachListGives)
{
    setRecords ({});
    openLayout();

    // The straightforward merge: walk the list for the id, then for the name.
    const auto referenceMerge = [] (juce::ValueTree list, const juce::ValueTree& item, bool replace)
    {
        juce::ValueTree found;
        if (item.hasProperty ("id"))
            for (const auto& child : list)
                if (child.hasProperty ("id") && child["id"].toString() == item["id"].toString())
                {
                    found = child;
                    break;
                }
        if (! found.isValid())
            for (const auto& child : list)
                if (child["name"].toString().equalsIgnoreCase (item["name"].toString()))
                {
                    found = child;
                    break;
                }

        if (! found.isValid())
            list.appendChild (item.createCopy(), nullptr);
        else if (replace)
        {
            for (int i = 0; i < item.getNumProperties(); ++i)
                found.setProperty (item.getPropertyName (i), item[item.getPropertyName (i)], nullptr);
            found.removeAllChildren (nullptr);
            for (const auto& child : item)
                found.appendChild (child.createCopy(), nullptr);
        }
    };

    juce::Random random (26);
    const char* names[] = { "Pad", "pad", "Lead", "Bass", "BASS", "Keys", "Pluck" };
    juce::ValueTree reference ("presets");
    for (int i = 0; i < 400; ++i)
    {
        juce::ValueTree item ("Preset");
        item.setProperty ("name", names[random.nextInt (7)], nullptr);
        if (random.nextBool())
            item.setProperty ("id", random.nextInt (12), nullptr);
        item.setProperty ("step", i, nullptr);
        if (random.nextInt (4) == 0)
            item.appendChild (juce::ValueTree ("asset", { { "preview_link", "p" + juce::String (i) } }), nullptr);
        const bool replace = random.nextBool();

        layout->addPresetToResults ("Mixed", item, replace);
        referenceMerge (reference, item, replace);
    }

    const auto merged = layout->copyPackItems ("Mixed");
    EXPECT_TRUE (merged.isEquivalentTo (reference)) << merged.toXmlString() << "\n----\n" << reference.toXmlString();
    EXPECT_TRUE (layout->copyPackItems ("All").isEquivalentTo (reference));
}

//==============================================================================
// One order every time

TEST_F (PresetSearchTest, LocalFindsFollowThePresetNamesWhateverOrderTheRecordsCameIn)
{
    // A name in two packs (the paths decide, against the packs' order),
    // names that differ only in case (the exact name decides), a preset
    // without a pack.
    const std::vector<Record> records = { { "Warm Pad", "Keys", "", -1, "/presets/Keys/Warm Pad.fx" },
                                          { "bass", "Low", "", -1, "/presets/Low/bass.fx" },
                                          { "Bass", "Keys", "", -1, "/presets/Keys/Bass.fx" },
                                          { "Lead", "Core", "", -1, "/presets/b/Lead.fx" },
                                          { "Lead", "Zeta", "", -1, "/presets/a/Lead.fx" },
                                          { "arp", "Zeta", "", -1 },
                                          { "Organ", "", "", -1 } };
    const juce::String expected = "All: arp/Zeta, Bass/Keys, Lead/Zeta, Organ/, Warm Pad/Keys"
                                  " | Zeta: arp/Zeta, Lead/Zeta | Keys: Bass/Keys, Warm Pad/Keys | Low: bass/Low"
                                  " | Core: Lead/Core | User: Organ/";

    auto order = records;
    std::mt19937 shuffler (6);
    for (int round = 0; round < 5; ++round)
    {
        if (round == 1)
            std::reverse (order.begin(), order.end());
        else if (round > 1)
            std::shuffle (order.begin(), order.end(), shuffler);

        layout.reset();
        setRecords (order);
        openLayout();
        EXPECT_EQ (describeResults(), expected) << "round " << round;
        EXPECT_TRUE (tilesFollowThePacks()) << "round " << round;
    }

    // Searched again, and for part of it: the same order.
    type ("o");
    EXPECT_EQ (describeResults(), "All: bass/Low, Lead/Core, Organ/ | Low: bass/Low | Core: Lead/Core | User: Organ/");
    type ("bass");
    EXPECT_EQ (describeResults(), "All: Bass/Keys | Keys: Bass/Keys | Low: bass/Low");
    type ("");
    EXPECT_EQ (describeResults(), expected);
}

TEST_F (PresetSearchTest, APresetFoundByALaterPassOrListedByTheServiceFirstTakesItsPlace)
{
    const std::vector<Record> first = { { "Warm Pad", "Keys", "", -1 }, { "Bass", "Low", "", -1 } };
    const std::vector<Record> all = { first[0], first[1], { "Aaa", "Net", "", 5 }, { "Middle", "New Pack", "", -1 } };
    const auto reply =
        replyTree (R"({"presets":[{"id":50,"name":"Zed Online","pack":"Net"},{"id":5,"name":"Aaa","pack":"Net"}]})");
    const juce::String expected = "All: Aaa/Net, Bass/Low, Middle/New Pack, Warm Pad/Keys, Zed Online/Net"
                                  " | Net: Aaa/Net, Zed Online/Net | Low: Bass/Low | New Pack: Middle/New Pack"
                                  " | Keys: Warm Pad/Keys";

    // Every record there for the first pass, the service's reply after it:
    // the local finds first, what only the service knows after them.
    setRecords (all);
    openLayout();
    layout->parseSearchReply (reply);
    EXPECT_EQ (describeResults(), expected);

    // The reply first, then a pass that finds the other two records (as the
    // pass after a folder rescan does).
    layout.reset();
    setRecords (first);
    openLayout();
    layout->parseSearchReply (reply);
    setRecords (all);
    product->sendSynchronousChangeMessage();
    waitForSearch();
    EXPECT_EQ (describeResults(), expected);
    EXPECT_TRUE (tilesFollowThePacks());
}

namespace
{
/** A master product over preset files the subclass writes, opened and
    searched as a host's editor opens its browser. */
class OnDiskSearchTest : public SearchScreenTest
{
protected:
    OnDiskSearchTest() : SearchScreenTest (true) {}

    /** Opens the search and lets the folder rescan it starts, and the pass
        that follows it, finish. */
    void openAndRescan()
    {
        layout = std::make_unique<SearchLayout> (product.get());
        layout->setSize (530, 540);
        ASSERT_TRUE (waitForRescan());
        waitForSearch();
        waitUntilIdle (*adaptor());
        waitForSearch();
    }

    /** Waits until the searcher has ended a folder rescan (and the change
        message it sent has been handled). */
    bool waitForRescan()
    {
        auto* searcher = product->getPresetSearcher();
        if (! waitFor ([&]
                       { return searcher->getMode() == PresetSearcher::rescanDone && ! searcher->isThreadRunning(); }))
            return false;
        orvane::test::runMessageLoopUntil ([] { return false; }, 30);
        return true;
    }

    void addCatalogueRecord (std::initializer_list<std::pair<const char*, juce::var>> values)
    {
        auto& library = *getSharedData()->getLibraryManager();
        const juce::ScopedLock sl (library.lock);
        library.getPresetTree ("PassThrough").appendChild (presettest::tree (values, "Preset"), nullptr);
    }

    /** Waits until the results read `expected` (a pass may still be on its
        way after the rescan); else the last reading. */
    ::testing::AssertionResult resultsRead (const juce::String& expected)
    {
        if (waitFor ([&] { return describeResults() == expected; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << describeResults();
    }
};

/** Preset files of a master product in both preset roots: a name in two
    packs, a user's and a machine-wide copy whose names differ only in case,
    a machine-wide name the name list holds formatted ("deepBass" as "Deep
    Bass"), written in an order unlike the sorted one. */
class PresetOrderOnDiskTest : public OnDiskSearchTest
{
protected:
    void writePresetFiles() override
    {
        for (auto [pack, name] : { std::pair { "Zeta", "Wobble" },
                                   { "Keys", "Warm Pad" },
                                   { "Low", "Sub" },
                                   { "Low", "Bass" },
                                   { "Keys", "Bass" },
                                   { "Core", "Lead" },
                                   { "Low", "Deep Bassline" } })
            presettest::writeMinimalPreset (presetsFolder.get(), "PassThrough", pack, name);
        for (auto [pack, name] :
             { std::pair { "Core", "Organ" }, { "Core", "lead" }, { "Zeta", "Arp" }, { "Core", "deepBass" } })
            presettest::writeMinimalPreset (commonPresetsFolder.get(), "PassThrough", pack, name);
    }
};
} // namespace

TEST_F (PresetOrderOnDiskTest, PresetFilesKeepOneOrderAcrossOpeningsRescansAndTheCatalogue)
{
    // The record job has run (it would otherwise hold off the first rescan).
    ASSERT_TRUE (waitFor ([this] { return product->getPresetSearcher()->isFinished(); }));

    // The catalogue knows two of the files and a preset of the store that is
    // not on disk, which every opening lists, the first one included.
    const auto user = presetsFolder.get().getChildFile ("PassThrough");
    const auto common = commonPresetsFolder.get().getChildFile ("PassThrough");
    addCatalogueRecord ({ { "name", "Warm Pad" },
                          { "pack", "Keys" },
                          { "path", user.getChildFile ("Keys/Warm Pad.fx").getFullPathName() } });
    addCatalogueRecord ({ { "name", "Aardvark" }, { "pack", "Store Pack" }, { "id", 77 } });
    addCatalogueRecord ({ { "name", "Organ" },
                          { "pack", "Core" },
                          { "path", common.getChildFile ("Core/Organ.fx").getFullPathName() } });

    // One file per name: of the two "Bass" the first pack's, of "Lead" and
    // "lead" one "Lead"; "deepBass" under its formatted name, the one the
    // name list has.
    const juce::String expected =
        "All: Aardvark/Store Pack, Arp/Zeta, Bass/Keys, Deep Bass/Core, Deep Bassline/Low, Lead/Core, Organ/Core, Sub/Low,"
        " Warm Pad/Keys, Wobble/Zeta"
        " | Store Pack: Aardvark/Store Pack | Zeta: Arp/Zeta, Wobble/Zeta | Keys: Bass/Keys, Warm Pad/Keys"
        " | Core: Deep Bass/Core, Lead/Core, Organ/Core | Low: Deep Bassline/Low, Sub/Low";

    for (int round = 0; round < 4; ++round)
    {
        if (round == 2)
        {
            // The catalogue read back in another order.
            auto& library = *getSharedData()->getLibraryManager();
            const juce::ScopedLock sl (library.lock);
            auto records = library.getPresetTree ("PassThrough");
            for (int i = 1; i < records.getNumChildren(); ++i)
                records.moveChild (i, 0, nullptr);
        }
        else if (round == 3)
        {
            // A record made later (a preset loaded or downloaded) goes last in the catalogue.
            addCatalogueRecord ({ { "name", "Sub" },
                                  { "pack", "Low" },
                                  { "path", user.getChildFile ("Low/Sub.fx").getFullPathName() } });
        }

        layout.reset();
        openAndRescan();
        EXPECT_TRUE (resultsRead (expected)) << "round " << round;
        EXPECT_TRUE (tilesFollowThePacks()) << "round " << round;
    }

    // The order of the processor's own name list, which the preset box shows.
    EXPECT_EQ (product->getPresetNames(), juce::StringArray ({ "Arp", "Bass", "Deep Bass", "Deep Bassline", "Lead",
                                                               "Organ", "Sub", "Warm Pad", "Wobble" }));
}

namespace
{
/** Packs on disk as a start finds them: a user's file the folder rescan has
    not yet given its formatted name, and a machine-wide one that keeps its
    file name for good. */
class FirstOpeningTest : public OnDiskSearchTest
{
protected:
    void writePresetFiles() override
    {
        presettest::writeMinimalPreset (presetsFolder.get(), "PassThrough", "Keys", "Warm Pad");
        presettest::writeMinimalPreset (presetsFolder.get(), "PassThrough", "Low", "dark_pad");
        presettest::writeMinimalPreset (commonPresetsFolder.get(), "PassThrough", "Core", "factory neutral");
    }
};
} // namespace

TEST_F (FirstOpeningTest, TheFirstOpeningListsWhatTheFoldersAndTheCatalogueHoldWhileItsRescanRuns)
{
    ASSERT_TRUE (waitFor ([this] { return product->getPresetSearcher()->isFinished(); }));

    // The catalogue: a preset of the store that is not on disk, and the
    // machine-wide file under its formatted name.
    addCatalogueRecord ({ { "name", "Aardvark" }, { "pack", "Store Pack" }, { "id", 77 } });
    addCatalogueRecord (
        { { "name", "Factory Neutral" },
          { "pack", "Core" },
          { "path",
            commonPresetsFolder.get().getChildFile ("PassThrough/Core/factory neutral.fx").getFullPathName() } });

    // As at every start, the product asks for its default preset, which is
    // neither on disk nor in the store.
    peer.setReply ("presets/download_preset/", TestHttpPeer::Reply::json ("{}", 404));
    product->loadPreset (product->defaultPresetName, false);
    ASSERT_TRUE (waitUntilIdle (product->apiAdaptor));

    const juce::String expected = "All: Aardvark/Store Pack, Dark Pad/Low, Factory Neutral/Core, Warm Pad/Keys"
                                  " | Store Pack: Aardvark/Store Pack | Low: Dark Pad/Low | Core: Factory Neutral/Core"
                                  " | Keys: Warm Pad/Keys";

    // The browser opens and its first pass runs while the folder rescan the
    // opening started is held (it can't end without the state lock).
    {
        const juce::ScopedLock rescanHeld (product->stateLock);
        layout = std::make_unique<SearchLayout> (product.get());
        layout->setSize (530, 540);
        waitForSearch();
        waitUntilIdle (*adaptor());
        waitForSearch();
        ASSERT_NE (product->getPresetSearcher()->getMode(), PresetSearcher::rescanDone);
        EXPECT_EQ (describeResults(), expected) << "the first pass";
    }

    // The rescan ends and the pass after it changes nothing.
    ASSERT_TRUE (waitForRescan());
    waitForSearch();
    EXPECT_EQ (describeResults(), expected) << "after the rescan";
    EXPECT_TRUE (tilesFollowThePacks());

    // The next openings list the same, and the preset box uses the same names.
    for (int round = 0; round < 2; ++round)
    {
        layout.reset();
        openAndRescan();
        EXPECT_EQ (describeResults(), expected) << "opening " << round + 2;
    }
    EXPECT_EQ (product->getPresetNames(), juce::StringArray ({ "Dark Pad", "Factory Neutral", "Warm Pad" }));
}

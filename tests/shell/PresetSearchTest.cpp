#include "PresetServiceTestSupport.h"

#include "shared/JsonToJuceReader.h"
#include "shell/SearchBox.h"
#include "shell/SearchLayout.h"

#include <gtest/gtest.h>

using orvane::test::TestHttpPeer;

namespace
{
struct Record
{
    const char* name;
    const char* pack;
    const char* tags;
    int id;
};

/** A search screen over a product whose preset records the test sets; the
    service is a test peer that answers every request with an empty object
    unless the test says otherwise. */
class PresetSearchTest : public shelltest::PresetServiceTest
{
protected:
    // Not the master instance: its records are only what the test puts there.
    PresetSearchTest() : PresetServiceTest (false, false) {}

    void TearDown() override
    {
        layout.reset();
        PresetServiceTest::TearDown();
    }

    void setRecords (std::initializer_list<Record> records, std::function<void (juce::ValueTree&)> extra = {})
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

    static juce::ValueTree replyTree (const juce::String& json)
    {
        juce::ValueTree tree ("response");
        JsonToJuceReader().parse (json, tree);
        return tree;
    }

    std::unique_ptr<SearchLayout> layout;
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

    EXPECT_EQ (names ("All"), juce::StringArray ({ "Warm Pad", "Bright Lead", "Bass One", "Plain", "Other" }))
        << "an empty text lists every preset, in the order of the records";
    EXPECT_EQ (names ("User"), juce::StringArray ({ "Bass One" })) << "a preset without a pack goes to User";
    EXPECT_EQ (packNames(), juce::StringArray ({ "All", "Keys", "Leads", "User", "Padded Pack" }));

    struct Case
    {
        const char* text;
        juce::StringArray expected;
    };
    const Case cases[] = {
        { "pad", { "Warm Pad", "Bright Lead", "Plain", "Other" } },
        { "PAD", { "Warm Pad", "Bright Lead", "Plain", "Other" } },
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
    EXPECT_EQ (names ("All"), juce::StringArray ({ "Warm Pad", "Bass One" }));
    EXPECT_TRUE (adaptor()->currentQuery.searchText.isEmpty());

    // Cleared again while the text is already empty: no new search, the results stay.
    waitUntilIdle (*adaptor());
    peer.clearRequests();
    layout->getSearchBox().setText ("search", juce::sendNotificationSync);
    EXPECT_EQ (names ("All"), juce::StringArray ({ "Warm Pad", "Bass One" }));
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
    EXPECT_EQ (names ("Keys"), juce::StringArray ({ "Warm Pad", "Deep Bass", "Loose", "Loose Two" }));

    layout->parseSearchReply (replyTree (R"({"presets":[{"id":7,"name":"Renamed","pack":"Keys","tags":"online"},
                                                        {"id":9,"name":"deep bass","pack":"Keys","tags":"online","owned":1},
                                                        {"id":10,"name":"New One","pack":"Keys"}]})"));

    EXPECT_EQ (names ("Keys"), juce::StringArray ({ "Renamed", "deep bass", "Loose", "Loose Two", "New One" }));
    EXPECT_EQ (names ("All"), names ("Keys"));
    const auto items = layout->copyPackItems ("Keys");
    EXPECT_EQ (items.getChild (1)["tags"].toString(), "online") << "the online item overwrites the local one";
    EXPECT_EQ ((int) items.getChild (1)["id"], 9);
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

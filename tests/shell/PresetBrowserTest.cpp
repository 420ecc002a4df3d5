/*
 * Tests the preset browser panel by driving real windows, with a test HTTP peer standing in for
 * the preset service and answering each request with a scripted reply. The fixture writes three
 * local presets in two packs and builds the product. Each test opens the browser, either through
 * the editor's browse button or by building a Screen directly, then polls with the helpers below
 * until the rows or tiles match. It then clicks, double-clicks and types, and checks the product's
 * loaded preset, the requests the peer recorded and the files left on disk. Every Screen is closed
 * in TearDown before the base fixture is torn down. A standalone test checks which artwork files
 * count as complete pictures.
 */
#include "PresetServiceTestSupport.h"
#include "ShellTestSupport.h"

#include "core/PresetSearcher.h"
#include "shell/AP_Editor.h"
#include "shell/AP_Layout.h"
#include "shell/HeaderPanels.h"
#include "shell/PresetBrowserLayout.h"
#include "shell/Screen.h"
#include "shell/SearchBox.h"
#include "shell/SearchCols.h"
#include "shell/SearchLayout.h"
#include "support/TestPictures.h"
#include "support/ui/UiTestSupport.h"
#include "ui/ControlTestSupport.h"
#include "ui/SettingsWindow.h"

#include <gtest/gtest.h>

using controltest::Mouse;
using orvane::test::TestHttpPeer;
using namespace shelltest;

namespace
{
/** The browser of the only open Screen, or null. */
PresetBrowserLayout* openBrowser() { return theOpenPanel<PresetBrowserLayout>(); }

/** What a host hears from `p` (prepared at 48 kHz, blocks of 256): the RMS
    of channel 0 once any load fade has ended, for a 750 Hz sine at 0.5 (a
    whole number of cycles per block, so every block continues the last). */
float heardLevel (InternalPlugin& p)
{
    // Two channels of 256 samples match the block size the callers pass to prepareToPlay. The
    // buffer is reused, so after the last render it holds the processed output that is measured.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // The sine is rewritten before every block because processBlock replaces the buffer in place.
    // Four cycles per 256 samples at 48 kHz is 4 × 48000 / 256 = 750 Hz, so each block starts at
    // phase 0 and joins the previous one without a jump.
    const auto render = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 4.0f * (float) i / 256.0f));
        p.processBlock (buffer, midi);
    };

    // Renders until the load fade level is no longer below -0.001. The loop is capped at 2000
    // blocks (about 10.7 s at 48 kHz), so a fade that never ends cannot hang the test.
    for (int block = 0; block < 2000 && p.getLoadFadeLevel() < -0.001f; ++block)
        render();
    // Fifty further blocks are 12800 samples, about 0.27 s at 48 kHz.
    for (int block = 0; block < 50; ++block) // past the filters' and smoothers' settling
        render();
    // Only channel 0 is measured. An unprocessed 0.5 sine has an RMS of 0.5 / √2 ≈ 0.354, which is
    // why the first test expects more than 0.3 at full gain.
    return buffer.getRMSLevel (0, 0, 256);
}

/** Fixture presets of the test product on disk, a test peer for the service
    and the product as a host makes it (master, so it scans its folders). */
class PresetBrowserTest : public PresetServiceTest
{
protected:
    PresetBrowserTest() : PresetServiceTest (true, true) {}

    // Writes minimal "PassThrough" presets: "Warm Pad" and "Soft Keys" in pack "Keys", and "Bass
    // One" in "Low". The tests' expected local rows are these names in alphabetical order.
    void writePresetFiles() override
    {
        for (auto [pack, name] : { std::pair { "Keys", "Warm Pad" }, { "Keys", "Soft Keys" }, { "Low", "Bass One" } })
            presettest::writeMinimalPreset (presetsFolder.get(), "PassThrough", pack, name);
    }

    // Screens made with new in the tests are closed here, before the base teardown runs, so no
    // browser is still open on the product while the base state goes away.
    void TearDown() override
    {
        closeAllScreens();
        PresetServiceTest::TearDown();
    }

    // Collects each row item's "name" property in the column's display order. The tests compare
    // that order against exact arrays.
    static juce::StringArray shownRows (PresetBrowserLayout& browser)
    {
        auto& column = browser.getSearchLayout().getColumns().getPresetColumn();
        juce::StringArray names;
        for (int i = 0; i < column.getNumRows(); ++i)
            names.add (column.getRow (i)->item["name"].toString());
        return names;
    }

    // Polls through waitFor until a browser is open, its search has ended and its rows equal
    // expected exactly. browser is a reference so the caller gets the pointer from the last poll.
    // On time-out the failure lists the shown rows and every item of the "All" pack, which tells a
    // wrong filter apart from results that never arrived.
    static ::testing::AssertionResult waitForRows (PresetBrowserLayout*& browser, const juce::StringArray& expected)
    {
        if (waitFor ([&]
            {
                // Looked up again on each poll, because the browser may open only some time after
                // the click that asks for it.
                browser = openBrowser();
                // isSearching is checked so that rows from an unfinished pass are not taken as the
                // final list.
                return browser != nullptr && ! browser->getSearchLayout().isSearching() && shownRows (*browser) == expected;
            }))
            return ::testing::AssertionSuccess();

        juce::StringArray all;
        // browser stays null if no screen ever opened, so the result list is only read when there
        // is one.
        if (browser != nullptr)
            for (const auto& item : browser->getSearchLayout().copyPackItems ("All"))
                all.add (item["name"].toString());
        return ::testing::AssertionFailure() << "rows: " << (browser != nullptr ? shownRows (*browser).joinIntoString (", ") : "no browser")
                                             << "; results: " << all.joinIntoString (", ");
    }

    // Clicks the box to open its text editor and waits up to 5000 ms for it to appear. Each
    // character then goes as a key press to the screen's peer, followed by return. A failing
    // ASSERT here only returns from this helper; the test's next waitForRows then fails.
    static void typeInto (Screen& screen, Mouse& mouse, SearchBox& box, const juce::String& text)
    {
        mouse.click (mouse.centreOf (box));
        orvane::test::runMessageLoopUntil ([&] { return box.getCurrentTextEditor() != nullptr; }, 5000);
        auto* peerWindow = screen.getPeer();
        ASSERT_NE (peerWindow, nullptr);
        ASSERT_NE (box.getCurrentTextEditor(), nullptr);
        // Focus is given to the editor because key presses handed to the peer reach the focused
        // component.
        box.getCurrentTextEditor()->grabKeyboardFocus();
        for (auto c : text)
            peerWindow->handleKeyPress (juce::KeyPress ((int) c, {}, c));
        peerWindow->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    }
};
} // namespace

TEST_F (PresetBrowserTest, TheBrowseButtonOpensTheBrowserAndADoubleClickedPresetLoadsAndClosesIt)
{
    // "Bass One" turns the product's gain down to a quarter (-12 dB).
    const juce::String quarterGain = "<asset/><PassThrough><Gain value=\"0.25\"/></PassThrough>";
    // Rewrites "Bass One" with a gain of 0.25, which is 20·log10(0.25) ≈ -12.04 dB.
    // writeMinimalPreset returns the file it wrote, so its text can be replaced.
    presettest::writeMinimalPreset (presetsFolder.get(), "PassThrough", "Low", "Bass One")
        .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"Bass One\" pack=\"Low\" product_name=\"PassThrough\">"
                          + quarterGain + "</Preset>\n");
    // Gain starts at 1 so that the drop after the load is the preset's whole factor.
    product->gainParam.setRealValue (1.0f);
    product->prepareToPlay (48000.0, 256);
    // The reference level is taken before the editor exists; the ratio against it is checked after
    // the load.
    const float levelBefore = heardLevel (*product);
    ASSERT_GT (levelBefore, 0.3f) << "the sine is heard at full level before the load";

    // The service's reply adds one online preset, which the browser is expected to list after the
    // local ones.
    peer.setReply ("presets/get_presets/", TestHttpPeer::Reply::json (
        R"({"presets":[{"id":31,"name":"Online Bass","pack":"Net Bass","owned":1,"tags":"sub, deep"}],"pagination":{"page":1,"pages":1}})"));

    // The editor is owned here and handed back to the product through editorBeingDeleted before
    // the unique_ptr destroys it.
    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (product->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    orvane::test::TestWindow window (*editor);
    ASSERT_TRUE (window.waitUntilShowing());
    Mouse mouse (*editor);

    mouse.click (mouse.centreOf (editor->getLayout().getBrowseButton()));
    PresetBrowserLayout* browser = nullptr;
    // The expected rows are the local presets sorted by name, followed by the service's preset.
    ASSERT_TRUE (waitForRows (browser, { "Bass One", "Soft Keys", "Warm Pad", "Online Bass" }))
        << "the empty search lists the local presets and the service's";
    EXPECT_EQ (browser->getWidth(), 550);
    EXPECT_EQ (browser->getHeight(), 600);
    // The browser's Screen is the only one open, so it is the first entry.
    auto* screen = openScreens()[0];
    orvane::test::saveSnapshot (*screen, "browser_all_presets");

    Mouse screenMouse (*screen);
    // Typing "bass" filters the local rows. The same text must also reach the service as the
    // "search" field of the latest get_presets request.
    typeInto (*screen, screenMouse, browser->getSearchLayout().getSearchBox(), "bass");
    ASSERT_TRUE (waitForRows (browser, { "Bass One", "Online Bass" }));
    EXPECT_EQ (peer.getRequests ("presets/get_presets/").back().field ("search"), "bass");
    orvane::test::saveSnapshot (*screen, "browser_search_bass");

    // The clear mark at the right end of the field empties the search; typed again after.
    auto& searchBox = browser->getSearchLayout().getSearchBox();
    // Clicks 6 pixels in from the box's right edge, where the clear mark is, at the box's centre
    // height. The box bounds are converted to screen coordinates first.
    screenMouse.click (screenMouse.centreOf (searchBox).withX (screen->getLocalArea (&searchBox, searchBox.getLocalBounds()).getRight() - 6));
    ASSERT_TRUE (waitForRows (browser, { "Bass One", "Soft Keys", "Warm Pad", "Online Bass" }));
    // Once cleared, the box shows its placeholder rather than plain empty text.
    EXPECT_TRUE (searchBox.showsPlaceholder());
    typeInto (*screen, screenMouse, searchBox, "bass");
    ASSERT_TRUE (waitForRows (browser, { "Bass One", "Online Bass" }));

    // Row 0 of the filtered list is "Bass One".
    auto* row = browser->getSearchLayout().getColumns().getPresetColumn().getRow (0);
    const auto at = screenMouse.centreOf (*row);
    // A click, then a press flagged as a double click, then a release make the double click that
    // loads the preset.
    screenMouse.click (at);
    screenMouse.press (at, {}, true);
    screenMouse.release (at);

    ASSERT_TRUE (waitFor ([] { return openScreens().isEmpty(); })) << "loading closes the browser";
    // settle waits until the product's load has finished, so its state can be read.
    ASSERT_TRUE (presettest::settle (*product));
    EXPECT_EQ (product->getCurrentPresetName(), "Bass One");

    // The preset is heard: the output drops by the preset's 12 dB, exactly as
    // it sounds when the same preset is loaded directly.
    const float levelAfter = heardLevel (*product);
    // The ratio is compared in decibels. With levelBefore ≈ 0.354 and a gain of 0.25, levelAfter ≈
    // 0.088, so the ratio is ≈ -12.04 dB, allowed within 0.1 dB.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (levelAfter / levelBefore), juce::Decibels::gainToDecibels (0.25f), 0.1f);

    // A second product loads the file directly. Its level is the reference that the browser's load
    // must match within 0.001.
    auto direct = presettest::makeGainProduct (false);
    direct->gainParam.setRealValue (1.0f);
    direct->prepareToPlay (48000.0, 256);
    direct->loadPreset ("Bass One", true);
    ASSERT_TRUE (presettest::settle (*direct));
    ASSERT_EQ (direct->getCurrentPresetName(), "Bass One");
    EXPECT_NEAR (levelAfter, heardLevel (*direct), 1.0e-3f);

    // The product hears of the deletion while the editor still exists; only then does the
    // unique_ptr destroy it.
    product->editorBeingDeleted (editor.get());
    editor.reset();
}

TEST_F (PresetBrowserTest, TheLoadButtonOfThePropertiesLoadsTheClickedPreset)
{
    // The Screen is not kept. It is found again through openScreens and closed either by a load or
    // by TearDown.
    new Screen (new SettingsWindow ("PassThrough Presets", HeaderPanels::makePresetBrowser (product.get()), 1.0f));
    PresetBrowserLayout* browser = nullptr;
    ASSERT_TRUE (waitForRows (browser, { "Bass One", "Soft Keys", "Warm Pad" }));
    auto* screen = openScreens()[0];
    Mouse mouse (*screen);
    auto& box = browser->getPropertiesBox();
    // Nothing is selected yet, so the properties box is hidden.
    EXPECT_FALSE (box.isVisible());

    // A click on a pack tile shows the pack: no "Load".
    auto* keys = tileNamed (*browser, "Keys");
    ASSERT_NE (keys, nullptr);
    mouse.click (mouse.centreOf (*keys));
    // Selecting the pack narrows the rows to that pack's presets.
    ASSERT_TRUE (waitForRows (browser, { "Soft Keys", "Warm Pad" }));
    EXPECT_TRUE (box.isVisible());
    EXPECT_FALSE (box.getLoadButton().isVisible());
    EXPECT_EQ (box.getDescription(), "Keys");

    // Row 1 of the narrowed list is "Warm Pad". Selecting a preset shows Load, and the description
    // puts five spaces before the pack.
    mouse.click (mouse.centreOf (*browser->getSearchLayout().getColumns().getPresetColumn().getRow (1)));
    EXPECT_TRUE (box.getLoadButton().isVisible());
    EXPECT_EQ (box.getDescription(), "Warm Pad     Pack: Keys");
    // With the properties box showing, the search layout keeps a 10-pixel margin: 10 + 530 + 10 =
    // 550 across, and its height of 540 ends at y = 550.
    EXPECT_EQ (browser->getSearchLayout().getBounds(), juce::Rectangle<int> (10, 10, 530, 540));
    orvane::test::saveSnapshot (*screen, "browser_properties");

    // Load loads the selected row's preset and closes the browser.
    mouse.click (mouse.centreOf (box.getLoadButton()));
    ASSERT_TRUE (waitFor ([] { return openScreens().isEmpty(); }));
    ASSERT_TRUE (presettest::settle (*product));
    EXPECT_EQ (product->getCurrentPresetName(), "Warm Pad");
}

TEST_F (PresetBrowserTest, ARowWhosePresetIsGoneLoadsNothingAndLeavesTheBrowserOpen)
{
    new Screen (new SettingsWindow ("PassThrough Presets", HeaderPanels::makePresetBrowser (product.get()), 1.0f));
    PresetBrowserLayout* browser = nullptr;
    ASSERT_TRUE (waitForRows (browser, { "Bass One", "Soft Keys", "Warm Pad" }));
    Mouse mouse (*openScreens()[0]);
    auto& column = browser->getSearchLayout().getColumns().getPresetColumn();
    // The same double click as the first test, made at the centre of the given row.
    const auto doubleClick = [&] (int row)
    {
        const auto at = mouse.centreOf (*column.getRow (row));
        mouse.click (at);
        mouse.press (at, {}, true);
        mouse.release (at);
    };

    // "Soft Keys" was listed, then its file went: neither a double-click
    // nor "Load" closes the browser as if something had been loaded.
    ASSERT_TRUE (presetsFolder.get().getChildFile ("PassThrough/Keys/Soft Keys.fx").deleteFile());
    // Row 1 is "Soft Keys", the preset whose file was just deleted.
    doubleClick (1);
    ASSERT_TRUE (browser->isVisible());
    // The double click selected the row, so Load acts on the same missing preset.
    mouse.click (mouse.centreOf (browser->getPropertiesBox().getLoadButton()));
    ASSERT_TRUE (browser->isVisible());
    // Waiting until the client is idle makes sure no download request is still queued before the
    // test checks that none was sent.
    ASSERT_TRUE (waitUntilIdle (product->apiAdaptor));
    EXPECT_TRUE (peer.getRequests ("presets/download_preset/").empty()) << "the service has no such preset to send";
    // No preset was ever loaded, so the name is still empty.
    EXPECT_EQ (product->getCurrentPresetName(), "");

    // A row whose file is there still loads and closes it.
    doubleClick (2);
    ASSERT_TRUE (waitFor ([] { return openScreens().isEmpty(); }));
    ASSERT_TRUE (presettest::settle (*product));
    EXPECT_EQ (product->getCurrentPresetName(), "Warm Pad");
}

TEST_F (PresetBrowserTest, ClosingTheBrowserWhileTheServiceHoldsItsReplyNeitherWaitsNorCrashes)
{
    // The peer holds its reply before sending headers, so the get_presets request stays unanswered
    // while the browser is open.
    peer.setReply ("presets/get_presets/", TestHttpPeer::Reply::json ("{}").withBehaviour (TestHttpPeer::Behaviour::delayBeforeHeaders));
    new Screen (new SettingsWindow ("PassThrough Presets", HeaderPanels::makePresetBrowser (product.get()), 1.0f));
    PresetBrowserLayout* browser = nullptr;
    ASSERT_TRUE (waitForRows (browser, { "Bass One", "Soft Keys", "Warm Pad" }))
        << "local results do not wait for the service";
    // Waits up to 30000 ms until the peer is holding one reply, so the close below happens while
    // that request is in flight.
    ASSERT_TRUE (peer.waitForHeldReplies (1, 30000));

    // The peer is released only after this call, so a close that waited for the reply would never
    // return.
    closeAllScreens();
    EXPECT_TRUE (openScreens().isEmpty());
    // Releasing the held reply lets the connection end before the fixture tears the peer down.
    peer.release();
}

namespace
{
// Solid-colour PNG bytes from the shared helper, always with the size argument 64.
juce::MemoryBlock pngBytes (juce::Colour colour)
{
    return shelltest::pngBytes (colour, 64);
}
} // namespace

// Checks that isCompleteImageFile judges a file by its bytes. PNG, JPEG and GIF count only when
// they are not cut short, and a PNG named .jpg still counts. HTML or three bytes under a picture
// name do not count, while a .txt file counts as whole. Empty and missing files do not.
TEST (PackArtworkFiles, AFileCountsAsWholeOnlyWhenItsPictureIsComplete)
{
    // createTempFile gives a fresh path, which is then made into a directory.
    const auto folder = juce::File::createTempFile ("artwork");
    folder.createDirectory();
    const auto png = pngBytes (juce::Colours::red);
    const auto picture = orvane::test::pictures::twoColours (16, 16, juce::Colours::red, juce::Colours::blue);
    const auto jpeg = orvane::test::pictures::jpegOf (picture), gif = orvane::test::pictures::gifOf (picture);

    struct Case { const char* name; juce::MemoryBlock bytes; bool whole; };
    // The cut cases drop the last 5 bytes of the PNG, the last 2 of the JPEG and half of the GIF.
    const Case cases[] = {
        { "whole.png", png, true },
        { "cut.png", juce::MemoryBlock (png.getData(), png.getSize() - 5), false },
        { "png-under-another-name.jpg", png, true },
        { "whole.jpg", jpeg, true },
        { "cut.jpeg", juce::MemoryBlock (jpeg.getData(), jpeg.getSize() - 2), false },
        { "whole.gif", gif, true },
        { "cut.gif", juce::MemoryBlock (gif.getData(), gif.getSize() / 2), false },
        { "page.png", juce::MemoryBlock ("<html>not a picture</html>", 26), false },
        { "notes.txt", juce::MemoryBlock ("plain text", 10), true },
        { "tiny.png", juce::MemoryBlock ("abc", 3), false },
        { "empty.png", juce::MemoryBlock(), false },
    };
    // writeBytes returns the file it wrote, which is checked at once; each failure names its case.
    for (const auto& c : cases)
        EXPECT_EQ (isCompleteImageFile (writeBytes (folder.getChildFile (c.name), c.bytes)), c.whole) << c.name;
    EXPECT_FALSE (isCompleteImageFile (folder.getChildFile ("missing.png")));
    folder.deleteRecursively();
}

TEST_F (PresetBrowserTest, PackTilesShowTheServicesArtworkAndRefuseWhatIsNoPicture)
{
    const auto base = peer.getBaseUrl();
    // "Long\tName " is 10 characters, so the repeated name has 20000 characters with tabs.
    // Together with a 4000-character link, it only has to leave the other tiles able to appear.
    const juce::String hugeName = juce::String::repeatedString ("Long\tName ", 2000);
    // Four packs: one whose link serves a real PNG, one whose link serves HTML, one whose %2e%2e
    // segments decode to ".." twice, and the oversized one, whose link is given as artwork_link
    // rather than image_link.
    peer.setReply ("presets/get_presets/", TestHttpPeer::Reply::json (
        R"({"packs":[{"id":9,"name":"Net Bass","preset_count":12,"image_link":")" + base + R"(media/netbass.png"},)"
        R"({"id":10,"name":"Web Page","image_link":")" + base + R"(media/page.png"},)"
        R"({"id":11,"name":"Climber","image_link":")" + base + R"(media/%2e%2e/%2e%2e/escaped.png"},)"
        R"({"id":12,"name":")" + hugeName + R"(","artwork_link":")" + base + R"(media/)" + juce::String::repeatedString ("a", 4000) + R"(.png"}],)"
        R"("pagination":{"page":1,"pages":1}})"));
    // Only the netbass and page links get replies; the climbing and long links have none set.
    peer.setReply ("media/netbass.png", TestHttpPeer::Reply::bytes (pngBytes (juce::Colours::orange), "image/png"));
    peer.setReply ("media/page.png", TestHttpPeer::Reply::html ("<html><body>Moved</body></html>"));

    new Screen (new SettingsWindow ("PassThrough Presets", HeaderPanels::makePresetBrowser (product.get()), 1.0f));
    PresetBrowserLayout* browser = nullptr;
    ASSERT_TRUE (waitFor ([&]
    {
        browser = openBrowser();
        return browser != nullptr && tileNamed (*browser, "Net Bass") != nullptr && tileNamed (*browser, "Web Page") != nullptr
               && tileNamed (*browser, "Climber") != nullptr;
    }));
    auto* netBass = tileNamed (*browser, "Net Bass");
    // Waits until the image is decoded and the artwork component is visible.
    ASSERT_TRUE (waitFor ([&] { return netBass->getArtwork().getSourceImage().isValid() && netBass->getArtwork().isVisible(); }))
        << "the artwork arrives from the service";
    // Only the red channel of pixel (10, 10) is compared with orange.
    EXPECT_EQ (netBass->getArtwork().getSourceImage().getPixelAt (10, 10).getRed(), juce::Colours::orange.getRed());

    auto* page = tileNamed (*browser, "Web Page");
    auto& client = page->getArtwork().getClient();
    // Waits until the tile has stopped loading and the client has no thread or download running,
    // so the refusal checked below is final.
    ASSERT_TRUE (waitFor ([&] { return ! page->getArtwork().isLoading() && ! client.isThreadRunning() && ! client.isDownloading ({}); }));
    // refreshUI makes the tile read its state again after the download ended.
    page->refreshUI();
    EXPECT_FALSE (page->hasArtwork());
    EXPECT_FALSE (page->getArtwork().isVisible());
    // urlToLocalFile maps the link to its place in the cache; the HTML must not be stored there.
    EXPECT_FALSE (client.urlToLocalFile (juce::URL (base + "media/page.png"), false).exists()) << "a web page is not kept as artwork";

    auto* climber = tileNamed (*browser, "Climber");
    EXPECT_FALSE (climber->getArtwork().isLoading());
    EXPECT_FALSE (climber->hasArtwork());
    // Every recorded request path is checked, so the climbing link must never have been fetched at
    // all.
    for (const auto& r : peer.getRequests())
        EXPECT_FALSE (r.path.contains ("escaped")) << "a link that climbs out of the cache is never fetched";
    // The decoded ".." segments would land in the app folder or its parent, so both places are
    // checked.
    EXPECT_FALSE (userAppFolder->getChildFile ("escaped.png").exists());
    EXPECT_FALSE (userAppFolder->getParentDirectory().getChildFile ("escaped.png").exists());

    auto* screen = openScreens()[0];
    ASSERT_TRUE (waitFor ([&] { return ! browser->getSearchLayout().isSearching(); }));
    orvane::test::saveSnapshot (*screen, "browser_pack_tiles");

    // No temporary or cut-off file stays in the cache.
    juce::Array<juce::File> left;
    // Searches the user's app folder recursively for *.tmp; any file left means a download kept a
    // partial file.
    userAppFolder->findChildFiles (left, juce::File::findFiles, true, "*.tmp");
    EXPECT_TRUE (left.isEmpty()) << left.getFirst().getFullPathName();
}

TEST_F (PresetBrowserTest, ThePackTilesButtonsExploreBuyAndDownloadThroughTheService)
{
    // Signs in and installs the user data on the adaptor, so the purchase below is sent for that
    // user, expected as id 5.
    signIn();
    API_Adaptor::setUserData (userData);
    // Scripted replies: the pack list, pack 9's details with presets A and B, a single-preset
    // lookup, a download that stalls after its headers, and a purchase that returns a balance of
    // 41.
    peer.setReply ("presets/get_presets/", TestHttpPeer::Reply::json (
        R"({"packs":[{"id":9,"name":"Starter","plugin":"PassThrough","preset_count":2}],"pagination":{"page":1,"pages":1}})"));
    peer.setReply ("presets/get_pack/", TestHttpPeer::Reply::json (R"({"id":9,"name":"Starter","plugin":"PassThrough","presets":["A","B"]})"));
    peer.setReply ("presets/get_preset/", TestHttpPeer::Reply::json (R"({"preset":{"id":7,"name":"A","pack":"Starter","pack_id":9}})"));
    const juce::String xml ("<Preset name=\"A\" pack=\"Starter\"><PassThrough/></Preset>");
    peer.setReply ("presets/download_preset/", TestHttpPeer::Reply::bytes (juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8()))
                                                   .withBehaviour (TestHttpPeer::Behaviour::stallAfterHeaders));
    peer.setReply ("presets/purchase_pack/", TestHttpPeer::Reply::json (R"({"balance":41})"));

    // Pack 9 is registered with the library manager by id and name before the browser opens.
    auto* library = getSharedData()->getLibraryManager();
    juce::ValueTree known ("response");
    known.setProperty ("id", 9, nullptr);
    known.setProperty ("name", "Starter", nullptr);
    library->updatePack ("PassThrough", known);

    new Screen (new SettingsWindow ("PassThrough Presets", HeaderPanels::makePresetBrowser (product.get()), 1.0f));
    PresetBrowserLayout* browser = nullptr;
    ASSERT_TRUE (waitFor ([&] { browser = openBrowser(); return browser != nullptr && tileNamed (*browser, "Starter") != nullptr; }));
    auto* screen = openScreens()[0];
    Mouse mouse (*screen);
    auto* tile = tileNamed (*browser, "Starter");
    auto& adaptor = *library->adaptor;

    mouse.click (mouse.centreOf (*tile));
    auto& column = browser->getSearchLayout().getColumns().getPackColumn();
    // Waits until the tile is selected, the column's animation has stopped and both buttons show,
    // so the heights read below are final.
    ASSERT_TRUE (waitFor ([&] { return tile->selected && ! column.isAnimating() && tile->getExploreButton().isShowing() && tile->getDownloadButton().isShowing(); }));
    // The selected tile is min(200, width) high and the others min(200, width / 2). For a width of
    // 260 that gives 200 and 130.
    EXPECT_EQ (tile->getHeight(), juce::jmin (200, tile->getWidth())) << "the selected tile grows square";
    for (auto& other : column.tiles)
    {
        if (other.get() != tile)
        {
            EXPECT_EQ (other->getHeight(), juce::jmin (200, other->getWidth() / 2)) << other->pack["name"].toString();
        }
    }
    ASSERT_TRUE (waitUntilIdle (adaptor));
    // The list scrolled to the tile, as the user would.
    auto* packView = tile->findParentComponentOfClass<juce::Viewport>();
    ASSERT_NE (packView, nullptr);
    packView->setViewPosition (0, tile->getY());
    ASSERT_TRUE (packView->getViewArea().contains (tile->getBoundsInParent()));

    // Explore asks for the pack's presets.
    const auto before = peer.getRequests ("presets/get_presets/").size();
    mouse.click (mouse.centreOf (tile->getExploreButton()));
    // On failure, prints every request's path and pack_id, and the button and tile bounds.
    ASSERT_TRUE (waitFor ([&] { return peer.getRequests ("presets/get_presets/").size() > before; }, 5000))
        << [&] { juce::String all; for (const auto& r : peer.getRequests()) all << r.path << " " << r.field ("pack_id") << "; "; return all; }()
        << tile->getExploreButton().getScreenBounds().toString() << " tile " << tile->getScreenBounds().toString();
    EXPECT_EQ (peer.getRequests ("presets/get_presets/").back().field ("pack_id"), "9");
    ASSERT_TRUE (waitUntilIdle (adaptor));

    // Unlocking buys the pack for the signed-in user: the pack and its presets
    // are owned and the balance is the service's.
    EXPECT_FALSE (tile->getBuyButton().isVisible());
    tile->getBuyButton().triggerClick();
    ASSERT_TRUE (waitFor ([&]
    {
        // The tile's pack tree is read under the search results lock, so the read does not race
        // the purchase result being written into it.
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        return (bool) tile->pack["owned"];
    }, 5000)) << [&] { juce::String all; for (const auto& r : peer.getRequests()) all << r.path << " " << r.field ("pack_id") << "; "; return all; }()
              << (tileNamed (*browser, "Starter") == tile) << notices().joinIntoString ("|");
    // Exactly one purchase is sent, for pack 9 and user 5, and the balance becomes the 41 from the
    // reply.
    const auto bought = peer.getRequests ("presets/purchase_pack/");
    ASSERT_EQ (bought.size(), 1u);
    EXPECT_EQ (bought[0].field ("pack_id"), "9");
    EXPECT_EQ (bought[0].field ("user_id"), "5");
    EXPECT_EQ ((int) userData["balance"], 41);

    // Download: the tile shows the download running; closing the browser in
    // the middle of it neither waits nor breaks the files.
    packView->setViewPosition (0, tile->getY());
    ASSERT_TRUE (packView->getViewArea().contains (tile->getBoundsInParent()));
    mouse.click (mouse.centreOf (tile->getDownloadButton()));
    // Waits up to 10000 ms until the stalled download reply is held. The failure message dumps the
    // requests, the bounds and pack 9's tree.
    ASSERT_TRUE (peer.waitForHeldReplies (1, 10000))
        << [&] { juce::String all; for (const auto& r : peer.getRequests()) all << r.path << " " << r.field ("pack_id") << "; "; return all; }()
        << tile->getDownloadButton().isShowing() << tile->getDownloadButton().getScreenBounds().toString() << " " << tile->getScreenBounds().toString() << library->getPackById ("PassThrough", 9).toXmlString();
    // While downloading, the download button is toggled on and Explore is hidden.
    ASSERT_TRUE (waitFor ([&] { return tile->isDownloading() && tile->getDownloadButton().getToggleState() && ! tile->getExploreButton().isVisible(); }));
    orvane::test::saveSnapshot (*screen, "browser_pack_downloading");

    // Closing happens mid-download; releasing the peer afterwards lets the stalled transfer finish
    // without the browser.
    closeAllScreens();
    EXPECT_TRUE (openScreens().isEmpty());
    peer.release();
    // The library finishes pack 9's download even though the browser has been closed.
    ASSERT_TRUE (waitFor ([&] { return ! library->isDownloadingPack (9); }));
    ASSERT_TRUE (waitUntilIdle (adaptor));

    // Both presets named in get_pack's reply end up as files in the pack's folder.
    EXPECT_TRUE (presetsFolder->getChildFile ("PassThrough/Starter/A.fx").existsAsFile());
    EXPECT_TRUE (presetsFolder->getChildFile ("PassThrough/Starter/B.fx").existsAsFile());
    juce::Array<juce::File> left;
    userAppFolder->findChildFiles (left, juce::File::findFiles, true, "*.tmp");
    EXPECT_TRUE (left.isEmpty()) << left.getFirst().getFullPathName();
}

TEST_F (PresetBrowserTest, ClosingTheBrowserCutsOffAPurchaseTheServiceHasNotAnswered)
{
    signIn();
    // The balance starts at 50, so an answer of 41 that still got through would show.
    userData.setProperty ("balance", 50, nullptr);
    API_Adaptor::setUserData (userData);
    peer.setReply ("presets/get_presets/", TestHttpPeer::Reply::json (
        R"({"packs":[{"id":9,"name":"Starter","plugin":"PassThrough","preset_count":2}],"pagination":{"page":1,"pages":1}})"));
    // The service holds its answer until the test lets it go.
    peer.setReply ("presets/purchase_pack/", TestHttpPeer::Reply::json (R"({"balance":41})")
                                                 .withBehaviour (TestHttpPeer::Behaviour::delayBeforeHeaders));

    auto& adaptor = *getSharedData()->getLibraryManager()->adaptor;
    // Counts the holders of the shared data before the browser opens. After closing, the count
    // must be back to this value, so the pending purchase holds no reference.
    const auto holdersWithoutBrowser = getSharedData().use_count();

    new Screen (new SettingsWindow ("PassThrough Presets", HeaderPanels::makePresetBrowser (product.get()), 1.0f));
    PresetBrowserLayout* browser = nullptr;
    ASSERT_TRUE (waitFor ([&] { browser = openBrowser(); return browser != nullptr && tileNamed (*browser, "Starter") != nullptr; }));
    auto* tile = tileNamed (*browser, "Starter");
    // A ValueTree copy shares its data with the tile's pack, so it still shows what happens to
    // that pack after the tile is gone.
    const auto pack = tile->pack;

    tile->getBuyButton().triggerClick();
    // A zero time-out makes each waitForHeldReplies call a single check, and waitFor repeats it.
    ASSERT_TRUE (waitFor ([&] { return peer.waitForHeldReplies (1, 0); }));
    ASSERT_EQ (peer.getRequests ("presets/purchase_pack/").size(), 1u);

    // The purchase is cut off rather than waited for (its time-out is 20 s),
    // and nothing of it outlives the browser.
    const auto closing = juce::Time::getMillisecondCounter();
    closeAllScreens();
    EXPECT_LT (juce::Time::getMillisecondCounter() - closing, 15000u);
    EXPECT_TRUE (openScreens().isEmpty());
    EXPECT_EQ (getSharedData().use_count(), holdersWithoutBrowser) << "the purchase still holds the shared data";

    // Once the service answers, no result reaches the packs or the account.
    peer.release();
    ASSERT_TRUE (waitUntilIdle (adaptor));
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        EXPECT_FALSE ((bool) pack["owned"]);
    }
    // The account keeps its balance of 50 rather than the 41 the late answer carries.
    EXPECT_EQ ((int) userData["balance"], 50);
    EXPECT_FALSE (notices().contains ("Purchase Complete!"));
}

TEST_F (PresetBrowserTest, TheBusyMarkStopsOnceTheSearchAndTheServiceAreDone)
{
    peer.setReply ("presets/get_presets/", TestHttpPeer::Reply::json (
        R"({"presets":[{"id":31,"name":"Online Bass","pack":"Net Bass","owned":1}],"pagination":{"page":1,"pages":1}})"));
    new Screen (new SettingsWindow ("PassThrough Presets", HeaderPanels::makePresetBrowser (product.get()), 1.0f));
    PresetBrowserLayout* browser = nullptr;
    ASSERT_TRUE (waitForRows (browser, { "Bass One", "Soft Keys", "Warm Pad", "Online Bass" }));
    auto& layout = browser->getSearchLayout();

    // What is left to do besides the browser's own passes: the client's
    // requests, and the product's preset searcher, whose folder rescan (the
    // browser asked for it) and record job (once, a while after the product
    // was made) each end with a change message that searches again. Once
    // they have ended and every message they posted has been handled, the
    // passes those started end too.
    auto& client = *adaptor();
    // The product's preset searcher, which scans the preset folders and can post change messages
    // that start new searches.
    auto& searcher = *product->getPresetSearcher();
    // True only when the searcher is finished with its thread stopped, the client has no queued
    // requests, no running thread and no download, and the layout is neither searching nor running
    // its timer.
    const auto nothingLeft = [&]
    {
        return searcher.isFinished() && ! searcher.isThreadRunning() && client.getNumQueuedRequests() == 0
               && ! client.isThreadRunning() && ! client.isDownloading ({}) && ! layout.isSearching()
               && ! layout.isTimerRunning();
    };

    // With nothing left to do the mark stops turning and is not drawn.
    ASSERT_TRUE (waitFor ([&] { return nothingLeft() && orvane::test::runPostedMessages() && nothingLeft(); }));
    auto* screen = openScreens()[0];
    // saveSnapshot returns the image it saved, which is then read pixel by pixel.
    const auto snapshot = orvane::test::saveSnapshot (*screen, "browser_search_done");
    const auto box = layout.getSearchBox().getBounds();
    // The mark is looked for 20 pixels right of the search box at its centre height, converted to
    // screen coordinates.
    const auto centre = screen->getLocalPoint (&layout, juce::Point<int> (box.getRight() + 20, box.getCentreY()));
    // The snapshot may have more pixels than the screen has points (2.0 for a double-scale
    // snapshot), so every coordinate is scaled before a pixel is read.
    const auto scale = (float) snapshot.getWidth() / (float) screen->getWidth();
    // The background is sampled 12 pixels right of the centre, outside the 8-pixel square searched
    // below.
    const auto background = snapshot.getPixelAt (juce::roundToInt ((float) (centre.x + 12) * scale), juce::roundToInt ((float) centre.y * scale));
    // Counts the pixels of the 17 × 17 square around the centre that differ from the background.
    int marked = 0;
    for (int y = centre.y - 8; y <= centre.y + 8; ++y)
        for (int x = centre.x - 8; x <= centre.x + 8; ++x)
            if (snapshot.getPixelAt (juce::roundToInt ((float) x * scale), juce::roundToInt ((float) y * scale)) != background)
                ++marked;
    EXPECT_EQ (marked, 0) << "the busy mark is still drawn";

    // Nothing is repainted on its behalf any more, not even when the client
    // announces a step of its work that brings nothing new: no listener that
    // hears of it (the content library hands it on) starts a pass for it. A
    // pass started meanwhile would wait for the results lock held here, so
    // it is still seen at the end, however soon it would have finished.
    {
        // While this lock is held, any pass started by the message blocks on it, so the layout
        // still reports searching when checked inside the scope.
        const juce::ScopedLock heldResults (SearchLayout::getResultsLock());
        client.sendChangeMessage();
        // Three rounds, so that messages handed on by the listeners are also handled.
        for (int round = 0; round < 3; ++round)
            ASSERT_TRUE (orvane::test::runPostedMessages());
        EXPECT_FALSE (layout.isSearching());
        EXPECT_FALSE (layout.isTimerRunning());
    }
}

TEST_F (PresetBrowserTest, InstalledPacksShowThePictureInTheirFolder)
{
    const auto keys = presetsFolder->getChildFile ("PassThrough/Keys");
    ASSERT_TRUE (keys.isDirectory());
    // The green cover is in the Keys folder. The red picture sits in the product folder, outside
    // any pack.
    writeBytes (keys.getChildFile ("cover.png"), pngBytes (juce::Colours::green));
    writeBytes (presetsFolder->getChildFile ("PassThrough/escape.png"), pngBytes (juce::Colours::red));
    // Two service packs are named "../Keys" and "..", which would resolve outside a pack folder if
    // used as paths.
    peer.setReply ("presets/get_presets/", TestHttpPeer::Reply::json (
        R"({"packs":[{"id":20,"name":"Net Only"},{"id":21,"name":"../Keys"},{"id":22,"name":".."}],"pagination":{"page":1,"pages":1}})"));

    new Screen (new SettingsWindow ("PassThrough Presets", HeaderPanels::makePresetBrowser (product.get()), 1.0f));
    PresetBrowserLayout* browser = nullptr;
    // Waits for the ".." tile, so the service's packs have arrived.
    ASSERT_TRUE (waitFor ([&] { browser = openBrowser(); return browser != nullptr && tileNamed (*browser, "..") != nullptr; }));

    auto* keysTile = tileNamed (*browser, "Keys");
    ASSERT_NE (keysTile, nullptr);
    keysTile->refreshUI();
    EXPECT_TRUE (keysTile->getArtwork().isVisible());
    EXPECT_EQ (keysTile->getArtwork().getSourceImage().getPixelAt (5, 5).getGreen(), juce::Colours::green.getGreen());

    struct Case { const char* pack; bool installed; };
    // "All", "Keys" and "Low" count as installed, and the service-only and path-like names do not.
    // Only Keys may show artwork: neither the red picture nor Keys' cover may appear under the
    // path-like names.
    for (const auto& c : { Case { "Keys", true }, { "Low", true }, { "All", true }, { "Net Only", false }, { "../Keys", false }, { "..", false } })
    {
        auto* tile = tileNamed (*browser, c.pack);
        ASSERT_NE (tile, nullptr) << c.pack;
        tile->refreshUI();
        EXPECT_EQ (tile->isPackInstalled(), c.installed) << c.pack;
        if (juce::String (c.pack) != "Keys")
        {
            EXPECT_FALSE (tile->hasArtwork() || tile->getArtwork().isVisible()) << c.pack;
        }
    }
    orvane::test::saveSnapshot (*openScreens()[0], "browser_installed_pack_art");
}

TEST_F (PresetBrowserTest, ThePackColumnShowsEachLocalAndServicePackOnceWithItsPicture)
{
    const auto base = peer.getBaseUrl();
    // A local pack "PackA" with three presets; the service names the same pack "Pack A".
    for (const auto* name : { "One", "Two", "Three" })
        presettest::writeMinimalPreset (presetsFolder.get(), "PassThrough", "PackA", name);
    // Keys gets a local cover, while the service's link for Keys answers 404.
    writeBytes (presetsFolder->getChildFile ("PassThrough/Keys/cover.png"), pngBytes (juce::Colours::green));
    peer.setReply ("presets/search_packs/", TestHttpPeer::Reply::json (
        R"({"packs":[{"id":9,"name":"Pack A","preset_count":3},)"
        R"({"id":10,"name":"Net Bass","preset_count":12,"image_link":")" + base + R"(media/orange.png"},)"
        R"({"id":11,"name":"Keys","image_link":")" + base + R"(media/gone.png"},)"
        R"({"id":12,"name":"Net Drums","preset_count":4}],"pagination":{"page":1,"pages":1}})"));
    // The service adds "Four" to "Pack A", which is expected to merge into the local pack.
    peer.setReply ("presets/get_presets/", TestHttpPeer::Reply::json (
        R"({"presets":[{"id":31,"name":"Online Bass","pack":"Net Bass"},{"id":32,"name":"Four","pack":"Pack A"}],)"
        R"("pagination":{"page":1,"pages":1}})"));
    peer.setReply ("media/orange.png", TestHttpPeer::Reply::bytes (pngBytes (juce::Colours::orange), "image/png"));
    peer.setReply ("media/gone.png", TestHttpPeer::Reply::html ("not found", 404));

    new Screen (new SettingsWindow ("PassThrough Presets", HeaderPanels::makePresetBrowser (product.get()), 1.0f));
    PresetBrowserLayout* browser = nullptr;
    ASSERT_TRUE (waitFor ([&]
    {
        browser = openBrowser();
        return browser != nullptr && tileNamed (*browser, "Net Drums") != nullptr && tileNamed (*browser, "Net Bass") != nullptr
               && ! browser->getSearchLayout().isSearching();
    }));
    ASSERT_TRUE (waitUntilIdle (*getSharedData()->getLibraryManager()->adaptor));
    auto* netBass = tileNamed (*browser, "Net Bass");
    auto* keys = tileNamed (*browser, "Keys");
    ASSERT_NE (keys, nullptr);
    // Waits until both tiles have artwork and Keys has stopped loading; the failure prints each
    // tile's image source and loading state.
    ASSERT_TRUE (waitFor ([&] { return netBass->hasArtwork() && keys->hasArtwork() && ! keys->getArtwork().isLoading(); }))
        << "Net Bass " << netBass->getArtwork().getImageSource() << " " << (int) netBass->getArtwork().isLoading()
        << "; Keys " << keys->getArtwork().getImageSource() << " " << (int) keys->getArtwork().isLoading();

    juce::StringArray names;
    for (auto& tile : browser->getSearchLayout().getColumns().getPackColumn().tiles)
        names.add (tile->pack["name"].toString());
    // Sorted, because only the set of packs is tested, not their order.
    names.sort (true);
    EXPECT_EQ (names, juce::StringArray ({ "All", "Keys", "Low", "Net Bass", "Net Drums", "PackA" }))
        << "each pack once, the service's \"Pack A\" being the local \"PackA\"";
    // 3 local presets + 1 from the service = 4 items in the merged pack.
    EXPECT_EQ (browser->getSearchLayout().copyPackItems ("PackA").getNumChildren(), 4);
    EXPECT_EQ (netBass->getArtwork().getSourceImage().getPixelAt (5, 5).getARGB(), juce::Colours::orange.getARGB());
    EXPECT_EQ (keys->getArtwork().getSourceImage().getPixelAt (5, 5).getARGB(), juce::Colours::green.getARGB())
        << "the installed folder's picture when the service's can't be had";
    EXPECT_TRUE (tileNamed (*browser, "PackA")->isPackInstalled());
    EXPECT_FALSE (tileNamed (*browser, "Net Drums")->isPackInstalled());

    orvane::test::saveSnapshot (*openScreens()[0], "browser_pack_column_local_and_service");
    auto& packColumn = browser->getSearchLayout().getColumns().getPackColumn();
    auto* packView = packColumn.findParentComponentOfClass<juce::Viewport>();
    // Scrolls down by the column's full height to snapshot the end of the list.
    packView->setViewPosition (0, packColumn.getHeight());
    orvane::test::saveSnapshot (*openScreens()[0], "browser_pack_column_local_and_service_end");
}

TEST_F (PresetBrowserTest, ADeveloperDropsANewPictureOnATileToUploadIt)
{
    peer.setReply ("presets/get_presets/", TestHttpPeer::Reply::json (
        R"({"packs":[{"id":9,"name":"Starter"},{"id":14,"name":"Drums","producer":"Someone"}],"pagination":{"page":1,"pages":1}})"));
    new Screen (new SettingsWindow ("PassThrough Presets", HeaderPanels::makePresetBrowser (product.get()), 1.0f));
    PresetBrowserLayout* browser = nullptr;
    ASSERT_TRUE (waitFor ([&] { browser = openBrowser(); return browser != nullptr && tileNamed (*browser, "Drums") != nullptr; }));
    auto& adaptor = *getSharedData()->getLibraryManager()->adaptor;
    ASSERT_TRUE (waitUntilIdle (adaptor));

    // The dropped files are written under the app folder: a blue PNG and a one-byte text file.
    const auto folder = userAppFolder->getChildFile ("drop");
    const auto picture = writeBytes (folder.getChildFile ("new cover.png"), pngBytes (juce::Colours::blue));
    const auto text = writeBytes (folder.getChildFile ("notes.txt"), juce::MemoryBlock ("x", 1));
    auto* starter = tileNamed (*browser, "Starter");
    auto* drums = tileNamed (*browser, "Drums");

    // Without developer rights the tile refuses the drag. The drop that follows must send nothing,
    // since exactly one upload per pack is checked below.
    EXPECT_FALSE (starter->isInterestedInFileDrag ({ picture.getFullPathName() })) << "only developer accounts upload";
    starter->filesDropped ({ picture.getFullPathName() }, 5, 5);

    auto shared = getSharedData();
    // An email on the shared user data makes this account a developer for these checks. It is
    // removed again once the uploads are done.
    shared->userData.setProperty ("email", "dev@keldwright.invalid", nullptr);
    EXPECT_TRUE (starter->isInterestedInFileDrag ({ picture.getFullPathName() }));
    // The text file is ignored, so only the picture is uploaded.
    starter->filesDropped ({ text.getFullPathName() }, 5, 5);
    starter->filesDropped ({ picture.getFullPathName() }, 5, 5);
    // Drums, the pack listed with a producer, uploads through the clips path with id 14, while
    // Starter goes through the presets path with id 9.
    drums->filesDropped ({ picture.getFullPathName() }, 5, 5);
    ASSERT_TRUE (waitUntilIdle (adaptor));
    shared->userData.removeProperty ("email", nullptr);

    struct Case { const char* path; const char* id; };
    // Each upload sends one file field, "pack_image", with mime type "image" and the same size as
    // the picture on disk.
    for (const auto& c : { Case { "presets/pack/update/", "9" }, { "clips/pack/update/", "14" } })
    {
        const auto sent = peer.getRequests (c.path);
        ASSERT_EQ (sent.size(), 1u) << c.path;
        EXPECT_EQ (sent[0].field ("id"), c.id) << c.path;
        ASSERT_EQ (sent[0].files.size(), 1u) << c.path;
        EXPECT_EQ (sent[0].files[0].field, "pack_image") << c.path;
        EXPECT_EQ (sent[0].files[0].mimeType, "image") << c.path;
        EXPECT_EQ ((juce::int64) sent[0].files[0].data.getSize(), picture.getSize()) << c.path;
    }
    // After the upload, fresh pack information is asked for on both paths.
    EXPECT_FALSE (peer.getRequests ("presets/get_pack/").empty()) << "fresh pack information is asked for";
    EXPECT_FALSE (peer.getRequests ("clip/get_pack_info/").empty());
}

namespace
{
/** The texts of a menu's items, a sub-menu as its title followed by its
    items in brackets. */
juce::StringArray menuTexts (const juce::PopupMenu& menu)
{
    // Flattens the menu recursively, so a sub-menu becomes "title [a; b]" with its items joined by
    // "; ".
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            texts.add (item.text + " [" + menuTexts (*item.subMenu).joinIntoString ("; ") + "]");
        else
            texts.add (item.text);
    }
    return texts;
}

// Open popup menus are counted as modal components, compared against a baseline taken before each
// step.
int openMenus() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }
} // namespace

TEST_F (PresetBrowserTest, ARightClickShowsADeveloperTheFocusedNodesPropertiesAndChangesNothing)
{
    peer.setReply ("presets/get_presets/", TestHttpPeer::Reply::json (
        R"({"presets":[{"id":31,"name":"Online Bass","pack":"Net Bass","owned":1,"tags":"sub, deep","asset":{"format":"fx"}}],)"
        R"("pagination":{"page":1,"pages":1}})"));
    new Screen (new SettingsWindow ("PassThrough Presets", HeaderPanels::makePresetBrowser (product.get()), 1.0f));
    PresetBrowserLayout* browser = nullptr;
    ASSERT_TRUE (waitForRows (browser, { "Bass One", "Soft Keys", "Warm Pad", "Online Bass" }));
    ASSERT_TRUE (waitUntilIdle (*getSharedData()->getLibraryManager()->adaptor));
    auto* screen = openScreens()[0];
    Mouse mouse (*screen);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    auto& presets = browser->getSearchLayout().getColumns().getPresetColumn();
    // Row 3 is "Online Bass", the service's row whose item has an "asset" child.
    auto* row = presets.getRow (3);
    const auto item = row->item;
    // A deep copy, so a change to the shared item would show as a difference afterwards.
    const auto before = item.createCopy();
    const auto presetBefore = product->getCurrentPresetName();
    // Menus left over are dismissed first so the baseline count is exact.
    juce::PopupMenu::dismissAllActiveMenus();
    const int menusBefore = openMenus();

    // Not a developer: a right click selects the row like any click, no menu.
    mouse.press (mouse.centreOf (*row), right);
    mouse.release (mouse.centreOf (*row), right);
    EXPECT_EQ (openMenus(), menusBefore);
    // The right click selected the row just as a left click would.
    EXPECT_EQ (presets.selectedItem, item);
    EXPECT_EQ (browser->getPropertiesBox().getDescription(), "Online Bass     Pack: Net Bass");

    auto shared = getSharedData();
    shared->userData.setProperty ("email", "dev@keldwright.invalid", nullptr);

    // A left click shows no menu to a developer either.
    mouse.click (mouse.centreOf (*row));
    EXPECT_EQ (openMenus(), menusBefore);

    // The developer's right click lists the row's own tree: its "asset"
    // child as a sub-menu, then every property as "name : value".
    const auto expected = menuTexts (SearchCols::buildPropertiesMenu (item));
    for (const auto* text : { "asset [format : fx]", "name : Online Bass", "pack : Net Bass", "id : 31", "tags : sub, deep" })
        EXPECT_TRUE (expected.contains (text)) << text << " in " << expected.joinIntoString (" | ");
    EXPECT_EQ (expected[0], "asset [format : fx]") << "children first";
    EXPECT_EQ (expected.size(), 1 + item.getNumProperties());

    mouse.press (mouse.centreOf (*row), right);
    mouse.release (mouse.centreOf (*row), right);
    ASSERT_EQ (openMenus(), menusBefore + 1) << "the properties menu is open";
    // A SafePointer becomes null once the menu window is deleted, which is what the wait below
    // looks for.
    juce::Component::SafePointer<juce::Component> menuWindow (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (menuWindow, nullptr);
    EXPECT_TRUE (menuWindow->isOnDesktop());
    // At least 12 pixels per entry.
    EXPECT_GE (menuWindow->getHeight(), expected.size() * 12);
    orvane::test::saveSnapshot (*menuWindow, "browser_developer_properties");

    // Choosing an entry (down to the first property, return) changes nothing.
    menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (orvane::test::runMessageLoopUntil ([&] { return menuWindow == nullptr && openMenus() == menusBefore; }, 5000));
    ASSERT_TRUE (presettest::settle (*product));
    // The item's tree must be unchanged by choosing the entry.
    EXPECT_TRUE (item.isEquivalentTo (before)) << item.toXmlString();
    EXPECT_EQ (product->getCurrentPresetName(), presetBefore);
    EXPECT_EQ (openBrowser(), browser) << "the browser stays open";

    // A pack tile's right click shows the pack's properties.
    auto* keys = tileNamed (*browser, "Keys");
    ASSERT_NE (keys, nullptr);
    const auto packMenu = menuTexts (SearchCols::buildPropertiesMenu (keys->pack));
    EXPECT_TRUE (packMenu.contains ("name : Keys")) << packMenu.joinIntoString (" | ");
    mouse.press (mouse.centreOf (*keys), right);
    mouse.release (mouse.centreOf (*keys), right);
    EXPECT_EQ (openMenus(), menusBefore + 1);
    // Only the first word of the pack's description is compared.
    EXPECT_EQ (browser->getPropertiesBox().getDescription().upToFirstOccurrenceOf (" ", false, false), "Keys");
    juce::PopupMenu::dismissAllActiveMenus();
    // Waits up to 5000 ms until the menu count is back to the baseline.
    orvane::test::runMessageLoopUntil ([&] { return openMenus() == menusBefore; }, 5000);

    // The developer email is removed so the user data is left as it was found.
    shared->userData.removeProperty ("email", nullptr);
}

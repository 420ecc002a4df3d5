#pragma once

// Shared pieces of the preset screens' tests against the service: the
// fixture that makes a test product with the service a peer on 127.0.0.1,
// picture files for pack artwork, and the pack column's tiles by name.

#include "core/PresetTestSupport.h"
#include "services/OnlineTestSupport.h"

#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shell/PresetBrowserLayout.h"
#include "shell/SearchCols.h"
#include "shell/SearchLayout.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace shelltest
{
/** A `size` x `size` PNG of one colour. */
inline juce::MemoryBlock pngBytes (juce::Colour colour, int size)
{
    juce::Image image (juce::Image::RGB, size, size, true);
    juce::Graphics (image).fillAll (colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** Writes `bytes` to `file`, making its folder first; returns the file. */
inline juce::File writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

/** The column's tile of the pack named `name`, or null. */
inline SearchCols::PackColumn::PackItem* tileNamed (SearchCols::PackColumn& column, const juce::String& name)
{
    for (auto& tile : column.tiles)
        if (tile->pack["name"].toString() == name)
            return tile.get();
    return nullptr;
}

/** The names of the column's tiles, top to bottom. */
inline juce::StringArray tileNames (SearchCols::PackColumn& column)
{
    juce::StringArray names;
    for (auto& tile : column.tiles)
        names.add (tile->pack["name"].toString());
    return names;
}

/** The browser's tile of the pack named `name`, or null. */
inline SearchCols::PackColumn::PackItem* tileNamed (PresetBrowserLayout& browser, const juce::String& name)
{
    return tileNamed (browser.getSearchLayout().getColumns().getPackColumn(), name);
}

/** The preset folders emptied, the service a test peer that answers an
    empty object unless the test says otherwise, and a test product made once
    the folders hold what `writePresetFiles` puts there. A master product
    scans its folders, as a host makes it; any other holds only the records
    the test sets. Subclasses close what they opened before calling
    `TearDown`, which lets the product's work finish and deletes it. */
class PresetServiceTest : public orvane::test::OnlineTest
{
protected:
    PresetServiceTest (bool masterProduct, bool needsDisplay) : master (masterProduct), needsWindows (needsDisplay) {}

    void SetUp() override
    {
        if (needsWindows && ! orvane::test::haveWindowSystem())
            GTEST_SKIP() << "needs a display";
        ASSERT_TRUE (orvane::test::runMessageLoopUntil ([] { return getSharedDataIfAlive() == nullptr; }, 10000));
        OnlineTest::SetUp();
        peer.setDefaultReply (orvane::test::TestHttpPeer::Reply::json ("{}"));
        presettest::clearPresetFolders();
        writePresetFiles();
        product = presettest::makeGainProduct (master);
    }

    void TearDown() override
    {
        if (product != nullptr)
        {
            waitUntilIdle (*adaptor());
            if (master)
                presettest::settle (*product);
        }
        product.reset();
        presettest::clearPresetFolders();
        OnlineTest::TearDown();
    }

    /** Puts preset files into the emptied folders before the product is made. */
    virtual void writePresetFiles() {}

    API_Adaptor* adaptor() { return getSharedData()->getLibraryManager()->adaptor.get(); }

    std::unique_ptr<presettest::GainProduct> product;

private:
    const bool master, needsWindows;
};
} // namespace shelltest

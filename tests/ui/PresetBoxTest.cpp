// The preset box over a temporary preset folder: its menu of packs and
// presets, loading by name, the change mark, and a folder that goes away.

#include "ControlTestSupport.h"

#include "core/PresetTestSupport.h"
#include "ui/KW_Slider.h"
#include "ui/PresetsComboBox.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
using namespace controltest;
using orvane::test::haveWindowSystem;
using orvane::test::runMessageLoopUntil;

struct Entry
{
    juce::String text;
    int id;
    bool ticked;
};

/** Pack name -> its entries, in menu order. */
std::vector<std::pair<juce::String, std::vector<Entry>>> packsOf (const juce::PopupMenu& menu)
{
    std::vector<std::pair<juce::String, std::vector<Entry>>> packs;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        std::vector<Entry> entries;
        if (item.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                entries.push_back ({ sub.getItem().text, sub.getItem().itemID, sub.getItem().isTicked });
        packs.emplace_back (item.text, entries);
    }
    return packs;
}

juce::StringArray textsOf (const std::vector<Entry>& entries)
{
    juce::StringArray texts;
    for (const auto& e : entries)
        texts.add (e.text);
    return texts;
}

/** Holds `lock` on a thread of its own, as a load or save job does, from
    construction until destruction. */
class LockHeldElsewhere
{
public:
    explicit LockHeldElsewhere (juce::CriticalSection& lock)
        : holder (
            [this, &lock]
            {
                const juce::ScopedLock sl (lock);
                std::unique_lock<std::mutex> guard (m);
                holding = true;
                cv.notify_all();
                cv.wait (guard, [this] { return release; });
            })
    {
        std::unique_lock<std::mutex> guard (m);
        cv.wait (guard, [this] { return holding; });
    }

    ~LockHeldElsewhere()
    {
        {
            const std::lock_guard<std::mutex> guard (m);
            release = true;
        }
        cv.notify_all();
        holder.join();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool holding = false, release = false;
    std::thread holder;
};

class PresetBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        presettest::clearPresetFolders();
        product = makeControlsProduct();
        presettest::settle (*product);

        box = std::make_unique<PresetsComboBox> (product.get());
        box->setSize (200, 24);
        window = std::make_unique<orvane::test::TestWindow> (*box);
        ASSERT_TRUE (window->waitUntilShowing());
    }

    void TearDown() override
    {
        box.reset();
        window.reset();
        if (product != nullptr)
            presettest::settle (*product);
        presettest::clearPresetFolders();
    }

    juce::File write (const juce::File& root, const juce::String& pack, const juce::String& name)
    {
        return presettest::writeMinimalPreset (root, "Controls", pack, name, "Controls");
    }

    void loadAndSettle (const juce::String& name)
    {
        product->loadPreset (name, true);
        presettest::settle (*product);
        settle();
    }

    EditorShowing showing;
    std::unique_ptr<ControlsProduct> product;
    std::unique_ptr<PresetsComboBox> box;
    std::unique_ptr<orvane::test::TestWindow> window;
};

TEST_F (PresetBox, ListsEveryPackAndItsPresetsAndTicksTheCurrentOne)
{
    write (presetsFolder, "Bass", "Deep Sub");
    write (presetsFolder, "Bass", "Round");
    write (commonPresetsFolder, "Lead", "Bright Lead");
    write (presetsFolder, "", "Loose One");
    loadAndSettle ("Round");

    box->refresh();
    EXPECT_EQ (box->getDisplayText(), "Round");

    const auto packs = packsOf (box->getMenu());
    ASSERT_EQ (packs.size(), 3u);
    EXPECT_EQ (packs[0].first, "Bass");
    EXPECT_EQ (textsOf (packs[0].second), juce::StringArray ({ "Deep Sub", "Round" }));
    EXPECT_EQ (packs[1].first, "Lead");
    EXPECT_EQ (textsOf (packs[1].second), juce::StringArray ({ "Bright Lead" }));
    EXPECT_EQ (packs[2].first, "No Pack");
    EXPECT_EQ (textsOf (packs[2].second), juce::StringArray ({ "Loose One" }));

    // Files the processor's list lacked were added to it; every id names its preset.
    const auto names = product->getPresetNames();
    for (const auto& [pack, entries] : packs)
        for (const auto& e : entries)
        {
            EXPECT_TRUE (names.contains (e.text)) << e.text;
            EXPECT_EQ (box->getPresetNameForItem (e.id), e.text);
            EXPECT_EQ (e.ticked, e.text == "Round") << e.text;
        }

    // Every pack submenu carries its icon.
    for (juce::PopupMenu::MenuItemIterator it (box->getMenu()); it.next();)
        EXPECT_NE (it.getItem().image, nullptr) << it.getItem().text;
}

TEST_F (PresetBox, LoadsTheChosenPresetByNameEvenAfterTheListChanged)
{
    write (presetsFolder, "Bass", "Alpha");
    write (presetsFolder, "Bass", "Beta");
    write (presetsFolder, "Keys", "Gamma");
    box->refresh();

    int betaId = 0;
    for (const auto& [pack, entries] : packsOf (box->getMenu()))
        for (const auto& e : entries)
            if (e.text == "Beta")
                betaId = e.id;
    ASSERT_GT (betaId, 0);

    // The list is re-sorted behind the open menu (a rescan finished).
    product->setPresetNames ({ "Aaa New", "Alpha", "Beta", "Gamma" });
    box->handleMenuResult (betaId);
    presettest::settle (*product);
    EXPECT_EQ (product->getCurrentPresetName(), "Beta");

    // Dismissed: nothing.
    box->handleMenuResult (0);
    presettest::settle (*product);
    EXPECT_EQ (product->getCurrentPresetName(), "Beta");

    // Through the box as a user: click, walk into "Keys", take its preset.
    Mouse mouse (*box);
    auto* modal = juce::ModalComponentManager::getInstance();
    const int before = modal->getNumModalComponents();
    mouse.clickDirectly (*box, box->getLocalBounds().getCentre()); // see Mouse::clickDirectly
    ASSERT_EQ (modal->getNumModalComponents(), before + 1);
    auto* menuWindow = modal->getModalComponent (0);
    for (auto key : { juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::rightKey })
        menuWindow->keyPressed (juce::KeyPress (key));
    auto& desktop = juce::Desktop::getInstance();
    desktop.getComponent (desktop.getNumComponents() - 1)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return product->getCurrentPresetName() == "Gamma"; }, 10000));
    presettest::settle (*product);
}

TEST_F (PresetBox, AChangedSoundIsMarkedAndNothingIsTicked)
{
    write (presetsFolder, "Bass", "Alpha");
    loadAndSettle ("Alpha");
    box->refresh();
    ASSERT_EQ (box->getDisplayText(), "Alpha");

    // A user turns a knob: the box marks the name by itself, with no other
    // refresh than its own.
    KW_Slider knob (&product->level);
    knob.setSize (100, 118);
    orvane::test::TestWindow knobWindow (knob);
    ASSERT_TRUE (knobWindow.waitUntilShowing());
    const float before = product->level.getRealValue();
    Mouse mouse (knob);
    const auto centre = knob.getLocalBounds().getCentre();
    mouse.press (centre);
    mouse.drag (centre.translated (0, -20));
    mouse.drag (centre.translated (0, -40));
    mouse.release (centre.translated (0, -40));
    ASSERT_NE (product->level.getRealValue(), before);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return box->getDisplayText() == "*Alpha*"; }, 20000)) << box->getDisplayText();

    box->refresh();
    EXPECT_EQ (box->getDisplayText(), "*Alpha*");
    for (const auto& [pack, entries] : packsOf (box->getMenu()))
        for (const auto& e : entries)
            EXPECT_FALSE (e.ticked) << e.text;
    orvane::test::savePng (box->createComponentSnapshot (box->getLocalBounds(), true, 3.0f), "preset-box-changed-3x");

    // Saved: the saved sound is the new reference.
    ASSERT_TRUE (product->savePreset());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return box->getDisplayText() == "Alpha"; }, 20000)) << box->getDisplayText();

    // A host saving its session is no preset save: the mark stays.
    product->level.beginGesture();
    product->level.setRealValue (before);
    product->level.endGesture();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return box->getDisplayText() == "*Alpha*"; }, 20000));
    juce::MemoryBlock chunk;
    product->getStateInformation (chunk);
    box->updateChangeMark();
    EXPECT_EQ (box->getDisplayText(), "*Alpha*");

    // Loading the preset again clears it.
    loadAndSettle ("Alpha");
    EXPECT_TRUE (runMessageLoopUntil ([&] { box->updateChangeMark(); return box->getDisplayText() == "Alpha"; }, 20000))
        << box->getDisplayText();
}

TEST_F (PresetBox, WithoutAPresetNameEveryPathShowsPresetsAndNoMark)
{
    box->refresh();
    ASSERT_EQ (box->getDisplayText(), " presets ");
    const auto fresh = box->createComponentSnapshot (box->getLocalBounds());

    // A changed preset whose name then goes: the host hands over a state of
    // its own that names none.
    write (presetsFolder, "Bass", "Alpha");
    loadAndSettle ("Alpha");
    const auto turnLevel = [&]
    {
        product->level.beginGesture();
        product->level.setRealValue (product->level.getRealValue() > 0.0f ? -6.0f : 6.0f);
        product->level.endGesture();
    };
    turnLevel();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return box->getDisplayText() == "*Alpha*"; }, 20000))
        << box->getDisplayText();

    juce::MemoryBlock nameless;
    makeControlsProduct()->getStateInformation (nameless);
    product->setStateInformation (nameless.getData(), (int) nameless.getSize());
    presettest::settle (*product);
    ASSERT_TRUE (product->getCurrentPresetName().isEmpty());

    // The sound changed since that state went in.
    EXPECT_FALSE (product->isSoundModified());
    turnLevel();
    EXPECT_TRUE (product->isSoundModified());

    // A refresh while a job holds the lock keeps the mark the box showed
    // last, for the name there is now.
    {
        const LockHeldElsewhere applying (product->stateLock);
        box->refresh();
        EXPECT_EQ (box->getDisplayText(), " presets ");
    }

    box->refresh();
    EXPECT_EQ (box->getDisplayText(), " presets ");
    box->updateChangeMark();
    EXPECT_EQ (box->getDisplayText(), " presets ");

    // Drawn as the fresh box was: no asterisks, no turned colour.
    settle();
    const auto shown = box->createComponentSnapshot (box->getLocalBounds());
    orvane::test::savePng (shown, "preset-box-no-name-changed");
    int differing = 0;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            differing += shown.getPixelAt (x, y) != fresh.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

TEST_F (PresetBox, AnEditCountsAsAChangeWhetherOrNotAHostHandedAStateOver)
{
    // Formats differ there: JUCE's LV2 host hands a state over when it
    // prepares, and hosts restore what they stored; a VST3 host or jalv with
    // nothing stored hands none. `product` was given none.
    auto handedOver = makeControlsProduct();
    juce::MemoryBlock chunk;
    handedOver->getStateInformation (chunk);
    handedOver->setStateInformation (chunk.getData(), (int) chunk.getSize());
    presettest::settle (*handedOver);

    for (auto* p : { product.get(), handedOver.get() })
    {
        // The editor's first look, then a knob turned.
        EXPECT_FALSE (p->isSoundModified());
        p->level.beginGesture();
        p->level.setRealValue (9.0f);
        p->level.endGesture();
        EXPECT_TRUE (p->isSoundModified()) << (p == product.get() ? "given no state" : "handed a state");
    }

    presettest::settle (*handedOver);
}

TEST_F (PresetBox, ARefreshDuringALoadNeverWaitsAndTheNextOneFillsTheMenu)
{
    write (presetsFolder, "Bass", "Alpha");

    {
        // Another thread holds the state lock, as a load or save does.
        const LockHeldElsewhere loading (product->stateLock);
        box->refresh();
        EXPECT_EQ (box->getMenu().getNumItems(), 0);
    }

    box->refresh();
    EXPECT_EQ (box->getMenu().getNumItems(), 1);
}

TEST_F (PresetBox, AVanishedPresetFolderLeavesTheCurrentPresetAlone)
{
    write (presetsFolder, "Bass", "Alpha");
    write (presetsFolder, "Bass", "Beta");
    loadAndSettle ("Alpha");

    Mouse mouse (*box);
    mouse.click (mouse.centreOf (*box)); // the menu is open now
    int betaId = 0;
    for (const auto& [pack, entries] : packsOf (box->getMenu()))
        for (const auto& e : entries)
            if (e.text == "Beta")
                betaId = e.id;
    ASSERT_GT (betaId, 0);

    presetsFolder->deleteRecursively();
    box->handleMenuResult (betaId);
    juce::PopupMenu::dismissAllActiveMenus();
    presettest::settle (*product);

    EXPECT_EQ (product->getCurrentPresetName(), "Alpha");
    box->refresh();
    EXPECT_EQ (box->getMenu().getNumItems(), 0) << "nothing left to list";
}

TEST_F (PresetBox, ShapeAndRows)
{
    box->setSize (100, 80);
    EXPECT_EQ (box->getHeight(), 50);
    box->setSize (100, 10);
    EXPECT_EQ (box->getMenuItemHeight(), 12);
    box->setSize (100, 40);
    EXPECT_EQ (box->getMenuItemHeight(), 24);

    // Presets only in the product's own folder and no pack folder: listed
    // under "No Pack", as next and previous reach them.
    write (presetsFolder, "", "Loose");
    box->refresh();
    const auto packs = packsOf (box->getMenu());
    ASSERT_EQ (packs.size(), 1u);
    EXPECT_EQ (packs[0].first, "No Pack");
    EXPECT_EQ (textsOf (packs[0].second), juce::StringArray ({ "Loose" }));

    PresetsComboBox nobody (nullptr);
    nobody.setSize (120, 24);
    nobody.refresh();
    EXPECT_EQ (nobody.getMenu().getNumItems(), 0);
}
} // namespace

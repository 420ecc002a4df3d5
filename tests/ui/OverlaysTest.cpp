// The editor shell's overlays and header panels on screen: the dimmed screen
// that panels open on, the busy overlay, the colour panel, the favourites
// row, the audio set-up panel and the tap-tempo strip.

#include "ControlTestSupport.h"

#include "core/PresetTestSupport.h"
#include "shared/SafeValueTreeReader.h"
#include "shell/AudioSettingsLayout.h"
#include "shell/ColorShifter.h"
#include "shell/MetronomeWidget.h"
#include "shell/NotificationScreen.h"
#include "shell/PresetQuickLaunch.h"
#include "shell/Screen.h"
#include "support/TestHttpPeer.h"
#include "support/ui/WindowManagerRequests.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace controltest;
using orvane::test::haveWindowSystem;
using orvane::test::runMessageLoopUntil;

#define SKIP_WITHOUT_DISPLAY()                                   \
    if (! haveWindowSystem())                                    \
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

juce::Component* makePanel (int w, int h)
{
    auto* c = new juce::Label ("panel", "Panel content");
    c->setSize (w, h);
    return c;
}

/** A settings window as the header makes one, without its focus timer (no
    outcome here may depend on when the window manager hands out focus). */
SettingsWindow* makeWindow (const juce::String& title, juce::Component* content)
{
    auto* window = new SettingsWindow (title, content, 1.25f);
    window->stopTimer();
    return window;
}

/** A left press and release delivered through `c`'s own window. */
void clickOn (juce::Component& c, juce::Point<int> at)
{
    Mouse mouse (c);
    mouse.click (at);
}

//==============================================================================
/** An editor's window for a panel to dim: light grey, with a knob-sized
    child the panel is opened from. */
struct EditorWindow
{
    EditorWindow()
    {
        editor.setSize (600, 400);
        origin.setBounds (20, 20, 40, 40);
        editor.addAndMakeVisible (origin);
        window = std::make_unique<orvane::test::TestWindow> (editor, juce::Point<int> (100, 100));
    }

    struct Plain : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::lightgrey); }
    };

    Plain editor;
    juce::Component origin;
    std::unique_ptr<orvane::test::TestWindow> window;
};

TEST (OverlayScreen, WithACompositingManagerItDimsThePrimaryDisplayAndGoesAtTheReleaseOfAPressBeside)
{
    SKIP_WITHOUT_DISPLAY()

    orvane::test::CompositingManagerStandIn compositor;
    EditorWindow editor;
    ASSERT_TRUE (editor.window->waitUntilShowing());
    juce::Component::SafePointer<SettingsWindow> window (makeWindow ("Save Preset", makePanel (300, 200)));
    juce::Component::SafePointer<Screen> screen (new Screen (window.getComponent(), &editor.origin));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return screen->isShowing(); }, 20000));
    EXPECT_TRUE (screen->coversDisplay());
    EXPECT_EQ (screen->getWindowDimming(), nullptr) << "the editor is dimmed with everything else";
    EXPECT_EQ (screen->getName(), "Screen");
    EXPECT_TRUE (screen->isOnDesktop());
    EXPECT_TRUE (screen->isAlwaysOnTop());
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        EXPECT_EQ (screen->getScreenBounds(), display->totalArea);
    }
    EXPECT_EQ (window->getParentComponent(), screen.getComponent());
    EXPECT_EQ (window->getBounds().getCentre(), screen->getLocalBounds().getCentre());

    // Black at alpha 0.7 everywhere beside the panel; the panel on top.
    const auto shot = screen->createComponentSnapshot (screen->getLocalBounds().withSizeKeepingCentre (600, 500), true, 1.0f);
    orvane::test::savePng (shot, "screen-with-panel");
    EXPECT_EQ (shot.getPixelAt (5, 5), juce::Colours::black.withAlpha (0.7f));
    EXPECT_NE (shot.getPixelAt (300, 250), juce::Colours::black.withAlpha (0.7f));

    // A press on the panel keeps everything.
    clickOn (*screen, screen->getLocalPoint (window.getComponent(), juce::Point<int> (100, 150)));
    controltest::settle (50);
    EXPECT_NE (screen, nullptr);

    // A press beside it takes the panel and the dimming off the screen at
    // once. The Screen's window stays, out of sight, for the release (which
    // the X server sends the window the press went to); the panel goes on
    // the next turn of the message loop, the Screen after the release.
    Mouse mouse (*screen);
    mouse.press ({ 10, 10 });
    ASSERT_NE (screen, nullptr);
    EXPECT_EQ (screen->getWidth() * screen->getHeight(), 1);
    EXPECT_FALSE (
        juce::Desktop::getInstance().getDisplays().getTotalBounds (false).intersects (screen->getScreenBounds()));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window == nullptr; }, 20000));
    mouse.release ({ 0, 0 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return screen == nullptr; }, 20000));
    EXPECT_EQ (juce::Desktop::getInstance().getNumDraggingMouseSources(), 0);
}

TEST (OverlayScreen, WithoutACompositingManagerOnlyTheEditorsWindowIsDimmedAndAPressThereCloses)
{
    SKIP_WITHOUT_DISPLAY()

    EditorWindow editor;
    ASSERT_TRUE (editor.window->waitUntilShowing());
    juce::Component::SafePointer<SettingsWindow> window (makeWindow ("Presets", makePanel (300, 200)));
    juce::Component::SafePointer<Screen> screen (new Screen (window.getComponent(), &editor.origin));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return screen->isShowing(); }, 20000));

    // The panel in a window of its own size, centred over the editor's.
    EXPECT_FALSE (screen->coversDisplay());
    EXPECT_TRUE (screen->isOnDesktop());
    EXPECT_EQ (window->getParentComponent(), screen.getComponent());
    EXPECT_EQ (screen->getLocalBounds(), window->getBounds());
    EXPECT_LE (std::abs (screen->getScreenBounds().getCentreX() - editor.editor.getScreenBounds().getCentreX()), 1);
    EXPECT_LE (std::abs (screen->getScreenBounds().getCentreY() - editor.editor.getScreenBounds().getCentreY()), 1);

    // The dimming over the whole editor, painted with it.
    juce::Component::SafePointer<juce::Component> dimming (screen->getWindowDimming());
    ASSERT_NE (dimming, nullptr);
    EXPECT_EQ (dimming->getParentComponent(), &editor.editor);
    EXPECT_EQ (dimming->getBounds(), editor.editor.getLocalBounds());
    const auto shot = orvane::test::saveSnapshot (editor.editor, "screen-dimming-the-editor");
    const auto dimmed = shot.getPixelAt (5, 5);
    EXPECT_NEAR (dimmed.getRed(), juce::Colours::lightgrey.getRed() * 0.3, 3.0) << dimmed.toString();
    EXPECT_EQ (dimmed.getRed(), dimmed.getBlue());

    // It follows the editor's size, and the panel stays centred over it.
    editor.editor.setSize (700, 500);
    EXPECT_EQ (dimming->getBounds(), editor.editor.getLocalBounds());
    EXPECT_LE (std::abs (screen->getScreenBounds().getCentreX() - editor.editor.getScreenBounds().getCentreX()), 1);

    // The panel growing: its window grows with it, still centred.
    window->getContent()->setSize (400, 240);
    EXPECT_EQ (screen->getLocalBounds(), window->getBounds());
    EXPECT_LE (std::abs (screen->getScreenBounds().getCentreY() - editor.editor.getScreenBounds().getCentreY()), 1);

    // A press on the dimmed editor closes the panel; the dimming goes.
    clickOn (editor.editor, { 300, 450 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return screen == nullptr; }, 20000));
    EXPECT_EQ (window, nullptr);
    EXPECT_EQ (dimming, nullptr);
    EXPECT_EQ (juce::Desktop::getInstance().getNumDraggingMouseSources(), 0);

    // Opened for a component in no window, or with the editor gone first:
    // nothing is dimmed, and the panel lives on.
    juce::Component loose;
    auto* alone = new Screen (makePanel (200, 100), &loose);
    EXPECT_EQ (alone->getWindowDimming(), nullptr);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        EXPECT_EQ (alone->getScreenBounds().getCentre(), display->userArea.getCentre());
    }
    delete alone;

    auto going = std::make_unique<EditorWindow>();
    juce::Component::SafePointer<Screen> outliving (new Screen (makePanel (200, 100), &going->origin));
    ASSERT_NE (outliving->getWindowDimming(), nullptr);
    going.reset();
    ASSERT_NE (outliving, nullptr);
    EXPECT_EQ (outliving->getWindowDimming(), nullptr);
    EXPECT_NE (outliving->getContent(), nullptr);
    delete outliving.getComponent();
}

TEST (OverlayScreen, APressBesideWhoseReleaseNeverArrivesStillClosesAndLeavesNoButtonHeld)
{
    SKIP_WITHOUT_DISPLAY()

    // The release went to some other window: the pointer shows no button
    // held, JUCE still has one.
    EditorWindow editor;
    ASSERT_TRUE (editor.window->waitUntilShowing());
    juce::Component::SafePointer<Screen> screen (
        new Screen (makeWindow ("Presets", makePanel (300, 200)), &editor.origin));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return screen->isShowing(); }, 20000));
    Mouse mouse (editor.editor);
    mouse.press ({ 300, 390 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return screen == nullptr; }, 20000));
    EXPECT_EQ (juce::Desktop::getInstance().getNumDraggingMouseSources(), 0);
}

TEST (OverlayScreen, TearingThePanelOffKeepsItWhileTheDimmingGoes)
{
    SKIP_WITHOUT_DISPLAY()

    juce::Component::SafePointer<SettingsWindow> window (makeWindow ("Presets", makePanel (300, 200)));
    juce::Component::SafePointer<Screen> screen (new Screen (window.getComponent()));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return screen->isShowing(); }, 20000));

    // A press on the title bar tears the window off onto the desktop.
    clickOn (*screen, screen->getLocalPoint (window.getComponent(), juce::Point<int> (60, 10)));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return screen == nullptr; }, 20000));
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_NE (window->getContent(), nullptr);

    delete window.getComponent();
}

TEST (OverlayScreen, APanelThatHidesOrGoesElsewhereClosesTheScreen)
{
    SKIP_WITHOUT_DISPLAY()

    // Hidden: the screen goes and deletes the panel.
    {
        auto* panel = makePanel (200, 100);
        juce::Component::SafePointer<juce::Component> watched (panel);
        juce::Component::SafePointer<Screen> screen (new Screen (panel));
        panel->setVisible (false);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return screen == nullptr; }, 20000));
        EXPECT_EQ (watched, nullptr);
    }

    // Deleted elsewhere (a window closing itself): the screen goes, nothing is
    // deleted twice.
    {
        auto* window = makeWindow ("Account", makePanel (200, 100));
        juce::Component::SafePointer<Screen> screen (new Screen (window));
        window->getCloseButton().triggerClick();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return screen == nullptr; }, 20000));
    }

    // A panel without a size opens at 300 x 450.
    {
        auto* panel = new juce::Component();
        auto* screen = new Screen (panel);
        EXPECT_EQ (panel->getWidth(), 300);
        EXPECT_EQ (panel->getHeight(), 450);
        delete screen;
    }
}

//==============================================================================
/** A product whose saves take long enough to show. */
class SlowSavingProduct : public ControlsProduct
{
public:
    bool isSaving() override { return saving.load(); }
    std::atomic<bool> saving { false };
};

TEST (BusyOverlay, ShowsSavingAndUploadingWithMovingDotsAndLetsClicksThrough)
{
    SKIP_WITHOUT_DISPLAY()

    orvane::test::TestHttpPeer peer;
    ::setenv ("ORVANE_SERVICE_URL", peer.getBaseUrl().toRawUTF8(), 1);
    peer.setReply ("presets/upload_preset/", orvane::test::TestHttpPeer::Reply::json ("{}")
                                                 .withBehaviour (orvane::test::TestHttpPeer::Behaviour::delayBeforeHeaders, 0));

    EditorShowing showing;
    auto product = std::make_unique<SlowSavingProduct>();
    product->loadsDefaultPreset = false;
    product->setAsMasterProcessor (true);
    product->initialiseParameters();

    juce::Component layout;
    layout.setSize (500, 300);
    NotificationScreen overlay (product.get());
    layout.addChildComponent (overlay);
    EXPECT_EQ (overlay.getBounds(), layout.getLocalBounds()) << "it covers the layout";
    bool clicks = true, childClicks = true;
    overlay.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);
    orvane::test::TestWindow window (layout);
    ASSERT_TRUE (window.waitUntilShowing());

    // Idle: hidden.
    overlay.tick();
    EXPECT_FALSE (overlay.isVisible());

    // Saving: " Saving " between one to four dots, moving on every tick.
    product->saving = true;
    juce::StringArray texts;
    for (int i = 0; i < 4; ++i)
    {
        overlay.tick();
        EXPECT_TRUE (overlay.isVisible());
        texts.add (overlay.getDisplayedText());
    }
    EXPECT_EQ (texts, juce::StringArray ({ ".. Saving ..", "... Saving ...", ".... Saving ....", ". Saving ." }));
    orvane::test::saveSnapshot (layout, "busy-overlay-saving");
    product->saving = false;

    // Uploading: while the online client's upload runs.
    const auto file = orvane::test::getTestRoot().getChildFile ("upload.fx");
    file.replaceWithText ("<Preset/>");
    juce::ValueTree info ("preset");
    info.setProperty ("name", "Up", nullptr);
    product->apiAdaptor.uploadPreset (info, file, false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return product->apiAdaptor.isUploading(); }, 10000));
    overlay.tick();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (overlay.getDisplayedText().contains (" Uploading "));

    peer.release();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! product->apiAdaptor.isUploading(); }, 10000));
    overlay.tick();
    EXPECT_FALSE (overlay.isVisible());

    // The processor goes: the overlay does nothing any more.
    product->saving = true;
    product.reset();
    overlay.tick();
    EXPECT_EQ (overlay.getDisplayedText(), "");
    ::unsetenv ("ORVANE_SERVICE_URL");
}

//==============================================================================
struct LookWatcher : juce::Component
{
    void lookAndFeelChanged() override { ++changes; }
    int changes = 0;
};

TEST (ColourPanel, WaitsForThePointerThenRecoloursTheWholeEditorAndClosesWhenThePointerLeaves)
{
    SKIP_WITHOUT_DISPLAY()

    const auto shared = getSharedData(); // installs the style sheet
    auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (style, nullptr);
    const auto originalSeed = style->findColour (StyleSheet::seedColourId);

    juce::Component editor;
    editor.setSize (400, 300);
    LookWatcher elsewhere;
    editor.addAndMakeVisible (elsewhere);
    elsewhere.setBounds (0, 200, 400, 100);

    orvane::test::TestWindow window (editor);
    ASSERT_TRUE (window.waitUntilShowing());

    // The panel opens at the top centre while the pointer is elsewhere: it
    // waits for the pointer however many ticks go by.
    Mouse mouse (editor);
    mouse.move ({ 10, 280 });
    const auto seed = juce::Colour::fromHSV (0.6f, 0.9f, 0.98f, 1.0f);
    juce::Component::SafePointer<ColorShifter> panel (new ColorShifter (seed));
    editor.addAndMakeVisible (panel.getComponent());
    panel->setBounds (editor.getWidth() / 2 - 75, 0, 150, 150);
    for (int tick = 0; tick < 5; ++tick)
        panel->checkPointer();
    runMessageLoopUntil ([] { return false; }, 300);
    ASSERT_NE (panel, nullptr) << "closed before the pointer could reach it";
    EXPECT_FALSE (panel->hasPointerArrived());

    // On its way there, across the editor, and into the panel.
    mouse.move ({ 100, 200 });
    panel->checkPointer();
    mouse.move (mouse.centreOf (*panel));
    panel->checkPointer();
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->hasPointerArrived());

    // Starts from the seed, kept in the sliders' ranges.
    EXPECT_NEAR (panel->getHueSlider().getValue(), 0.6, 1.0e-3);
    EXPECT_NEAR (panel->getSaturationSlider().getValue(), 0.66, 1.0e-6);
    EXPECT_NEAR (panel->getBrightnessSlider().getValue(), 0.95, 1.0e-6);

    // A slider move recolours everything at once.
    const int before = elsewhere.changes;
    panel->getHueSlider().setValue (0.3, juce::sendNotificationSync);
    EXPECT_EQ (style->findColour (StyleSheet::seedColourId).getARGB(), panel->getColour().getARGB());
    EXPECT_GT (elsewhere.changes, before);
    orvane::test::saveSnapshot (editor, "colour-panel");

    // The 100 ms tick keeps the panel while the pointer is over it and
    // closes it once the pointer has left. (The ticks are run here, right
    // after each move: the pointer is shared with other test processes.)
    panel->checkPointer();
    ASSERT_NE (panel, nullptr);
    mouse.move ({ 10, 280 });
    panel->checkPointer();
    ASSERT_EQ (panel, nullptr);
    EXPECT_EQ (editor.getNumChildComponents(), 1);

    style->setSeedColour (originalSeed);
}

//==============================================================================
class Favourites : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        presettest::clearPresetFolders();
        product = makeControlsProduct();
        presettest::settle (*product);
        for (auto name : { "Alpha", "Beta" })
            presettest::writeMinimalPreset (presetsFolder, "Controls", "Pack", name, "Controls");
    }

    void TearDown() override
    {
        if (product != nullptr)
            presettest::settle (*product);
        presettest::clearPresetFolders();
    }

    EditorShowing showing;
    std::unique_ptr<ControlsProduct> product;
};

TEST_F (Favourites, SlotsShowByWidth)
{
    PresetQuickLaunch row (product.get());
    for (auto [width, shown] : { std::pair<int, int> { 420, 4 }, { 300, 4 }, { 1100, 10 }, { 1400, 10 } })
    {
        row.setSize (width, 30);
        EXPECT_EQ (row.getNumVisibleSlots(), shown) << width;
        for (int i = 0; i < PresetQuickLaunch::numSlots; ++i)
            EXPECT_EQ (row.getSlot (i).isVisible(), i < shown) << width << " slot " << i;
    }
    row.setSize (420, 30);
    EXPECT_EQ (row.getSlot (1).getBounds(), juce::Rectangle<int> ((int) (1 * 103.0f + 4.0f), 4, 103, 22));
}

TEST_F (Favourites, SetLoadClearAndRoundTripThroughTheSettings)
{
    product->loadPreset ("Alpha", true);
    presettest::settle (*product);

    {
        auto row = std::make_unique<PresetQuickLaunch> (product.get());
        row->setSize (600, 34);
        orvane::test::TestWindow window (*row);
        ASSERT_TRUE (window.waitUntilShowing());
        Mouse mouse (*row);
        const auto slotPoint = [&] (int i, int x) { return row->getLocalPoint (&row->getSlot (i), juce::Point<int> (x, 10)); };

        // An empty slot takes the current preset; a second one as well.
        mouse.click (slotPoint (0, 20));
        EXPECT_EQ (row->getSlot (0).name, "Alpha");
        product->loadPreset ("Beta", true);
        presettest::settle (*product);
        mouse.click (slotPoint (2, 20));
        EXPECT_EQ (row->getSlot (2).name, "Beta");
        orvane::test::saveSnapshot (*row, "favourites");

        // A click on a named slot loads it; its right 25 pixels clear it.
        mouse.click (slotPoint (0, 20));
        presettest::settle (*product);
        EXPECT_EQ (product->getCurrentPresetName(), "Alpha");
        const int w = row->getSlot (2).getWidth();
        mouse.click (slotPoint (2, w - 10));
        EXPECT_EQ (row->getSlot (2).name, "");
        mouse.click (slotPoint (3, 20));
        EXPECT_EQ (row->getSlot (3).name, "Alpha");
    }

    // The row went: its names are the processor's favourites, and they are
    // written with its settings.
    EXPECT_EQ (product->getFavourite (0), "Alpha");
    EXPECT_EQ (product->getFavourite (2), "");
    EXPECT_EQ (product->getFavourite (3), "Alpha");
    product->saveSettings();

    const auto file = settingsFolder.get().getChildFile ("Controls.settings");
    ASSERT_TRUE (file.existsAsFile());
    const auto stored = SafeValueTreeReader::readFromFile (file);
    EXPECT_EQ (stored.getProperty ("favorite0").toString(), "Alpha");
    EXPECT_EQ (stored.getProperty ("favorite3").toString(), "Alpha");

    // The next editor shows them.
    product.reset();
    product = makeControlsProduct();
    presettest::settle (*product);
    PresetQuickLaunch next (product.get());
    EXPECT_EQ (next.getSlot (0).name, "Alpha");
    EXPECT_EQ (next.getSlot (2).name, "");
    EXPECT_EQ (next.getSlot (3).name, "Alpha");
}

TEST_F (Favourites, ARowMadeBeforeTheSettingsLoadShowsThemWhenTheyArriveAndNeverWritesBackEmpties)
{
    product->loadPreset ("Alpha", true);
    presettest::settle (*product);
    product->setFavourite (0, {});
    {
        PresetQuickLaunch row (product.get());
        row.setSize (600, 34);
        orvane::test::TestWindow window (row);
        ASSERT_TRUE (window.waitUntilShowing());
        Mouse mouse (row);
        const int w = row.getSlot (0).getWidth();
        mouse.click (row.getLocalPoint (&row.getSlot (0), juce::Point<int> (w - 15, 10))); // the "+"
        ASSERT_EQ (row.getSlot (0).name, "Alpha");
        // Stored at once, not only when the row goes.
        EXPECT_EQ (product->getFavourite (0), "Alpha");
    }
    product->saveSettings();
    const auto file = settingsFolder.get().getChildFile ("Controls.settings");
    ASSERT_EQ (SafeValueTreeReader::readFromFile (file).getProperty ("favorite0").toString(), "Alpha");

    // A restart where the editor is made at once after the processor, as the
    // standalone does: the settings load is still to come.
    product.reset();
    product = makeControlsProduct();
    auto row = std::make_unique<PresetQuickLaunch> (product.get());
    row->setSize (600, 34);
    EXPECT_EQ (row->getSlot (0).name, "") << "made before the settings loaded";

    // They arrive: the row shows them.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return row->getSlot (0).name == "Alpha"; }, 20000));
    presettest::settle (*product);
    orvane::test::TestWindow window (*row);
    ASSERT_TRUE (window.waitUntilShowing());
    orvane::test::saveSnapshot (*row, "favourites-after-restart");

    // Quitting writes nothing the user did not change.
    row.reset();
    product->saveSettings();
    EXPECT_EQ (SafeValueTreeReader::readFromFile (file).getProperty ("favorite0").toString(), "Alpha");
    EXPECT_EQ (product->getFavourite (0), "Alpha");
}

//==============================================================================
TEST (AudioSetUpPanel, TheSharedDeviceSelectorFillsThePanel)
{
    SKIP_WITHOUT_DISPLAY()

    AudioSettingsLayout layout;
    EXPECT_EQ (layout.getWidth(), 400);
    EXPECT_EQ (layout.getHeight(), 500);
    EXPECT_FALSE (layout.isOpaque());
    layout.resized();
    EXPECT_EQ (layout.getSelector().getBounds().withHeight (480), juce::Rectangle<int> (10, 10, 380, 480))
        << "the selector takes the height its rows need";

    // Explicit colours reach the selector's children and grandchildren, with
    // green slider thumbs.
    layout.getSelector().setColour (juce::ComboBox::backgroundColourId, juce::Colours::darkslategrey);
    for (auto* child : layout.getSelector().getChildren())
    {
        EXPECT_EQ (child->findColour (juce::Slider::thumbColourId), juce::Colours::green);
        EXPECT_EQ (child->findColour (juce::ComboBox::backgroundColourId), juce::Colours::darkslategrey);
    }

    orvane::test::TestWindow window (layout);
    ASSERT_TRUE (window.waitUntilShowing());
    orvane::test::saveSnapshot (layout, "audio-setup-panel");
}

//==============================================================================
TEST (TapTempo, TwoTapsSetTheTransportTempoAndASingleTapIsForgotten)
{
    MetronomeWidget strip;
    auto shared = getSharedData();
    const auto tempo = [&] { return shared->playHead.getPosition()->getBpm().orFallback (0.0); };

    for (auto [gap, bpm] : { std::pair<double, double> { 500.0, 120.0 }, { 100.0, 300.0 }, { 6000.0, 20.0 } })
    {
        strip.tap (10000.0);
        EXPECT_TRUE (strip.isTapPending());
        strip.tap (10000.0 + gap);
        EXPECT_FALSE (strip.isTapPending());
        EXPECT_NEAR (tempo(), bpm, 1.0e-3) << gap;
    }

    // A single tap is forgotten after two seconds.
    strip.tap (20000.0);
    strip.tick (21999.0);
    EXPECT_TRUE (strip.isTapPending());
    strip.tick (22001.0);
    EXPECT_FALSE (strip.isTapPending());

    // A typed tempo, kept in range; the field follows the transport.
    strip.getBpmLabel().setText ("90", juce::sendNotificationSync);
    EXPECT_NEAR (tempo(), 90.0, 1.0e-3);
    strip.getBpmLabel().setText ("1000", juce::sendNotificationSync);
    EXPECT_NEAR (tempo(), 300.0, 1.0e-3);
    shared->playHead.setBpm (133.0f);
    strip.tick (30000.0);
    EXPECT_EQ (strip.getBpmLabel().getText(), "133");
    shared->playHead.setBpm (120.0f);
}
} // namespace

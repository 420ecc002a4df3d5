// The built standalone application with no audio device, its presets loaded
// from the header as a user loads them: from the preset box's menu, one after
// the other, then with ">". The files are named as users and installers leave
// them (not formatted, one machine-wide) and the browser is never opened.
// Each shows at once under its formatted name: the curve and the handles, the
// band panel and the name in the box. What each preset looks like comes from
// the same editor made in this process, shown in a window of this process's
// own display with the preset loaded.

#include "standalone/StandaloneHarness.h"

#include "eq/OrvaneEQAP.h"
#include "eq_editor/FilterBandControls.h"
#include "eq_editor/OrvaneEditor.h"
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "shell/AP_Editor.h"
#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "ui/KW_Slider.h"
#include "ui/PresetsComboBox.h"

#include <gtest/gtest.h>

#include <array>
#include <iostream>

#include "standalone/DesktopInput.h"

#ifdef ORVANE_STANDALONE_EXECUTABLE

namespace
{
using namespace orvane::standalone_test;

constexpr int timeoutMs = 30000;

/** A preset as band settings: band 1's frequency and boost, band 2's
    frequency. The band panel shows band 1. Its file is `fileName`.fx, in the
    machine-wide presets when `machineWide` is set. */
struct PresetBands
{
    juce::String name;
    float hz1, boost1, hz2;
    juce::String fileName;
    bool machineWide;
};

// In the menu's order (the pack's presets sorted by name), which is also the
// order ">" steps through.
const PresetBands brightAir { "Bright Air", 9000.0f, 9.0f, 6000.0f, "bright_air", false };
const PresetBands deepMidCut { "Deep Mid Cut", 500.0f, -12.0f, 250.0f, "deep mid cut", true };
const PresetBands warmLift { "Warm Lift", 150.0f, 6.0f, 3000.0f, "warmLift", false };

/** Writes the preset as the product saves one, into the pack "Tests" of the
    presets folder `presets` ("<data root>/Presets"), under its file name. */
void writePreset (const juce::File& presets, const PresetBands& bands)
{
    std::unique_ptr<juce::AudioProcessor> holder (createPluginFilter());
    auto& eq = dynamic_cast<OrvaneEQAP&> (*holder);
    eq.getBandParameter (0, 0)->setRealValue (bands.hz1);
    eq.getBandParameter (0, 1)->setRealValue (bands.boost1);
    eq.getBandParameter (1, 0)->setRealValue (bands.hz2);

    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", bands.fileName, nullptr);
    preset.setProperty ("pack", "Tests", nullptr);
    preset.setProperty ("product_name", eq.getName(), nullptr);
    preset.appendChild (juce::ValueTree ("asset"), nullptr);
    preset.appendChild (eq.saveStateNode (false), nullptr);

    auto file = presets.getChildFile (eq.getName()).getChildFile ("Tests").getChildFile (bands.fileName + ".fx");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (preset.toXmlString());
}

/** The share of pixels in `areas` (editor coordinates) whose colour differs
    by more than `limit` in a channel between what the screen shows of the
    editor at `editorOnScreen` and `reference` (the editor's snapshot),
    `excluded` left out. */
double mismatch (const juce::Image& screen, juce::Point<int> editorOnScreen, const juce::Image& reference,
                 const juce::RectangleList<int>& areas, juce::Rectangle<int> excluded = {}, int limit = 32)
{
    int counted = 0, differing = 0;

    for (const auto& area : areas)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                if (excluded.contains (x, y))
                    continue;

                const auto p = screen.getPixelAt (editorOnScreen.x + x, editorOnScreen.y + y);
                const auto q = reference.getPixelAt (x, y);
                const int worst =
                    juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()));
                ++counted;
                differing += worst > limit ? 1 : 0;
            }

    return counted > 0 ? (double) differing / (double) counted : 1.0;
}

class StandalonePresetLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! orvane::test::haveWindowSystem())
            GTEST_SKIP() << "needs a display for the editor of this process";

        folder = orvane::test::getTestRoot().getNonexistentChildFile ("standalone-preset-load", {}, false);
        folder.createDirectory();
        desktop = std::make_unique<DesktopSession> (folder.getChildFile ("desktop"));
        if (! desktop->isReady())
            GTEST_SKIP() << desktop->getProblem().toStdString();

        x = std::make_unique<XClient> (desktop->getDisplayName());
        input = std::make_unique<Input> (desktop->getDisplayName());
        ASSERT_TRUE (x->isOpen() && input->isOpen());

        // The same presets for the application and for this process.
        for (const auto* bands : { &brightAir, &deepMidCut, &warmLift })
        {
            writePreset (folder.getChildFile (bands->machineWide ? "common-data/Presets" : "user-data/Presets"),
                         *bands);
            writePreset (bands->machineWide ? commonPresetsFolder.get() : presetsFolder.get(), *bands);
        }

        makeReferenceEditor();
    }

    void TearDown() override
    {
        if (app != nullptr)
            app->stop();

        window.reset();
        if (editor != nullptr && reference != nullptr)
            reference->editorBeingDeleted (editor.get());
        editor.reset();
        reference.reset();

        // This process's copies of the presets go with it.
        for (const juce::File& root : { presetsFolder.get(), commonPresetsFolder.get() })
            root.getChildFile ("Orvane EQ/Tests").deleteRecursively();
    }

    /** This process's editor, at the size the application opens its own,
        on this process's display. */
    void makeReferenceEditor()
    {
        reference.reset (dynamic_cast<OrvaneEQAP*> (createPluginFilter()));
        ASSERT_NE (reference, nullptr);
        reference->setAsMasterProcessor (true);
        reference->refreshPresetList();

        // At its design size, as the application opens its own: an editor
        // opens at the width the last one was left at, which an earlier
        // test may have changed.
        if (auto shared = getSharedData())
        {
            const juce::ScopedLock sl (MySharedData::getSettingsLock());
            shared->getSettings (reference->getName()).removeProperty ("width", nullptr);
        }

        editor.reset (reference->createEditorIfNeeded());
        frame = dynamic_cast<AP_Editor*> (editor.get());
        ASSERT_NE (frame, nullptr);
        content = dynamic_cast<OrvaneEditor*> (frame->getContent());
        ASSERT_NE (content, nullptr);

        window = std::make_unique<orvane::test::TestWindow> (*editor);
        ASSERT_TRUE (window->waitUntilShowing());
    }

    /** What the editor shows once `bands` is loaded (the default sound for
        none) and the graph has come to rest. */
    juce::Image referencePicture (const PresetBands* bands)
    {
        if (bands != nullptr)
        {
            reference->loadPreset (bands->name, false);
            EXPECT_TRUE (orvane::test::runMessageLoopUntil (
                [&]
                {
                    return ! reference->isBusy() && reference->getCurrentPresetName() == bands->name
                           && std::abs (reference->getBandParameter (0, 0)->getRealValue() - bands->hz1) < 1.0f;
                },
                timeoutMs))
                << bands->name;
        }

        // The box names the preset and the graph rests.
        auto& graph = content->getGraph();
        auto& box = frame->getLayout().getPresetBox();
        EXPECT_TRUE (orvane::test::runMessageLoopUntil (
            [&]
            {
                return (bands == nullptr || box.getDisplayText() == bands->name) && graph.getFramesRendered() > 0
                       && ! graph.needsNewFrame();
            },
            timeoutMs));

        // A snapshot shows the frame made a paint before: the second one
        // shows the newest.
        const auto name = "standalone-preset-reference-" + (bands != nullptr ? bands->name : juce::String ("default"));
        editor->createComponentSnapshot (editor->getLocalBounds());
        return orvane::test::saveSnapshot (*editor, name.replaceCharacter (' ', '-'));
    }

    /** Starts the application and waits for its painted window. */
    void start()
    {
        app = std::make_unique<Program> (juce::StringArray { ORVANE_STANDALONE_EXECUTABLE },
                                         applicationEnvironment (desktop->getDisplayName(), folder), folder, "app");
        ASSERT_TRUE (app->started());

        waitUntil (
            [&]
            {
                for (const auto& w : x->findWindows ("Orvane EQ"))
                    if (w.mapped && w.pid == app->getPid() && w.bounds.getWidth() > 400)
                        appWindow = w;
                return appWindow.id != 0 || app->hasExited();
            },
            timeoutMs);
        ASSERT_NE (appWindow.id, 0u) << app->getStandardError();

        // Inside JUCE's 4-pixel border, below its 20-pixel title bar.
        editorOnScreen = appWindow.bounds.getPosition() + juce::Point<int> (4, 24);
        ASSERT_EQ (appWindow.bounds.getWidth() - 8, editor->getWidth());
        ASSERT_EQ (appWindow.bounds.getHeight() - 28, editor->getHeight());
    }

    juce::Rectangle<int> inEditor (juce::Component& c) { return editor->getLocalArea (&c, c.getLocalBounds()); }
    juce::Point<int> onScreen (juce::Component& c) { return editorOnScreen + inEditor (c).getCentre(); }

    /** Mapped windows of the application (its main window and open menus). */
    int countAppWindows()
    {
        int n = 0;
        for (const auto& w : x->findWindowsOfProcess (app->getPid()))
            n += w.mapped ? 1 : 0;
        return n;
    }

    /** Chooses preset `index` (0 first) of the first pack in the preset box's
        menu, then moves the pointer off the header. */
    void chooseFromTheBox (int index)
    {
        const int before = countAppWindows();
        input->click (onScreen (frame->getLayout().getPresetBox()));
        ASSERT_TRUE (waitUntil ([&] { return countAppWindows() > before; }, timeoutMs)) << "no menu";
        input->key (XK_Down);
        input->key (XK_Right);
        ASSERT_TRUE (waitUntil ([&] { return countAppWindows() > before + 1; }, timeoutMs)) << "no pack menu";
        for (int i = 0; i < index; ++i)
            input->key (XK_Down);
        input->key (XK_Return);
        ASSERT_TRUE (waitUntil ([&] { return countAppWindows() == before; }, timeoutMs)) << "the menu stayed";
        restThePointer();
    }

    /** The pointer where it highlights nothing the comparison looks at. */
    void restThePointer() { input->move (editorOnScreen + juce::Point<int> (editor->getWidth() - 60, 12)); }

    /** How the screen compares with the reference pictures: the share of
        pixels in the graph (the band panel left out) that differ from
        picture `picture`, and which picture the dials of the band panel's
        knobs and the name in the preset box are nearest to. */
    struct Comparison
    {
        double graph = 1.0;
        int nearestDials = -1, nearestName = -1;
        juce::String toString() const
        {
            return juce::String::formatted ("graph %.4f, knob dials nearest to picture %d, name nearest to picture %d",
                                            graph, nearestDials, nearestName);
        }
    };

    /** The band panel's knobs without their labels (which show a value for
        a while after it changes). */
    juce::RectangleList<int> knobDials()
    {
        juce::RectangleList<int> dials;
        for (auto* child : content->getBandPanel().getChildren())
            if (auto* knob = dynamic_cast<KW_Slider*> (child); knob != nullptr && knob->isVisible())
                dials.add (inEditor (*knob).withBottom (inEditor (knob->getNameLabel()).getY()));
        return dials;
    }

    Comparison compare (const juce::Image& screen, int picture)
    {
        Comparison c;
        c.graph = mismatch (screen, editorOnScreen, pictures[(size_t) picture], inEditor (content->getGraph()),
                            inEditor (content->getBandPanel()));

        // This process draws the text of its snapshots a little differently
        // from a window's paint, and the knobs' dials take only a few pixels
        // of the panel: the dials are compared where they differ by more than
        // that drawing does, the name inside the box's outline wherever it
        // lies, a pixel's shift either way allowed. Each is the picture's it
        // is nearest to.
        const auto dials = knobDials();
        const auto name = inEditor (frame->getLayout().getPresetBox()).reduced (3);
        double nearestDials = 2.0, nearestName = 2.0;
        for (size_t k = 0; k < pictures.size(); ++k)
        {
            if (const auto m = mismatch (screen, editorOnScreen, pictures[k], dials, {}, 64); m < nearestDials)
            {
                nearestDials = m;
                c.nearestDials = (int) k;
            }

            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (const auto m = mismatch (screen, editorOnScreen + juce::Point<int> (dx, dy), pictures[k], name);
                        m < nearestName)
                    {
                        nearestName = m;
                        c.nearestName = (int) k;
                    }
        }

        return c;
    }

    /** Waits until the screen shows reference picture `picture` (its graph and
        band panel, and its name in the box); the time it took in `ms`. */
    bool waitForPicture (int picture, const juce::String& shotName, double& ms, Comparison& last)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::Image screen;
        const bool shown = waitUntil (
            [&]
            {
                screen = x->captureScreen();
                last = compare (screen, picture);
                return last.graph < 0.005 && last.nearestDials == picture && last.nearestName == picture;
            },
            timeoutMs);
        ms = juce::Time::getMillisecondCounterHiRes() - start;
        saveSnapshot (screen.getClippedImage (editor->getLocalBounds() + editorOnScreen), shotName);
        return shown;
    }

    juce::File folder;
    std::unique_ptr<DesktopSession> desktop;
    std::unique_ptr<XClient> x;
    std::unique_ptr<Input> input;
    std::unique_ptr<Program> app;
    XClient::Window appWindow;
    juce::Point<int> editorOnScreen;

    std::unique_ptr<OrvaneEQAP> reference;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    AP_Editor* frame = nullptr;
    OrvaneEditor* content = nullptr;
    std::unique_ptr<orvane::test::TestWindow> window;
    /** The editor at rest with the default sound, then with each preset. */
    std::array<juce::Image, 4> pictures;
};

//==============================================================================
TEST_F (StandalonePresetLoad, EachPresetShowsAtOnceWithoutAudioAndNextStepsOnFromIt)
{
    enum
    {
        atStart,
        ofBrightAir,
        ofDeepMidCut,
        ofWarmLift
    };
    pictures = { referencePicture (nullptr), referencePicture (&brightAir), referencePicture (&deepMidCut),
                 referencePicture (&warmLift) };

    start();
    restThePointer();

    // The comparison tells the presets apart: the fresh window shows the
    // default sound, not a preset's.
    double ms = 0.0;
    Comparison c;
    ASSERT_TRUE (waitForPicture (atStart, "standalone-preset-load-start", ms, c)) << c.toString();
    EXPECT_GT (compare (x->captureScreen(), ofBrightAir).graph, 0.005);

    chooseFromTheBox (0);
    EXPECT_TRUE (waitForPicture (ofBrightAir, "standalone-preset-load-bright-air", ms, c)) << c.toString();
    std::cout << "Bright Air shown after " << ms << " ms" << std::endl;

    chooseFromTheBox (1);
    EXPECT_TRUE (waitForPicture (ofDeepMidCut, "standalone-preset-load-deep-mid-cut", ms, c)) << c.toString();
    std::cout << "Deep Mid Cut shown after " << ms << " ms" << std::endl;

    // ">" steps on from the preset loaded last.
    input->click (onScreen (frame->getLayout().getNextButton()));
    restThePointer();
    EXPECT_TRUE (waitForPicture (ofWarmLift, "standalone-preset-load-next", ms, c)) << c.toString();
    std::cout << "Warm Lift shown after " << ms << " ms" << std::endl;
}
} // namespace

#endif

// The editor in a real window asks for no repaint while nothing it shows
// changes, and a change repaints only where it shows. The test drives the
// paced views and the running timers itself and records every repaint that
// reaches the window, so no outcome depends on how fast the machine is.

#include "EditorTestSupport.h"

#include "eq_editor/OrvaneEditor.h"
#include "eq_editor/ParaFreqGraph.h"
#include "services/MySharedData.h"
#include "shell/AP_Editor.h"
#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "ui/KW_Slider.h"
#include "ui/SyncRepaintComponent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
using namespace orvane::test;

/** Every area that asks the window to repaint. JUCE hands a repaint that
    reaches a component with a cached image to that image first; the peer
    paints a top-level component without asking its cached image, so the
    window paints as before. */
struct RepaintRecorder : juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Component& c) : owner (c) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.add (owner.getLocalBounds()); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
    void releaseResources() override {}

    juce::Component& owner;
    juce::RectangleList<int> areas;
};

/** The timer callbacks and paced blanks of everything in `root`, once, at
    `nowSeconds`; then the messages they posted. */
void driveTick (juce::Component& root, double nowSeconds)
{
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (auto* paced = dynamic_cast<SyncRepaintComponent*> (&c))
            paced->handleVerticalBlank (nowSeconds);

        // Knobs tick on a shared timer of their own and keep theirs stopped.
        if (auto* timer = dynamic_cast<juce::Timer*> (&c);
            timer != nullptr && (timer->isTimerRunning() || dynamic_cast<KW_Slider*> (&c) != nullptr))
            timer->timerCallback();

        for (auto* child : c.getChildren())
            visit (*child);
    };

    visit (root);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
}

/** The largest difference of one colour channel between two pictures of
    one size. */
int worstChannelDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = juce::jmax (worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()));
        }
    return worst;
}

/** The processor's editor in a real window, its spectra at rest (no audio). */
class EditorAtRest : public ::testing::Test
{
protected:
    void open (double scale)
    {
        eq = makePreparedEQ();
        ASSERT_NE (eq, nullptr);

        // The settings load on the processor's own thread, then set "Live"
        // on this one: all of that lands before the editor is watched.
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          {
                                              const juce::ScopedLock sl (eq->stateLock);
                                              return eq->settings.hasProperty ("pluginName") && ! eq->isBusy();
                                          },
                                          10000));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        // At its design size: an editor opens at the width the last one was
        // left at, which an earlier test may have changed.
        if (auto shared = getSharedData())
        {
            const juce::ScopedLock sl (MySharedData::getSettingsLock());
            shared->getSettings (eq->getName()).removeProperty ("width", nullptr);
        }

        editor.reset (eq->createEditorIfNeeded());
        frame = dynamic_cast<AP_Editor*> (editor.get());
        ASSERT_NE (frame, nullptr);
        content = dynamic_cast<OrvaneEditor*> (frame->getContent());
        ASSERT_NE (content, nullptr);

        editor->setSize (juce::roundToInt (editor->getWidth() * scale), juce::roundToInt (editor->getHeight() * scale));

        window = std::make_unique<TestWindow> (*editor);
        ASSERT_TRUE (window->waitUntilShowing());

        auto& graph = content->getGraph();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return graph.getFramesRendered() >= 1; }, 10000));

        // Without audio the spectra fade out, then their threads rest.
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          {
                                              for (auto* view : { &graph.getInputView(), &graph.getOutputView(), &graph.getDifferenceView() })
                                                  if (view->isShown() && ! view->isResting())
                                                      return false;
                                              return true;
                                          },
                                          30000));

        recorder = new RepaintRecorder (*editor);
        editor->setCachedComponentImage (recorder);
    }

    void TearDown() override
    {
        window.reset();
        if (editor != nullptr)
        {
            eq->editorBeingDeleted (editor.get());
            editor.reset();
        }
        eq.reset();
    }

    /** A click with the left button in the middle of `component`, then the
        messages it posted. */
    static void click (juce::Component& component)
    {
        const auto centre = component.getLocalBounds().getCentre().toFloat();
        deliverMouse (component, centre, {});
        deliverMouse (component, centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        deliverMouse (component, centre, {});
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    /** `ticks` driven ticks; the areas they asked to repaint. With
        `silentBlocks`, that many blocks of silence go through the processor
        before each tick, as a host that plays nothing sends them. */
    juce::RectangleList<int> run (int ticks, int silentBlocks = 0)
    {
        recorder->areas.clear();
        juce::AudioBuffer<float> silence (2, 512);
        juce::MidiBuffer midi;

        for (int i = 0; i < ticks; ++i)
        {
            for (int b = 0; b < silentBlocks; ++b)
            {
                silence.clear();
                eq->processBlock (silence, midi);
            }
            driveTick (*editor, now += 0.05);
        }
        return recorder->areas;
    }

    /** Ticks until three in a row repaint nothing and the graph has no frame
        left to render (at most `limit`). A graph renders an unchanged frame
        once more before it rests, and that frame repaints nothing. */
    bool settle (int limit = 2000)
    {
        for (int i = 0, quiet = 0; i < limit; ++i)
        {
            quiet = run (1).isEmpty() && ! content->getGraph().needsNewFrame() ? quiet + 1 : 0;
            if (quiet == 3)
                return true;
        }
        return false;
    }

    std::unique_ptr<OrvaneEQAP> eq;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    AP_Editor* frame = nullptr;
    OrvaneEditor* content = nullptr;
    std::unique_ptr<TestWindow> window;
    RepaintRecorder* recorder = nullptr; // owned by the editor
    /** The driven clock: a day ahead of the display's own blanks, which
        then never find a paced repaint due, so that only the driven ticks
        pace the views. */
    double now = juce::Time::getMillisecondCounterHiRes() * 0.001 + 86400.0;
};

class EditorRepaints : public EditorAtRest,
                       public ::testing::WithParamInterface<double>
{
};

TEST_P (EditorRepaints, IdleAndSilentNothingRepaintsAndABandChangeRepaintsOnlyTheGraph)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    open (GetParam());
    auto& graph = content->getGraph();
    ASSERT_TRUE (settle());

    const int framesBefore = graph.getFramesRendered();
    const auto idleAreas = run (200);
    EXPECT_TRUE (idleAreas.isEmpty()) << idleAreas.getBounds().toString();
    EXPECT_EQ (graph.getFramesRendered(), framesBefore);

    // A host playing silence changes nothing either, once its first blocks
    // went through.
    run (50, 5);
    const int framesSilent = graph.getFramesRendered();
    const auto silentAreas = run (200, 5);
    EXPECT_TRUE (silentAreas.isEmpty()) << silentAreas.getBounds().toString();
    EXPECT_EQ (graph.getFramesRendered(), framesSilent);
    EXPECT_FALSE (graph.needsNewFrame());

    // Band 3 (not the one the band panel shows) moves: only the graph
    // repaints, renders, and then rests again.
    ASSERT_NE (graph.getSelectedBand(), 2);
    auto& freq = *eq->getBandParameter (2, 0);
    freq.setValueInternal (juce::jlimit (0.0f, 1.0f, freq.getValue() + 0.1f), true, 0.0);

    const auto areas = run (10);
    ASSERT_FALSE (areas.isEmpty());
    const auto graphArea = editor->getLocalArea (&graph, graph.getLocalBounds());
    EXPECT_TRUE (graphArea.contains (areas.getBounds())) << areas.getBounds().toString() << " in " << graphArea.toString();
    EXPECT_GT (graph.getFramesRendered(), framesBefore);

    ASSERT_TRUE (settle());
    const auto restedAreas = run (100);
    EXPECT_TRUE (restedAreas.isEmpty()) << restedAreas.getBounds().toString();

    // What rests on screen is the newest picture: a snapshot paints the
    // frame shown and renders the next from the same inputs, which the
    // second snapshot shows.
    const auto name = "editor_repaints_after_band_change_x" + juce::String (GetParam());
    const auto shown = saveSnapshot (*editor, name);
    const auto next = saveSnapshot (*editor, name + "_next");
    ASSERT_EQ (shown.getBounds(), next.getBounds());
    EXPECT_LE (worstChannelDifference (shown, next), 1);
}

TEST_P (EditorRepaints, TheGridIsDrawnOnceAndLaidOverEveryFrameWithTheSamePixels)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    open (GetParam());
    auto& graph = content->getGraph();
    ASSERT_TRUE (settle());

    // At rest the grid and its labels are not drawn again.
    const int drawings = graph.getOverlayDrawings();
    EXPECT_GT (drawings, 0);
    run (100);
    EXPECT_EQ (graph.getOverlayDrawings(), drawings);

    // Compared with the grid drawn with each frame: first at rest, then after
    // a band raised past the top of the level range moved the grid's rows.
    for (const bool raised : { false, true })
    {
        if (raised)
        {
            const float topBefore = graph.getLevelRange().top;
            auto& level = *eq->getBandParameter (2, 1);
            level.setValueInternal (1.0f, true, 0.0);
            ASSERT_TRUE (settle());
            ASSERT_GT (graph.getLevelRange().top, topBefore);
            EXPECT_GT (graph.getOverlayDrawings(), drawings);
        }

        const auto name = "graph_grid_" + juce::String (raised ? "raised" : "rest") + "_x" + juce::String (GetParam());
        graph.setOverlayCacheBypassed (false);
        const auto cached = saveSnapshot (*editor, name + "_cached");
        graph.setOverlayCacheBypassed (true);
        const auto direct = saveSnapshot (*editor, name + "_direct");
        graph.setOverlayCacheBypassed (false);

        ASSERT_EQ (cached.getBounds(), direct.getBounds());
        EXPECT_LE (worstChannelDifference (cached, direct), 1) << name;

        // The grid does show: the same picture without it differs.
        graph.showOverlay = false;
        const auto bare = saveSnapshot (*editor, name + "_bare");
        graph.showOverlay = true;
        EXPECT_GT (worstChannelDifference (cached, bare), 8) << name;
    }
}

INSTANTIATE_TEST_SUITE_P (DesignSizeAndTwice, EditorRepaints, ::testing::Values (1.0, 2.0));

class EditorOnWholePixels : public EditorAtRest,
                            public ::testing::WithParamInterface<double>
{
};

TEST_P (EditorOnWholePixels, TheFadedGraphLandsOnWholePixelsWithThePictureItHadResampled)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    open (GetParam());
    auto& graph = content->getGraph();
    ASSERT_TRUE (settle());

    // The picture copied onto whole pixels against the one the renderer
    // resamples from the graph's place, both of the same frame.
    const auto name = "graph_whole_pixels_x" + juce::String (GetParam());
    graph.setSubpixelSnapBypassed (true);
    const auto resampled = saveSnapshot (*editor, name + "_resampled");
    graph.setSubpixelSnapBypassed (false);
    const auto snapped = saveSnapshot (*editor, name + "_snapped");
    const auto shift = graph.getCanvasSubpixelShift();

    // Where the layout puts the graph between pixels, the canvas is drawn
    // shifted; at the design size and at twice it there is nothing to shift.
    const auto origin = editor->getLocalPoint (&graph, juce::Point<float>());
    const bool between = std::abs (origin.x - std::round (origin.x)) > 1.0e-3f
                         || std::abs (origin.y - std::round (origin.y)) > 1.0e-3f;
    EXPECT_EQ (! shift.isOrigin(), between) << origin.toString();

    ASSERT_EQ (resampled.getBounds(), snapped.getBounds());

    if (! between)
    {
        EXPECT_LE (worstChannelDifference (resampled, snapped), 1) << name;
        return;
    }

    // Between pixels the resampled picture went through one more bilinear
    // pass (softer by a fraction of a pixel), so antialiased pixels differ a
    // little; a picture out of place by half a pixel or more would differ at
    // every edge. Few differ by more than 8.
    int clearlyDifferent = 0;
    for (int y = 0; y < snapped.getHeight(); ++y)
        for (int x = 0; x < snapped.getWidth(); ++x)
        {
            const auto p = resampled.getPixelAt (x, y), q = snapped.getPixelAt (x, y);
            clearlyDifferent += juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                            std::abs (p.getBlue() - q.getBlue())) > 8 ? 1 : 0;
        }
    EXPECT_LT (clearlyDifferent, snapped.getWidth() * snapped.getHeight() / 100) << name;
}

INSTANTIATE_TEST_SUITE_P (DesignSizeTwiceAndBetween, EditorOnWholePixels, ::testing::Values (1.0, 2.0, 1.37));

class EditorLayersOnDevice : public EditorAtRest,
                             public ::testing::WithParamInterface<double>
{
protected:
    /** Paints until two snapshots in a row find the graph's images made
        for where the canvas falls: the first paints measure the fraction of
        a pixel the canvas falls off whole ones and make the frames there
        (the frame shown is the one made a paint before). */
    juce::Image snapshotOnDevice (const juce::String& name)
    {
        auto& graph = content->getGraph();
        juce::Image image;
        for (int i = 0, steady = 0; i < 12 && steady < 2; ++i)
        {
            const int before = graph.getResampledDraws();
            image = saveSnapshot (*editor, name);
            steady = graph.getResampledDraws() == before ? steady + 1 : 0;
        }
        return image;
    }
};

TEST_P (EditorLayersOnDevice, EveryLayerIsCopiedOntoTheDevicePixelsAndShowsTheSamePicture)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    const double scale = GetParam();
    open (scale);
    auto& graph = content->getGraph();
    ASSERT_TRUE (settle());

    const auto name = "graph_device_layers_x" + juce::String (scale);
    const auto still = snapshotOnDevice (name);

    // The frame shown is the graph's own size: at 1x those are the device
    // pixels it covers; scaled, it is stretched over them as before.
    EXPECT_EQ (graph.getFrontImage().getWidth(), graph.getWidth()) << name;
    EXPECT_EQ (graph.getFrontImage().getHeight(), graph.getHeight()) << name;

    // New frames (a band moves, the grid's rows follow its level) are made
    // where the canvas falls. At 1x they are copied there, as are the grid
    // and the sheen: no paint resamples any of them. Scaled, only the frame
    // is stretched, once per paint.
    const int resampled = graph.getResampledDraws();
    auto& level = *eq->getBandParameter (2, 1);
    level.setValueInternal (1.0f, true, 0.0);
    ASSERT_TRUE (settle());
    const int paintsBefore = graph.getResampledDraws();
    const auto moved = saveSnapshot (*editor, name + "_moved");
    if (scale == 1.0)
    {
        EXPECT_EQ (graph.getResampledDraws(), resampled) << name;
    }
    else
    {
        EXPECT_LE (graph.getResampledDraws() - paintsBefore, 1) << name << ": only the frame is stretched";
    }
    ASSERT_EQ (still.getBounds(), moved.getBounds());
    EXPECT_GT (worstChannelDifference (still, moved), 8) << "the band moved on screen";

    // Against the straightforward drawing: frames at the graph's own size,
    // grid and sheen drawn onto the canvas, stretched where it is scaled.
    graph.setDeviceLayersBypassed (true);
    saveSnapshot (*editor, name + "_straight");
    const auto straight = saveSnapshot (*editor, name + "_straight");
    graph.setDeviceLayersBypassed (false);
    const auto copied = snapshotOnDevice (name + "_copied");
    ASSERT_EQ (straight.getBounds(), copied.getBounds());

    // Between whole scales the grid's text and the sheen are rasterised
    // once for the canvas's placement rather than in each paint's own pass,
    // where an edge may round one step the other way.
    const int tolerance = scale == std::round (scale) ? 1 : 2;
    EXPECT_LE (worstChannelDifference (straight, copied), tolerance) << name;
}

INSTANTIATE_TEST_SUITE_P (DesignSizeTwiceAndBetween, EditorLayersOnDevice, ::testing::Values (1.0, 2.0, 2.01, 1.37));

TEST_F (EditorAtRest, AtEverySizeTheCornerFollowsThePointerAndClicksAreAnswered)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    open (1.0);
    ASSERT_NE (editor->resizableCorner, nullptr);
    const auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);

    const int designWidth = editor->getWidth(), designHeight = editor->getHeight();
    const int widths[] = { limits->getMinimumWidth(), designWidth, designWidth * 3 / 2, 2 * designWidth,
                           limits->getMaximumWidth() };

    for (const int width : widths)
    {
        // The corner dragged so that the window's width lands on `width`.
        // In the window's coordinates, which the drag does not move (the
        // corner does).
        auto& corner = *editor->resizableCorner;
        const auto from = editor->getLocalPoint (&corner, corner.getLocalBounds().getCentre().toFloat());
        const float dx = (float) (width - editor->getWidth());
        const float dy = dx * (float) designHeight / (float) designWidth;
        dragWithMouse (*editor, from, from + juce::Point<float> (dx, dy), 6);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

        if (width == limits->getMinimumWidth())
        {
            EXPECT_LT (editor->getWidth(), designWidth / 2); // held by the height's limit as well
        }
        else
        {
            EXPECT_NEAR (editor->getWidth(), width, 0.05 * width) << width;
        }
        if (width >= designWidth)
        {
            EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), (double) designWidth / designHeight, 0.02) << width;
        }

        // At rest the window asks for nothing at any size ...
        ASSERT_TRUE (settle()) << width;

        // ... and a click is answered: the side column's button toggles.
        auto& collapse = content->getCollapseButton();
        if (! collapse.isShowing() || content->getGraph().getBounds() == content->getLocalBounds())
            continue; // the small views have no side column

        const bool before = collapse.getToggleState();
        click (collapse);
        EXPECT_NE (collapse.getToggleState(), before) << width;
        ASSERT_TRUE (settle()) << width;
    }
}
} // namespace

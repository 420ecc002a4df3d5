// The XY graph base: parameter binding, offscreen image sizes, the paced
// double-buffered render loop, handles, mouse gestures and the FPS text.

#include "eq/OrvaneEQAP.h"
#include "parameters/MidiParam.h"
#include "services/MySharedData.h"
#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "ui/StyleSheet.h"
#include "ui/UiSession.h"
#include "ui/XY_Graph.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace orvane::test;

/** Renders each frame as one flat colour, alternating red and blue, so the
    frame on screen tells which render it came from. */
struct FlatGraph : XY_Graph
{
    using XY_Graph::XY_Graph;

    // Draws only into the back image. The count drives the colour: render 1 is red, 2 is blue, 3
    // is red, and so on.
    void renderGraph() override
    {
        ++renders;
        lastColour = (renders % 2 == 1) ? juce::Colours::red : juce::Colours::blue;
        auto& image = getBackImage();
        image.clear (image.getBounds(), lastColour);
    }

    int renders = 0;
    juce::Colour lastColour;
};

// The cast decides ownership: on success p gives up the processor to the returned pointer;
// otherwise p deletes it and a null pointer is returned.
std::unique_ptr<OrvaneEQAP> makeEQ()
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    auto* eq = dynamic_cast<OrvaneEQAP*> (p.get());
    if (eq != nullptr)
        p.release();
    return std::unique_ptr<OrvaneEQAP> (eq);
}

/** Gestures a host sees, by host index. */
struct Gestures : juce::AudioProcessorListener
{
    // These two callbacks are not needed here and only fill in the listener interface.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { ++begins[i]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ++ends[i]; }
    // Keyed by host index. operator[] in the test adds zero entries for the indexes it reads, so
    // the size check counts those keys too.
    std::map<int, int> begins, ends;
};

// A failed ASSERT_NE returns only from this helper. The one-millisecond dispatch loop lets the
// delivered event be handled before the caller reads the parameters.
void mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods)
{
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    deliverPointerEvent (*peer, p, mods);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

// Sum of the absolute red, green and blue differences, from 0 to 3. Alpha is ignored.
float distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getFloatRed() - b.getFloatRed()) + std::abs (a.getFloatGreen() - b.getFloatGreen())
           + std::abs (a.getFloatBlue() - b.getFloatBlue());
}

/** Post Gain (1) on x and band 1's Freq (2) on y, in a 400 x 300 window. */
class XYGraphOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also skips the test body; TearDown then finds shared still null.
        if (! haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        eq = makeEQ();
        ASSERT_NE (eq, nullptr);
        shared = getSharedData();
        // TearDown sets this back to false, along with debugView.
        UiSession::get (*shared).editorShowing = true;

        graph = std::make_unique<FlatGraph> (eq.get(), 1, 2);
        graph->setSize (400, 300);
        window = std::make_unique<TestWindow> (*graph);
        ASSERT_TRUE (window->waitUntilShowing());
        // Two renders finish before the body runs, so each test starts with frames on screen.
        ASSERT_TRUE (waitForRenders (2));
    }

    // Destroyed in order: the window before the graph it shows, and the graph before the processor
    // it points at.
    void TearDown() override
    {
        window.reset();
        graph.reset();
        eq.reset();
        if (shared != nullptr)
        {
            UiSession::get (*shared).editorShowing = false;
            UiSession::get (*shared).debugView = false;
        }
    }

    // The target counts from the renders so far, so it waits for that many new ones, for up to 5
    // s.
    bool waitForRenders (int more)
    {
        const int target = graph->renders + more;
        return runMessageLoopUntil ([&] { return graph->renders >= target; }, 5000);
    }

    std::unique_ptr<OrvaneEQAP> eq;
    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<FlatGraph> graph;
    std::unique_ptr<TestWindow> window;
};

//==============================================================================
TEST (XYGraph, BindsParametersOnlyWhenBothIndexesAreGiven)
{
    auto eq = makeEQ();
    ASSERT_NE (eq, nullptr);

    // A negative index on either axis leaves both unbound, while an index beyond the array, 9999,
    // unbinds only its own axis.
    struct Case { int x, y; bool xBound, yBound; };
    const Case cases[] = { { 1, 2, true, true },
                           { -1, 2, false, false },
                           { 1, -1, false, false },
                           { 1, 9999, true, false } }; // beyond the array: nothing there

    for (const auto& c : cases)
    {
        FlatGraph graph (eq.get(), c.x, c.y);
        EXPECT_EQ (graph.getXParam() != nullptr, c.xBound) << c.x << ", " << c.y;
        EXPECT_EQ (graph.getYParam() != nullptr, c.yBound) << c.x << ", " << c.y;
    }

    // With no processor nothing is bound, yet the graph still reports itself active.
    FlatGraph unbound (nullptr, 1, 2);
    EXPECT_EQ (unbound.getXParam(), nullptr);
    EXPECT_TRUE (unbound.isGraphActive());
}

TEST (XYGraph, OffscreenImagesFollowTheSizeUpTo1280By720)
{
    struct Case { int w, h, imageW, imageH; };
    // Below a minimum width or height the images keep their earlier 500 x 500 size. Otherwise they
    // follow the component, capped at 1280 x 720: 2000 x 1000 gives 1280 x 720.
    const Case cases[] = { { 30, 200, 500, 500 },   // too narrow: the images stay
                           { 300, 10, 500, 500 },   // too low
                           { 300, 200, 300, 200 },
                           { 2000, 1000, 1280, 720 } };

    for (const auto& c : cases)
    {
        FlatGraph graph (nullptr, -1, -1);
        graph.setSize (c.w, c.h);
        EXPECT_EQ (graph.getFrontImage().getWidth(), c.imageW) << c.w << " x " << c.h;
        EXPECT_EQ (graph.getFrontImage().getHeight(), c.imageH) << c.w << " x " << c.h;
        // The back and front images must always share bounds.
        EXPECT_EQ (graph.getBackImage().getBounds(), graph.getFrontImage().getBounds());
    }
}

TEST_F (XYGraphOnScreen, PressAndDragSetBothParametersInsideOneGestureEach)
{
    Gestures host;
    eq->addListener (&host);
    auto* x = graph->getXParam();
    auto* y = graph->getYParam();
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);

    // The top-left corner is x = 0, y = 1.
    mouseAt (*graph, { 0.0f, 0.0f }, left);
    EXPECT_FLOAT_EQ (x->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (y->getValue(), 1.0f);

    // Beyond the graph both clamp.
    mouseAt (*graph, { 900.0f, 900.0f }, left);
    EXPECT_FLOAT_EQ (x->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (y->getValue(), 0.0f);
    // In a 400 x 300 graph, x = 100 / 400 = 0.25 and y = 1 - 75 / 300 = 0.75.
    mouseAt (*graph, { 100.0f, 75.0f }, left);
    EXPECT_NEAR (x->getValue(), 0.25f, 1e-4f);
    EXPECT_NEAR (y->getValue(), 0.75f, 1e-4f);
    // Empty modifiers release the button, which ends the gesture.
    mouseAt (*graph, { 100.0f, 75.0f }, {});

    // Press and two drags together make exactly one begin and one end for each parameter, and no
    // other parameter sees a gesture.
    for (auto* p : { x, y })
    {
        EXPECT_EQ (host.begins[p->getHostIndex()], 1);
        EXPECT_EQ (host.ends[p->getHostIndex()], 1);
    }
    EXPECT_EQ (host.begins.size(), 2u);

    eq->removeListener (&host);
}

TEST_F (XYGraphOnScreen, WithoutAParameterPressesChangeNothingAndAMissingYIsSkipped)
{
    // No parameters at all.
    window.reset();
    // The window is destroyed first because it shows the old graph. An x index of -1 leaves both
    // axes unbound.
    graph = std::make_unique<FlatGraph> (eq.get(), -1, 2);
    graph->setSize (400, 300);
    window = std::make_unique<TestWindow> (*graph);
    ASSERT_TRUE (window->waitUntilShowing());

    const float post = eq->getPostGainParameter()->getValue();
    mouseAt (*graph, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier);
    mouseAt (*graph, { 10.0f, 10.0f }, {});
    EXPECT_EQ (eq->getPostGainParameter()->getValue(), post);

    // Only x bound: x follows, nothing breaks for the missing y.
    window.reset();
    // A y index of 9999 binds x alone.
    graph = std::make_unique<FlatGraph> (eq.get(), 1, 9999);
    graph->setSize (400, 300);
    window = std::make_unique<TestWindow> (*graph);
    ASSERT_TRUE (window->waitUntilShowing());

    mouseAt (*graph, { 200.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier);
    mouseAt (*graph, { 300.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier);
    mouseAt (*graph, { 300.0f, 10.0f }, {});
    // The press at 200 sets 0.5 and the drag to 300 sets 300 / 400 = 0.75.
    EXPECT_NEAR (eq->getPostGainParameter()->getValue(), 0.75f, 1e-4f);
}

TEST_F (XYGraphOnScreen, HandlesShowHostAndModulatedPositions)
{
    auto* x = graph->getXParam();
    auto* y = graph->getYParam();
    // 0.25 and 0.5 put the host handle at (0.25 * 400, (1 - 0.5) * 300) = (100, 150).
    x->setValueInternal (0.25f, false, 0.0);
    y->setValueInternal (0.5f, false, 0.0);

    // No modulation: only the host handle, at (100, 150), in the accent colour.
    ASSERT_TRUE (waitForRenders (2));
    auto image = saveSnapshot (*graph, "xy_graph_host_handle");
    const auto accent = graph->findColour (StyleSheet::accentColourId);
    // A pixel far from the handle gives the plain frame colour.
    const auto frame = image.getPixelAt (20, 280);
    // The handle pixel must be near the accent colour mixed 40 % toward the frame colour, and
    // clearly differ from the frame.
    EXPECT_LT (distance (image.getPixelAt (100, 150), accent.interpolatedWith (frame, 0.4f)), 0.6f);
    EXPECT_GT (distance (image.getPixelAt (100, 150), frame), 0.3f);

    // A modulation offset 4 px away: still no second handle.
    x->getValueObject()->publishedModulationOffset = 4.0f / 400.0f;
    ASSERT_TRUE (waitForRenders (2));
    image = graph->createComponentSnapshot (graph->getLocalBounds());
    EXPECT_LT (distance (image.getPixelAt (108, 150), image.getPixelAt (125, 150)), 0.05f);

    // 0.25 of the width away (100 px): a second handle and the line to it.
    x->getValueObject()->publishedModulationOffset = 0.25f;
    ASSERT_TRUE (waitForRenders (2));
    image = saveSnapshot (*graph, "xy_graph_modulated_handle");
    // Pixel (200, 150) is the second handle, and (150, 150) lies on the line from 100 to 200; both
    // must differ from pixels just below them.
    EXPECT_GT (distance (image.getPixelAt (200, 150), image.getPixelAt (200, 170)), 0.05f);
    EXPECT_GT (distance (image.getPixelAt (150, 150), image.getPixelAt (150, 160)), 0.05f);
    // Set back to zero so that no offset is left behind.
    x->getValueObject()->publishedModulationOffset = 0.0f;
}

TEST_F (XYGraphOnScreen, SwitchedOffItFreezesTheLastFrameWithoutHandles)
{
    graph->getXParam()->setValueInternal (0.5f, false, 0.0);
    graph->getYParam()->setValueInternal (0.5f, false, 0.0);
    ASSERT_TRUE (waitForRenders (2));

    // Turning the processor's enabled parameter off makes the graph inactive at once.
    eq->enabledParam.setRealValue (0.0f);
    EXPECT_FALSE (graph->isGraphActive());

    // Let the canvas paint a few times more: nothing is rendered.
    const int rendersWhenOff = graph->renders;
    const auto lastColour = graph->lastColour;
    // Each snapshot paints the component, yet no paint may start a render.
    for (int i = 0; i < 3; ++i)
        graph->createComponentSnapshot (graph->getLocalBounds());
    EXPECT_EQ (graph->renders, rendersWhenOff);

    // The newest frame stays on screen, and the handle is gone.
    const auto image = saveSnapshot (*graph, "xy_graph_frozen");
    // (200, 150) is where the handle for 0.5, 0.5 would be. It shows only the last rendered
    // colour.
    EXPECT_LT (distance (image.getPixelAt (60, 60), lastColour), 0.2f);
    EXPECT_LT (distance (image.getPixelAt (200, 150), lastColour), 0.2f);

    // Switched on again, rendering starts once more.
    eq->enabledParam.setRealValue (1.0f);
    EXPECT_TRUE (waitForRenders (1));
}

TEST_F (XYGraphOnScreen, TheFpsTextNeedsShowDebugAndAGraphOfAtLeast50By50)
{
    // FlatGraph paints only red or blue, so near-white pixels in this 100 x 30 region can only
    // come from the text.
    const auto whitePixels = [this]
    {
        // The counter shows the rate between this paint and the one before.
        const auto image = graph->createComponentSnapshot (graph->getLocalBounds());

        int count = 0;
        for (int y = 35; y < 65; ++y)
            for (int x = 10; x < 110; ++x)
                if (image.getPixelAt (x, y).getPerceivedBrightness() > 0.9f)
                    ++count;
        return count;
    };

    // debugView starts off, as TearDown leaves it, so no text shows.
    EXPECT_EQ (whitePixels(), 0);

    // Paced repaints run in between; once two paints come less than a
    // second apart the text shows.
    UiSession::get (*shared).debugView = true;
    EXPECT_TRUE (runMessageLoopUntil ([&] { return whitePixels() > 20; }, 5000));
    saveSnapshot (*graph, "xy_graph_fps");

    // Width 49 is just under the 50 px the text needs.
    graph->setSize (49, 300);
    // The predicate is never true, so this just runs the loop for 30 ms to let a repaint happen.
    runMessageLoopUntil ([] { return false; }, 30);
    EXPECT_EQ (whitePixels(), 0);
}
} // namespace

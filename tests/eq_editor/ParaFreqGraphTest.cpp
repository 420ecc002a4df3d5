// The frequency-response graph on screen, with a real EQ processor that a
// host-like thread feeds: handles, dragging, menus, double clicks, the level
// range, the spectra, the settings and the render threads' lifetime.

#include "EditorTestSupport.h"

#include "eq_editor/GraphParameterMenus.h"
#include "eq_editor/ParaFreqGraph.h"
#include "modulation/AutoMod.h"
#include "modulation/ModulationFunctions.h"
#include "services/MySharedData.h"
#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "ui/UiSession.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

namespace
{
using namespace orvane::test;

constexpr int graphWidth = 800;
constexpr int graphHeight = 400;

/** The display's frequency axis, written out: the mel scale over 20 Hz ..
    20 kHz, skewed so that 800 Hz sits in the middle. */
double mel (double hz) { return 2595.0 * std::log10 (1.0 + hz / 700.0); }
const double melSkew = std::log (0.5) / std::log ((mel (800.0) - mel (20.0)) / (mel (20000.0) - mel (20.0)));

float melProportion (double hz)
{
    return (float) std::pow ((mel (hz) - mel (20.0)) / (mel (20000.0) - mel (20.0)), melSkew);
}

/** The frequency at a proportion of that axis. */
float melFrequency (double proportion)
{
    const double m = mel (20.0) + std::pow (proportion, 1.0 / melSkew) * (mel (20000.0) - mel (20.0));
    return (float) (700.0 * (std::pow (10.0, m / 2595.0) - 1.0));
}

/** A graph of 800 x 400 in a real window on a prepared EQ, with the editor
    marked as showing (the editor frame does that when it paints). */
class GraphOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        eq = makePreparedEQ();
        ASSERT_NE (eq, nullptr);
        shared = getSharedData();
        UiSession::get (*shared).editorShowing = true;
        eq->addListener (&host);
        openGraph();
    }

    void TearDown() override
    {
        feeder.reset();
        closeGraph();
        if (eq != nullptr)
            eq->removeListener (&host);
        eq.reset();
        if (shared != nullptr)
            UiSession::get (*shared).editorShowing = false;
    }

    void openGraph()
    {
        graph = std::make_unique<ParaFreqGraph> (eq.get());
        graph->setSize (graphWidth, graphHeight);
        window = std::make_unique<TestWindow> (*graph);
        ASSERT_TRUE (window->waitUntilShowing());
    }

    void closeGraph()
    {
        window.reset();
        graph.reset();
    }

    /** Pumps the message loop until the graph has rendered `more` frames, or
        less when the picture on screen is up to date. */
    bool waitForFrames (int more)
    {
        // A graph whose picture is up to date renders nothing more.
        const int target = graph->getFramesRendered() + more;
        return runMessageLoopUntil ([&] { return graph->getFramesRendered() >= target || ! graph->needsNewFrame(); }, 10000);
    }

    void startAudio (float hz) { feeder = std::make_unique<AudioFeeder> (*eq, hz); }

    MidiParam& freq (int band) { return *eq->getBandParameter (band, 0); }
    MidiParam& level (int band) { return *eq->getBandParameter (band, 1); }

    /** A band's two parameters as the host and the band read them, bit for
        bit: host value and real value of the frequency, then of the level. */
    std::array<juce::uint32, 4> valuesOf (int band)
    {
        const auto bits = [] (float v)
        {
            juce::uint32 b;
            std::memcpy (&b, &v, sizeof (b));
            return b;
        };
        return { bits (freq (band).getValue()), bits (freq (band).getRealValue()), bits (level (band).getValue()),
                 bits (level (band).getRealValue()) };
    }

    /** The pixel a pointer aimed at `p` lands on: a real one moves by whole
        pixels, and a handle seldom sits on one. */
    static juce::Point<float> onPixel (juce::Point<float> p) { return p.roundToInt().toFloat(); }

    /** Puts band `b` in use at `hz` with its second parameter at `n`. */
    void placeBand (int b, float hz, float n)
    {
        eq->bands.getUnchecked (b)->isSet = true;
        eq->bands.getUnchecked (b)->isEnabled = true;
        freq (b).setRealValue (hz);
        level (b).setValueInternal (n, false, 0.0);
    }

    std::unique_ptr<OrvaneEQAP> eq;
    std::shared_ptr<MySharedData> shared;
    HostView host;
    std::unique_ptr<ParaFreqGraph> graph;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<AudioFeeder> feeder;
};

//==============================================================================
TEST_F (GraphOnScreen, HandlesSitAtTheBandsFrequenciesAndLevels)
{
    // Level n maps to 48 n - 24 dB: 0.5 is 0 dB, 0.75 is +12, 0.25 is -12.
    struct Case { int band; float hz; float n; float db; };
    const Case cases[] = { { 0, 100.0f, 0.5f, 0.0f }, { 1, 1000.0f, 0.75f, 12.0f }, { 2, 5000.0f, 0.25f, -12.0f } };

    // Labelled for their mode as after any state load: the second parameter
    // of a peak band is "Boost", -24..24 dB, so its curve peaks at the handle.
    for (int b = 0; b < OrvaneEQAP::numBands; ++b)
        eq->updateBandParameters (b);

    for (const auto& c : cases)
        placeBand (c.band, c.hz, c.n);
    eq->bands.getUnchecked (3)->isEnabled = false; // grey handle, no curve

    // The bands take their settings with the next blocks.
    startAudio (1000.0f);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return feeder->getBlocks() > 10; }, 10000));
    ASSERT_TRUE (waitForFrames (3));

    // No band beyond +-24 dB: the range is -24 .. 28.8 dB.
    EXPECT_NEAR (graph->getLevelRange().bottom, -24.0f, 1e-4f);
    EXPECT_NEAR (graph->getLevelRange().top, 28.8f, 1e-4f);

    const auto image = saveSnapshot (*graph, "freq_graph_handles");

    for (const auto& c : cases)
    {
        // What the band plays: its frequency and its boost.
        EXPECT_NEAR (freq (c.band).getRealValue(), c.hz, c.hz * 0.001f);
        EXPECT_NEAR (level (c.band).getRealValue(), c.db, 0.01f);

        const float x = melProportion (c.hz) * graphWidth;
        const float y = (1.0f - (c.db + 24.0f) / 52.8f) * graphHeight;

        for (bool hostValue : { true, false })
        {
            const auto p = graph->getHandlePosition (c.band, hostValue);
            EXPECT_NEAR (p.x, x, 1.0f) << c.hz << " host " << hostValue;
            EXPECT_NEAR (p.y, y, 1.0f) << c.hz << " host " << hostValue;
        }

        // The handle is drawn there: its centre stands out from the plain
        // background well beside the curves.
        const auto centre = image.getPixelAt ((int) x, (int) y);
        const auto background = image.getPixelAt ((int) x, c.db > 0.0f ? graphHeight - 30 : 30);
        const float difference = std::abs (centre.getFloatRed() - background.getFloatRed())
                               + std::abs (centre.getFloatGreen() - background.getFloatGreen())
                               + std::abs (centre.getFloatBlue() - background.getFloatBlue());
        EXPECT_GT (difference, 0.15f) << "band " << c.band;
    }
}

TEST_F (GraphOnScreen, DraggingAHandleMovesItsBandWithOneGesturePerParameter)
{
    placeBand (1, 300.0f, 0.5f);
    ASSERT_TRUE (waitForFrames (2));
    startAudio (1000.0f);

    const auto from = graph->getHandlePosition (1, true);
    const juce::Point<float> to (600.0f, 100.0f);
    dragWithMouse (*graph, from, to);

    EXPECT_EQ (graph->getSelectedBand(), 1);
    EXPECT_EQ (eq->selectedBand, 1);

    // Frequency under the pointer on the mel axis; level from the range
    // -24 .. 28.8 dB: 28.8 - 52.8 / 4 = 15.6 dB, n = 39.6 / 48.
    const float expectedHz = melFrequency (600.0 / graphWidth);
    EXPECT_NEAR (melProportion (freq (1).getRealValue()), 0.75f, 0.002f);
    EXPECT_NEAR (freq (1).getRealValue(), expectedHz, expectedHz * 0.01f);
    EXPECT_NEAR (level (1).getValue(), 39.6f / 48.0f, 0.005f);

    // The host saw exactly one gesture on each of the two parameters, and
    // their final values.
    const int freqIndex = freq (1).getHostIndex();
    const int levelIndex = level (1).getHostIndex();
    ASSERT_GE (freqIndex, 0);
    ASSERT_GE (levelIndex, 0);
    EXPECT_EQ (host.beginsOf (freqIndex), 1);
    EXPECT_EQ (host.endsOf (freqIndex), 1);
    EXPECT_EQ (host.beginsOf (levelIndex), 1);
    EXPECT_EQ (host.endsOf (levelIndex), 1);
    EXPECT_EQ (host.totalBegins(), 2);
    {
        const juce::ScopedLock sl (host.lock);
        EXPECT_NEAR (host.lastValues[freqIndex], freq (1).getValue(), 1e-6f);
        EXPECT_NEAR (host.lastValues[levelIndex], level (1).getValue(), 1e-6f);
    }

    // The handle follows, and the audio thread went on untouched.
    ASSERT_TRUE (waitForFrames (2));
    EXPECT_NEAR (graph->getHandlePosition (1, true).x, to.x, 1.5f);
    EXPECT_NEAR (graph->getHandlePosition (1, true).y, to.y, 1.5f);
    saveSnapshot (*graph, "freq_graph_after_drag");

    feeder->stop();
    EXPECT_GT (feeder->getBlocks(), 0);
    EXPECT_EQ (feeder->getAllocations(), 0u);
    EXPECT_EQ (feeder->getBlockingCalls(), 0u);
}

TEST_F (GraphOnScreen, DraggingKeepsTheHandleUnderThePointerWhateverTheFrequencyRange)
{
    // A topology change gives the frequency parameter its own skewed range;
    // the handle must still land where it is dropped.
    eq->setBandTopology (0, 0, false);
    placeBand (0, 500.0f, 0.5f);
    ASSERT_TRUE (waitForFrames (2));

    const juce::Point<float> to (250.0f, 200.0f);
    dragWithMouse (*graph, graph->getHandlePosition (0, true), to);

    EXPECT_NEAR (melProportion (freq (0).getRealValue()), to.x / graphWidth, 0.003f);
    EXPECT_NEAR (graph->getHandlePosition (0, true).x, to.x, 2.0f);
}

TEST_F (GraphOnScreen, APressPicksTheLowerBandAndAMissSelectsNothing)
{
    placeBand (2, 700.0f, 0.5f);
    placeBand (3, 700.0f, 0.52f); // about 4 px above band 2's handle
    ASSERT_TRUE (waitForFrames (2));

    dragWithMouse (*graph, graph->getHandlePosition (3, true), graph->getHandlePosition (3, true), 1);
    EXPECT_EQ (graph->getSelectedBand(), 2);
    EXPECT_EQ (eq->selectedBand, 2);

    // Far from every handle: nothing selected in the graph, and a drag from
    // there changes nothing.
    const float before = freq (2).getValue();
    const int gestures = host.totalBegins();
    dragWithMouse (*graph, { 790.0f, 390.0f }, { 100.0f, 100.0f });
    EXPECT_EQ (graph->getSelectedBand(), -1);
    EXPECT_EQ (freq (2).getValue(), before);
    EXPECT_EQ (host.totalBegins(), gestures);
}

TEST_F (GraphOnScreen, RightClickOpensTheParameterMenusWithoutMovingTheBand)
{
    placeBand (1, 2000.0f, 0.6f);
    ASSERT_TRUE (waitForFrames (2));

    const auto handle = graph->getHandlePosition (1, true) + juce::Point<float> (5.0f, 5.0f);
    const float hz = freq (1).getRealValue(), n = level (1).getValue();

    // The menus open on the press. The desktop is looked at before the message
    // loop runs again: once it runs, the menu's own timer may close it (on a
    // busy machine the window manager's focus changes can come first), so a
    // wait for it to show would hang on thread timing.
    ASSERT_NE (graph->getPeer(), nullptr);
    deliverMouse (*graph, handle, juce::ModifierKeys::rightButtonModifier);

    // The menu window: two submenus, one per parameter.
    juce::Component* popup = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != graph.get() && c->isVisible()
                                                && dynamic_cast<juce::TopLevelWindow*> (c) == nullptr)
            popup = c;
    ASSERT_NE (popup, nullptr);
    saveSnapshot (*popup, "freq_graph_parameter_menu");

    // It opens at the handle, not at an edge of the graph.
    const auto handleOnScreen = graph->localPointToGlobal (handle);
    const auto menuArea = popup->getScreenBounds().toFloat();
    EXPECT_LT (menuArea.getConstrainedPoint (handleOnScreen).getDistanceFrom (handleOnScreen), 24.0f)
        << "menu " << menuArea.toString() << ", handle " << handleOnScreen.toString();

    sendMouse (*graph, handle, {});

    EXPECT_EQ (graph->getSelectedBand(), 1);
    EXPECT_EQ (freq (1).getRealValue(), hz);
    EXPECT_EQ (level (1).getValue(), n);
    EXPECT_EQ (host.totalBegins(), 0);
    juce::PopupMenu::dismissAllActiveMenus();
}

TEST_F (GraphOnScreen, APressOnAHandleSelectsItsBandAndChangesNoValue)
{
    // The default bands: 1 to 4 in use, at +2 dB, a level that falls between
    // pixels.
    ASSERT_TRUE (waitForFrames (2));

    struct Case
    {
        const char* name;
        int band;
        juce::Point<float> offCentre;
        bool onModulatedHandle, rightButton;
    };
    const Case cases[] = {
        { "band 2 on its centre", 1, {}, false, false },
        { "band 3 on its centre", 2, {}, false, false },
        { "band 4, 3 px right", 3, { 3.0f, 0.0f }, false, false },
        { "band 2, up and left", 1, { -4.0f, -5.0f }, false, false },
        { "band 3, near the edge of the hit radius", 2, { 9.0f, 11.0f }, false, false },
        { "band 4 on its modulated handle", 3, { 2.0f, -1.0f }, true, false },
        // Last: the menu it opens is closed only after the release.
        { "band 2 with the right button", 1, { 2.0f, 3.0f }, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Modulation moves what the band plays, and its modulated handle,
        // 0.08 of the frequency's range to the right of its own value.
        auto& vo = *freq (c.band).getValueObject();
        if (c.onModulatedHandle)
        {
            vo.setModulationOffset (0.08f);
            vo.setValue (vo.getMaxRange().convertFrom0to1 (freq (c.band).getValue() + 0.08f), false);
            ASSERT_TRUE (waitForFrames (2));
            ASSERT_GT (graph->getHandlePosition (c.band, false).x - graph->getHandlePosition (c.band, true).x, 30.0f);
        }

        graph->selectBand (0);
        const auto at = onPixel (graph->getHandlePosition (c.band, ! c.onModulatedHandle) + c.offCentre);
        const auto before = valuesOf (c.band);
        const int freqIndex = freq (c.band).getHostIndex(), levelIndex = level (c.band).getHostIndex();
        const int freqChanges = host.changes[freqIndex], levelChanges = host.changes[levelIndex];
        const int freqBegins = host.beginsOf (freqIndex), levelBegins = host.beginsOf (levelIndex);

        const juce::ModifierKeys button (c.rightButton ? juce::ModifierKeys::rightButtonModifier
                                                       : juce::ModifierKeys::leftButtonModifier);
        sendMouse (*graph, at, {});
        sendMouse (*graph, at, button);
        sendMouse (*graph, at, {});
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (waitForFrames (2));

        EXPECT_EQ (graph->getSelectedBand(), c.band);
        EXPECT_EQ (eq->selectedBand, c.band);
        EXPECT_EQ (valuesOf (c.band), before);
        EXPECT_EQ (host.changes[freqIndex], freqChanges);
        EXPECT_EQ (host.changes[levelIndex], levelChanges);

        // A left press takes hold of both parameters for a drag to come; the
        // release lets go of them.
        const int gestures = c.rightButton ? 0 : 1;
        EXPECT_EQ (host.beginsOf (freqIndex), freqBegins + gestures);
        EXPECT_EQ (host.beginsOf (levelIndex), levelBegins + gestures);
        EXPECT_FALSE (freq (c.band).isChanging());
        EXPECT_FALSE (level (c.band).isChanging());

        if (c.onModulatedHandle)
        {
            vo.setModulationOffset (0.0f);
            vo.setValue (vo.getMaxRange().convertFrom0to1 (freq (c.band).getValue()), false);
        }
    }
}

TEST_F (GraphOnScreen, ADragMovesTheBandByThePointersMotionAndBackToItsExactValues)
{
    // Band 1 gets a topology whose frequency has a range of its own, skewed
    // unlike the graph's axis.
    eq->setBandTopology (0, 0, false);
    ASSERT_TRUE (waitForFrames (2));

    struct Case
    {
        const char* name;
        int band;
        juce::Point<float> offCentre, motion;
    };
    const Case cases[] = {
        { "band 2 up and right from its centre", 1, {}, { 60.0f, -40.0f } },
        { "band 3 down and left from off centre", 2, { 4.0f, -3.0f }, { -90.0f, 35.0f } },
        { "band 4 only up", 3, { -3.0f, 2.0f }, { 0.0f, -50.0f } },
        { "band 2 only right", 1, { 5.0f, 5.0f }, { 120.0f, 0.0f } },
        { "band 1 on a skewed frequency range", 0, { -2.0f, 3.0f }, { 70.0f, 20.0f } },
    };

    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        const auto start = graph->getHandlePosition (c.band, true);
        const auto before = valuesOf (c.band);
        const auto at = onPixel (start + c.offCentre);

        // Where the handle is against where the pointer's motion since the
        // press puts it; an axis the pointer has not left keeps its values
        // bit for bit.
        const auto expectFollows = [&] (juce::Point<float> pointer)
        {
            const auto offset = pointer - at;
            const auto handle = graph->getHandlePosition (c.band, true);
            EXPECT_NEAR (handle.x, start.x + offset.x, 0.05f) << "pointer moved by " << offset.toString();
            EXPECT_NEAR (handle.y, start.y + offset.y, 0.05f) << "pointer moved by " << offset.toString();

            const auto now = valuesOf (c.band);
            if (offset.x == 0.0f)
            {
                EXPECT_TRUE (now[0] == before[0] && now[1] == before[1]) << "the frequency drifted";
            }
            if (offset.y == 0.0f)
            {
                EXPECT_TRUE (now[2] == before[2] && now[3] == before[3]) << "the level drifted";
            }
        };

        sendMouse (*graph, at, {});
        sendMouse (*graph, at, left);

        // The first motion, one pixel along the drag, moves the band by that
        // pixel, not to the pointer.
        const auto firstStep = at + onPixel (c.motion / c.motion.getDistanceFromOrigin());
        sendMouse (*graph, firstStep, left);
        expectFollows (firstStep);

        for (int i = 1; i <= 6; ++i)
        {
            const auto pointer = at + onPixel (c.motion * ((float) i / 6.0f));
            sendMouse (*graph, pointer, left);
            expectFollows (pointer);
        }

        // Back at the press point: the values the band had, exactly.
        sendMouse (*graph, at, left);
        EXPECT_EQ (valuesOf (c.band), before);

        sendMouse (*graph, at + c.motion, left);
        sendMouse (*graph, at + c.motion, {});
        ASSERT_TRUE (waitForFrames (2));
        expectFollows (at + c.motion);
        EXPECT_EQ (graph->getSelectedBand(), c.band);
    }

    saveSnapshot (*graph, "freq_graph_dragged_by_the_pointers_motion");
}

TEST_F (GraphOnScreen, ADragBackToThePressPointRestoresTheBandsValuesWhereverItSat)
{
    // Most values fall between pixels: read off the handle's pixel and back,
    // they come out a hair off. Wherever the band sits, a drag that comes
    // back to where it was pressed leaves it exactly as it was. Band 1's
    // frequency gets a range of its own, skewed unlike the graph's axis;
    // band 2's is the graph's.
    eq->setBandTopology (0, 0, false);
    juce::Random random (20240611);
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);

    for (int i = 0; i < 40; ++i)
    {
        // One band in use, so that no other handle is nearer the pointer.
        const int band = i % 2;
        for (int b = 0; b < 4; ++b)
            eq->bands.getUnchecked (b)->isSet = b == band;

        // Levels within +-14.4 dB, and drags of up to 5.3 dB, keep the level
        // range at -24 .. 28.8 dB.
        freq (band).setValueInternal (0.1f + 0.8f * random.nextFloat(), false, 0.0);
        level (band).setValueInternal (0.2f + 0.6f * random.nextFloat(), false, 0.0);
        ASSERT_TRUE (waitForFrames (2));

        const auto before = valuesOf (band);
        const juce::Point<float> offCentre ((float) random.nextInt ({ -8, 9 }), (float) random.nextInt ({ -8, 9 }));
        const juce::Point<float> motion ((float) random.nextInt ({ -60, 61 }), (float) random.nextInt ({ -40, 41 }));
        const auto at = onPixel (graph->getHandlePosition (band, true) + offCentre);
        SCOPED_TRACE ("band " + juce::String (band + 1) + " at " + at.toString() + ", moved " + motion.toString());

        sendMouse (*graph, at, {});
        sendMouse (*graph, at, left);
        sendMouse (*graph, at + onPixel (motion * 0.5f), left);
        sendMouse (*graph, at + motion, left);
        sendMouse (*graph, at, left);
        EXPECT_EQ (valuesOf (band), before);

        sendMouse (*graph, at, {});
        EXPECT_EQ (valuesOf (band), before);
        EXPECT_FALSE (freq (band).isChanging());
    }
}

TEST (GraphParameterMenus, EveryNestedItemCarriesItsMenusOffsetAndRoutesBack)
{
    // A parameter menu's ids go up to about 70000, most inside submenus.
    juce::PopupMenu learn, quantise;
    learn.addItem (221, "Add Midi Trigger");
    learn.addItem (3, "learned entry");
    quantise.addItem (50004, "1/4");
    quantise.addItem (60011, "B");

    juce::PopupMenu menu;
    menu.addSubMenu ("Learn", learn);
    menu.addSubMenu ("Quantization", quantise);
    menu.addItem (12, "Invert");

    GraphParameterMenus::offsetItemIds (menu, GraphParameterMenus::secondOffset);

    juce::Array<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID != 0)
            ids.add (it.getItem().itemID);

    EXPECT_EQ (ids, juce::Array<int> ({ 200221, 200003, 250004, 260011, 200012 }));

    struct Case { int result; int which; int item; };
    const Case cases[] = { { 0, 0, 0 },            // dismissed
                           { 9999, 0, 0 },         // below both ranges
                           { 100221, 1, 221 },     // learn, first parameter
                           { 160011, 1, 60011 },   // base key stays with the first parameter
                           { 250004, 2, 50004 },   // beat grid of the second parameter
                           { 200012, 2, 12 },
                           { 300000, 0, 0 } };     // beyond both

    for (const auto& c : cases)
    {
        int item = -1;
        EXPECT_EQ (GraphParameterMenus::routeResult (c.result, item), c.which) << c.result;
        EXPECT_EQ (item, c.item) << c.result;
    }
}

TEST (GraphParameterMenus, TheCompositeMenuActsOnTheParameterItWasChosenFor)
{
    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    auto& freq = *eq->getBandParameter (1, 0);
    auto& level = *eq->getBandParameter (1, 1);

    // Two submenus titled with the host names; "Invert" (12) in each, offset.
    const auto menu = GraphParameterMenus::makeCompositeMenu (freq, level);
    juce::StringArray titles;
    juce::Array<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        titles.add (it.getItem().text);
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        ids.add (it.getItem().itemID);

    ASSERT_EQ (titles.size(), 2);
    EXPECT_EQ (titles[0], freq.getName (10));
    EXPECT_EQ (titles[1], level.getName (10));
    EXPECT_TRUE (ids.contains (GraphParameterMenus::firstOffset + 12));
    EXPECT_TRUE (ids.contains (GraphParameterMenus::secondOffset + 12));
    EXPECT_TRUE (ids.contains (GraphParameterMenus::secondOffset + 221)); // "Learn" is nested

    GraphParameterMenus::applyCompositeResult (GraphParameterMenus::secondOffset + 12, &freq, &level, nullptr);
    EXPECT_FALSE (freq.isInverted());
    EXPECT_TRUE (level.isInverted());

    GraphParameterMenus::applyCompositeResult (GraphParameterMenus::firstOffset + 12, &freq, &level, nullptr);
    EXPECT_TRUE (freq.isInverted());

    // Dismissal, and a parameter that is gone, change nothing.
    GraphParameterMenus::applyCompositeResult (0, &freq, &level, nullptr);
    GraphParameterMenus::applyCompositeResult (GraphParameterMenus::secondOffset + 12, &freq, nullptr, nullptr);
    EXPECT_TRUE (freq.isInverted());
    EXPECT_TRUE (level.isInverted());
}

TEST_F (GraphOnScreen, DoubleClickSelectsANearbyBandOrSwitchesOnTheFirstUnusedOne)
{
    ASSERT_TRUE (waitForFrames (2));

    // The events carry their own times, 10 ms apart, so a slow machine never
    // turns the pair into two single clicks.
    juce::int64 clock = juce::Time::currentTimeMillis();
    const auto doubleClick = [this, &clock] (juce::Point<float> p)
    {
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        clock += 5000;
        for (int i = 0; i < 2; ++i)
        {
            sendMouse (*graph, p, left, clock += 10);
            sendMouse (*graph, p, {}, clock += 10);
        }
    };

    const auto setBands = [this]
    {
        int n = 0;
        for (auto* b : eq->bands)
            n += b->isSet.load() ? 1 : 0;
        return n;
    };

    // Near band 2 (bands 1 to 4 are in use): only selects it, and neither of
    // its presses moves it.
    const auto band2 = valuesOf (2);
    doubleClick (graph->getHandlePosition (2, true) + juce::Point<float> (3.0f, 4.0f));
    EXPECT_EQ (graph->getSelectedBand(), 2);
    EXPECT_EQ (setBands(), 4);
    EXPECT_EQ (valuesOf (2), band2);

    // Away from every band: band 5 (index 4) comes in at the click point.
    const juce::Point<float> spot (120.0f, 300.0f);
    doubleClick (spot);
    EXPECT_EQ (setBands(), 5);
    EXPECT_TRUE (eq->bands.getUnchecked (4)->isEnabled.load());
    EXPECT_EQ (graph->getSelectedBand(), 4);
    EXPECT_EQ (eq->selectedBand, 4);
    EXPECT_NEAR (melProportion (freq (4).getRealValue()), spot.x / graphWidth, 0.003f);
    EXPECT_NEAR (level (4).getValue(), graph->yToProportion (spot.y), 1e-4f);
    // The host hears of both values.
    EXPECT_GT (host.changes[freq (4).getHostIndex()], 0);
    EXPECT_GT (host.changes[level (4).getHostIndex()], 0);

    // All ten in use: nothing more is switched on.
    for (auto* b : eq->bands)
        b->isSet = true;
    ASSERT_TRUE (waitForFrames (1));
    doubleClick ({ 700.0f, 30.0f });
    EXPECT_EQ (setBands(), 10);
}

TEST (LevelRange, GrowsAtOnceAndShrinksAfterThirtyQuietFrames)
{
    ParaFreqGraph::LevelRange range;

    // Nothing above 0 dB: -24 .. 24 plus a tenth of the span on top.
    range.update (0.0f, nullptr, 0);
    EXPECT_FLOAT_EQ (range.bottom, -24.0f);
    EXPECT_FLOAT_EQ (range.top, 28.8f);

    // A band at +24 dB (26.4 with its margin) and one at -24: both ends move at once.
    const float high[] = { 24.0f, -24.0f };
    range.update (0.0f, high, 2);
    EXPECT_FLOAT_EQ (range.bottom, -26.4f);
    EXPECT_FLOAT_EQ (range.top, 26.4f + 5.28f);

    // Back to nothing: held for 30 frames, then 10 % of the way per frame.
    const float wideTop = range.top, wideBottom = range.bottom;
    for (int frame = 0; frame < 30; ++frame)
    {
        range.update (0.0f, nullptr, 0);
        ASSERT_FLOAT_EQ (range.top, wideTop) << frame;
        ASSERT_FLOAT_EQ (range.bottom, wideBottom) << frame;
    }

    range.update (0.0f, nullptr, 0);
    EXPECT_FLOAT_EQ (range.top, wideTop * 0.9f + 28.8f * 0.1f);
    EXPECT_FLOAT_EQ (range.bottom, wideBottom * 0.9f - 24.0f * 0.1f);

    for (int frame = 0; frame < 200; ++frame)
        range.update (0.0f, nullptr, 0);
    EXPECT_FLOAT_EQ (range.top, 28.8f);
    EXPECT_FLOAT_EQ (range.bottom, -24.0f);

    // A curve peak above 24 dB counts like a band; a broken value does not.
    range.update (30.0f, nullptr, 0);
    EXPECT_FLOAT_EQ (range.top, 30.0f + 5.4f);
    const float broken[] = { std::numeric_limits<float>::quiet_NaN() };
    range.update (std::numeric_limits<float>::infinity(), broken, 1);
    EXPECT_TRUE (std::isfinite (range.top));
    EXPECT_TRUE (std::isfinite (range.bottom));
}

TEST_F (GraphOnScreen, SpectraOfASineShowAPeakAtItsFrequency)
{
    startAudio (1000.0f);

    // In/Out is the default: the input and output views draw.
    auto& input = graph->getInputView();
    auto& output = graph->getOutputView();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return input.getAlpha() >= FFTGraphView::alphaMax
                                                   && output.getAlpha() >= FFTGraphView::alphaMax
                                                   && input.getFramesRendered() > 12
                                                   && output.getFramesRendered() > 12; },
                                      20000));
    ASSERT_TRUE (waitForFrames (2));
    saveSnapshot (*graph, "freq_graph_spectrum_1k");

    for (auto* view : { &input, &output })
    {
        // The line's highest point (smallest y) is the peak.
        const auto line = view->getFrontLine();
        juce::Point<float> peak (0.0f, std::numeric_limits<float>::max());
        for (juce::Path::Iterator it (line); it.next();)
            if (it.elementType == juce::Path::Iterator::lineTo && it.y1 < peak.y)
                peak = { it.x1, it.y1 };

        const float w = (float) view->getImageWidth();
        EXPECT_NEAR (peak.x / w, melProportion (1000.0), 0.01f);
        EXPECT_LT (peak.y, 0.8f * (float) view->getImageHeight());
    }

    feeder->stop();
    EXPECT_EQ (feeder->getAllocations(), 0u);
    EXPECT_EQ (feeder->getBlockingCalls(), 0u);
}

TEST_F (GraphOnScreen, OnlyTheViewsShownRenderFrames)
{
    startAudio (1000.0f);

    auto& input = graph->getInputView();
    auto& output = graph->getOutputView();
    auto& difference = graph->getDifferenceView();

    // "In/Out": input and output render, the difference view waits.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return input.getFramesRendered() > 3 && output.getFramesRendered() > 3; }, 20000));
    EXPECT_TRUE (input.isShown() && output.isShown());
    EXPECT_FALSE (difference.isShown());
    EXPECT_EQ (difference.getFramesRendered(), 0);

    // "Out": the input view stops (a frame under way may still finish).
    graph->getOptions().getButton (0, 0)->onClick();
    const int inputFrames = input.getFramesRendered();
    const int outputFrames = output.getFramesRendered();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return output.getFramesRendered() >= outputFrames + 5; }, 20000));
    EXPECT_LE (input.getFramesRendered(), inputFrames + 1);

    // "Diff": only the difference view renders.
    graph->getOptions().getButton (0, 2)->onClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return difference.getFramesRendered() >= 5; }, 20000));
    EXPECT_FALSE (output.isShown());
}

TEST_F (GraphOnScreen, TheInfoButtonOpensTheOptionsAndShortGraphsHideIt)
{
    auto& button = graph->getFftButton();
    EXPECT_TRUE (button.isVisible());
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (20, 0, 20, 20));

    const auto centre = button.getBounds().getCentre().toFloat();
    sendMouse (*graph, centre, juce::ModifierKeys::leftButtonModifier);
    sendMouse (*graph, centre, {});
    EXPECT_TRUE (graph->getOptions().isVisible());
    EXPECT_EQ (graph->getOptions().getBounds(), juce::Rectangle<int> (44, 0, 166, 200));

    // A press on the graph closes it again.
    sendMouse (*graph, { 500.0f, 300.0f }, juce::ModifierKeys::leftButtonModifier);
    sendMouse (*graph, { 500.0f, 300.0f }, {});
    EXPECT_FALSE (graph->getOptions().isVisible());
    EXPECT_FALSE (button.getToggleState());

    graph->setSize (graphWidth, 100);
    EXPECT_FALSE (button.isVisible());
    graph->setSize (graphWidth, 101);
    EXPECT_TRUE (button.isVisible());
}

TEST_F (GraphOnScreen, TheOptionsPanelMarksEveryCurrentChoice)
{
    auto& options = graph->getOptions();

    const auto press = [&] (juce::Component& c)
    {
        const auto centre = c.getLocalBounds().getCentre().toFloat();
        sendMouse (c, centre, juce::ModifierKeys::leftButtonModifier);
        sendMouse (c, centre, {});
    };

    // Each row has exactly its current choice switched on, and the colour
    // row shows the chosen icon at full strength, the others dimmed.
    const auto expectMarks = [&] (const std::string& when)
    {
        SCOPED_TRACE (when);
        const int current[] = { options.displayType, options.colourMode, options.lengthIndex };
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
            {
                auto* button = options.getButton (row, column);
                ASSERT_NE (button, nullptr);
                EXPECT_EQ (button->getToggleState(), column == current[row]) << "row " << row << " column " << column;

                if (row == 1)
                {
                    auto* drawable = dynamic_cast<juce::DrawableButton*> (button);
                    ASSERT_NE (drawable, nullptr);
                    auto* icon = dynamic_cast<juce::DrawablePath*> (drawable->getCurrentImage());
                    ASSERT_NE (icon, nullptr);
                    const float opacity = icon->getFill().getOpacity();
                    if (column == current[row])
                        EXPECT_GT (opacity, 0.85f) << "colour " << column;
                    else
                        EXPECT_LT (opacity, FFTGraphView::GraphOptions::unchosenIconOpacity + 0.01f) << "colour " << column;
                }
            }
    };

    // The first opening already shows the choices the graph was built with.
    press (graph->getFftButton());
    ASSERT_TRUE (options.isVisible());
    expectMarks ("first opening");
    saveSnapshot (options, "freq_graph_options_first_opening");

    for (int row = 0; row < 3; ++row)
        for (int column : { 2, 0, 1 })
        {
            press (*options.getButton (row, column));
            expectMarks ("row " + std::to_string (row) + " column " + std::to_string (column));
        }

    press (*options.getButton (1, 0));
    expectMarks ("spectrum colours");
    saveSnapshot (options, "freq_graph_options_spectrum_colours");
}

//==============================================================================
TEST (ParaFreqGraphSettings, StoredOptionsAreReadCheckedAndWrittenBack)
{
    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    const double rate = eq->outputAnalyser.getSampleRate();
    const auto lengthFor = [rate] (double ms) { return juce::nextPowerOfTwo ((int) (ms / 1000.0 * rate)); };

    struct Case { juce::var display, colour, length; int type, mode, index; double ms; };
    const Case cases[] = {
        { {}, {}, {}, 1, 2, 1, 100.0 },                 // nothing stored: the defaults
        { 0, 1, 0, 0, 1, 0, 50.0 },
        { 2, 0, 2, 2, 0, 2, 250.0 },
        { 1, 2, 7, 1, 2, 1, 100.0 },                    // out of range: never a zero-length analysis
        { -1, 3, -1, 1, 2, 1, 100.0 },
        { "2", 1.5, "abc", 1, 2, 1, 100.0 },            // not whole numbers
    };

    for (const auto& c : cases)
    {
        auto settings = eq->settings;
        for (auto [key, value] : { std::pair<const char*, juce::var> { "fft_display", c.display },
                                   { "fft_color", c.colour }, { "fft_length", c.length } })
        {
            if (value.isVoid())
                settings.removeProperty (key, nullptr);
            else
                settings.setProperty (key, value, nullptr);
        }

        // Another length in between, so that each case sets its own.
        for (auto* a : { &eq->inputAnalyser, &eq->outputAnalyser, &eq->differenceAnalyser })
            a->setLength (FFTProcessor::minLength);

        {
            ParaFreqGraph graph (eq.get());
            EXPECT_EQ (graph.getOptions().displayType, c.type);
            EXPECT_EQ (graph.getOptions().colourMode, c.mode);
            EXPECT_EQ (graph.getOptions().lengthIndex, c.index);

            for (auto* a : { &eq->inputAnalyser, &eq->outputAnalyser, &eq->differenceAnalyser })
                EXPECT_EQ (a->getLength(), lengthFor (c.ms));
        }

        EXPECT_EQ ((int) settings.getProperty ("fft_display"), c.type);
        EXPECT_EQ ((int) settings.getProperty ("fft_color"), c.mode);
        EXPECT_EQ ((int) settings.getProperty ("fft_length"), c.index);
    }
}

TEST (ParaFreqGraphSettings, TheLengthButtonsSetOnlyTheOutputAnalyser)
{
    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    const int before = eq->inputAnalyser.getLength();

    {
        ParaFreqGraph graph (eq.get());
        graph.getOptions().getButton (2, 2)->triggerClick();
        runMessageLoopUntil ([&] { return graph.getOptions().lengthIndex == 2; }, 2000);

        EXPECT_EQ (eq->outputAnalyser.getLength(), juce::nextPowerOfTwo ((int) (0.25 * eq->outputAnalyser.getSampleRate())));
        EXPECT_EQ (eq->inputAnalyser.getLength(), before);
        EXPECT_EQ (eq->differenceAnalyser.getLength(), before);

        // Built while no editor is on screen: no button shows as on.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                EXPECT_FALSE (graph.getOptions().getButton (row, column)->getToggleState());
    }

    // Reopened, the stored length applies to all three.
    ParaFreqGraph graph (eq.get());
    EXPECT_EQ (eq->inputAnalyser.getLength(), eq->outputAnalyser.getLength());
    EXPECT_EQ (eq->differenceAnalyser.getLength(), eq->outputAnalyser.getLength());
}

//==============================================================================
TEST_F (GraphOnScreen, ClosingStopsTheRenderThreadsAndFiftyReopeningsLeakNothing)
{
    startAudio (1000.0f);

    const auto viewsRunning = [this]
    {
        return graph->getInputView().isThreadRunning() && graph->getOutputView().isThreadRunning()
               && graph->getDifferenceView().isThreadRunning();
    };

    ASSERT_TRUE (runMessageLoopUntil (viewsRunning, 10000));
    EXPECT_EQ (graph->getInputView().getThreadName(), "FFT_Render_Thread");
    ASSERT_TRUE (waitForFrames (2));

    // Closing ends the three threads within the views' 2 s stop time.
    const int withGraph = countProcessThreads();
    closeGraph();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return countProcessThreads() <= withGraph - 3; }, 2000))
        << countProcessThreads() << " threads, " << withGraph << " with the graph";
    const int baseline = countProcessThreads();

    std::size_t bytesAfterWarmUp = 0;

    for (int cycle = 0; cycle < 50; ++cycle)
    {
        openGraph();
        ASSERT_TRUE (runMessageLoopUntil (viewsRunning, 10000)) << cycle;
        ASSERT_TRUE (waitForFrames (1)) << cycle;
        closeGraph();

        if (cycle == 4)
        {
            runMessageLoopUntil ([] { return false; }, 50);
            bytesAfterWarmUp = allocatedBytes();
        }
    }

    EXPECT_TRUE (runMessageLoopUntil ([&] { return countProcessThreads() <= baseline; }, 2000));

    // One graph holds several megabytes of images: 45 leaked ones could not
    // hide under this bound.
    runMessageLoopUntil ([] { return false; }, 50);
    const auto bytesAfter = allocatedBytes();
    EXPECT_LT ((double) bytesAfter, (double) bytesAfterWarmUp + 2.0e6) << bytesAfterWarmUp << " -> " << bytesAfter;

    feeder->stop();
    EXPECT_GT (feeder->getBlocks(), 50);
    EXPECT_EQ (feeder->getAllocations(), 0u);
    EXPECT_EQ (feeder->getBlockingCalls(), 0u);
}

TEST (BlockingCallCounter, CountsLocksThatCanWaitAndSleepsButNotTryLocks)
{
    if (! LockCounter::isAvailable())
        GTEST_SKIP() << "lock functions are not replaced in this build";

    juce::CriticalSection lock;
    BlockingCallCounter counter;

    lock.tryEnter();
    lock.enter(); // held by this thread already: re-entered at once
    lock.exit();
    lock.exit();
    EXPECT_EQ (counter.getCount(), 0u);

    lock.enter(); // free, but a lock that could have waited
    lock.exit();
    EXPECT_EQ (counter.getCount(), 1u);

    std::this_thread::sleep_for (std::chrono::microseconds (1));
    std::this_thread::yield();
    EXPECT_EQ (counter.getCount(), 3u);
}
} // namespace

TEST_F (GraphOnScreen, TheGraphFollowsTheModulationOffsetBackToTheBandsOwnValue)
{
    placeBand (0, 1000.0f, 0.75f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto runBlocks = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            buffer.clear();
            eq->processBlock (buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        ASSERT_TRUE (waitForFrames (3));
    };

    const auto near = [] (juce::Point<float> a, juce::Point<float> b) { return a.getDistanceFrom (b) < 0.5f; };

    // Where a boost curve peaks (grid index).
    const auto peakX = [] (const juce::Path& curve)
    {
        float x = -1.0f, top = -1.0e9f;
        for (juce::PathFlatteningIterator i (curve); i.next();)
            if (i.y2 > top)
            {
                top = i.y2;
                x = i.x2;
            }
        return x;
    };

    runBlocks (20);
    const auto still = graph->getDrawnBand (0);
    ASSERT_TRUE (still.set);
    ASSERT_FALSE (still.curve.isEmpty());
    EXPECT_TRUE (near (still.modulated, graph->getHandlePosition (0, true)));

    for (const bool removeTheModulator : { false, true })
    {
        SCOPED_TRACE (removeTheModulator ? "modulator removed" : "link removed");

        auto lfo = eq->addMod (lfoMod);
        ASSERT_NE (lfo, nullptr);
        toggleModLink (&freq (0), lfo, false);

        // Modulated: the handle and the curve leave the band's own frequency.
        bool moved = false;
        for (int round = 0; round < 200 && ! moved; ++round)
        {
            runBlocks (4);
            moved = std::abs (graph->getDrawnBand (0).modulated.x - still.modulated.x) > 5.0f;
        }
        ASSERT_TRUE (moved);
        EXPECT_GT (std::abs (peakX (graph->getDrawnBand (0).curve) - peakX (still.curve)), 2.0f);

        if (removeTheModulator)
            eq->removeMod (eq->modulators.indexOf (lfo));
        else
            toggleModLink (&freq (0), lfo, true);

        runBlocks (20);

        // Back where the band's own value puts it: handle and curve.
        const auto drawn = graph->getDrawnBand (0);
        EXPECT_TRUE (near (drawn.modulated, graph->getHandlePosition (0, true)))
            << drawn.modulated.toString() << " vs " << graph->getHandlePosition (0, true).toString();
        EXPECT_TRUE (near (drawn.modulated, still.modulated)) << drawn.modulated.toString() << " vs " << still.modulated.toString();
        EXPECT_NEAR (peakX (drawn.curve), peakX (still.curve), 0.5f);
        EXPECT_NEAR (freq (0).getRealValue(), 1000.0f, 1.0f);
    }
}

// The built LV2 plug-in in jalv, a real LV2 host run as a user runs it: its
// editor turns JUCE's message loop only when the host calls the editor's idle
// callback, at the host's own rate, and still follows a drag on screen.

#include "eq/OrvaneEQAP.h"
#include "eq_editor/OrvaneEditor.h"
#include "eq_editor/ParaFreqGraph.h"
#include "shell/AP_Layout.h"
#include "support/TestDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "plugin/ExternalHost.h"
#include "plugin/HostedPlugins.h"
#include "plugin/JalvSession.h"
#include "plugin/ScreenCapture.h"
#include "plugin/ServerInput.h"

using namespace hosted;

namespace
{
float colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getFloatRed() - b.getFloatRed()) + std::abs (a.getFloatGreen() - b.getFloatGreen())
           + std::abs (a.getFloatBlue() - b.getFloatBlue());
}

int changedPixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return -1;

    int changed = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 0.1f)
                ++changed;
    return changed;
}

/** How jalv is asked to drive the editor: its own default update rate, or
    the rate given with "-r". */
struct HostRate
{
    const char* name;
    const char* rate;
};

void PrintTo (const HostRate& hostRate, std::ostream* os)
{
    *os << hostRate.name;
}

class JalvEditor : public InJalv<::testing::TestWithParam<HostRate>>
{
};
} // namespace

TEST_P (JalvEditor, ADraggedHandleMovesOnScreen)
{
    JalvSession jalv (GetParam().name);
    juce::StringArray arguments;
    if (GetParam().rate != nullptr)
        arguments.addArray ({ "-r", GetParam().rate });
    ASSERT_TRUE (jalv.start (arguments)) << jalv.getProblem();

    const auto window = jalv.waitForEditorWindow (60000);
    ASSERT_NE (window.id, 0u) << jalv.getHost().getOutput();

    // Band 2's handle at its default frequency and level, on the graph under
    // the header (the content's width less the collapsed side column); the
    // graph's level range is -24 .. 28.8 dB while every level is within
    // +-21 dB.
    auto local = makeInProcess();
    auto* localEq = dynamic_cast<OrvaneEQAP*> (local.get());
    ASSERT_NE (localEq, nullptr);
    const auto& frequency = localParameter (*local, "Freq 2");
    const float hz = frequency.convertFrom0to1 (frequency.getValue());
    const float level = ParaFreqGraph::levelForProportion (localEq->getBandParameter (1, 1)->getValue());
    const juce::Rectangle<int> graph ((window.bounds.getWidth() - OrvaneEditor::defaultWidth) / 2,
                                      AP_Layout::headerHeight, OrvaneEditor::defaultWidth - 28,
                                      OrvaneEditor::defaultHeight);
    const auto handleInGraph = juce::Point<float> (ParaFreqGraph::frequencyToProportion (hz) * (float) graph.getWidth(),
                                                   (1.0f - (level + 24.0f) / 52.8f) * (float) graph.getHeight())
                                   .roundToInt();
    const auto handle = handleInGraph + graph.getPosition();
    const int lift = 60;

    const auto capture = [&] { return captureWindowArea (window.id, graph); };
    const auto handleShows = [] (const juce::Image& image, juce::Point<int> p) {
        return image.isValid()
               && colourDistance (image.getPixelAt (p.x, p.y), image.getPixelAt (p.x, p.y - 25)) > 0.15f;
    };

    // The graph shows the handle and has come to rest.
    juce::Image before = capture(), next;
    const bool resting = waitUntil (
        [&]
        {
            juce::Thread::sleep (250);
            next = capture();
            const bool still = handleShows (next, handleInGraph) && changedPixels (before, next) == 0;
            before = next;
            return still;
        },
        30000);
    writePng (before, juce::String ("jalv_graph_before_drag_") + GetParam().name);
    ASSERT_TRUE (resting) << "the graph did not come to rest with band 2's handle at " << handleInGraph.toString();

    // A drag upwards on the handle, as a mouse makes it.
    serverPointerMove (window.id, handle);
    serverLeftButton (true);
    for (int step = 1; step <= 6; ++step)
    {
        juce::Thread::sleep (20);
        serverPointerMove (window.id, handle.translated (0, -lift * step / 6));
    }
    serverLeftButton (false);

    // The handle leaves its place and shows where the drag let go of it,
    // within any wait for the host's next turns. (The band panel over the
    // graph's corner follows the press on its own: only the graph's own
    // drawing is looked at.)
    const auto lifted = handleInGraph.translated (0, -lift);
    const auto changedAt = [&] (const juce::Image& image, juce::Point<int> p)
    { return colourDistance (image.getPixelAt (p.x, p.y), before.getPixelAt (p.x, p.y)) > 0.15f; };
    juce::Image after;
    const bool moved = waitUntil (
        [&]
        {
            after = capture();
            return handleShows (after, lifted) && changedAt (after, lifted) && changedAt (after, handleInGraph);
        },
        20000);
    writePng (after, juce::String ("jalv_graph_after_drag_") + GetParam().name);
    EXPECT_TRUE (moved) << "band 2's handle did not move from " << handleInGraph.toString() << " to "
                        << lifted.toString() << " on screen; " << changedPixels (before, after)
                        << " pixels of the graph changed";

    jalv.stop();
}

INSTANTIATE_TEST_SUITE_P (HostRates, JalvEditor,
                          ::testing::Values (HostRate { "DefaultRate", nullptr }, HostRate { "TenPerSecond", "10" }),
                          [] (const ::testing::TestParamInfo<HostRate>& param)
                          { return std::string (param.param.name); });

// The built plug-ins' editors, opened by JUCE's VST3 and LV2 hosting in real
// windows as a host opens them, and read back from the screen.

#include "eq/OrvaneEQAP.h"
#include "eq_editor/OrvaneEditor.h"
#include "eq_editor/ParaFreqGraph.h"
#include "shell/AP_Layout.h"
#include "support/TestDisplay.h"
#include "support/TestEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "plugin/HostedPlugins.h"
#include "plugin/ScreenCapture.h"

using namespace hosted;

namespace
{
struct BandSetting
{
    int band;
    float hz, db;
};

// Each format gets settings and a screen area of its own, so that a picture of
// the other format's window (tests may run side by side on one display) can't
// pass for this one's.
constexpr BandSetting vst3Settings[] = { { 0, 100.0f, 6.0f }, { 1, 500.0f, -6.0f }, { 2, 2000.0f, 9.0f }, { 3, 8000.0f, -3.0f } };
constexpr BandSetting lv2Settings[] = { { 0, 150.0f, 3.0f }, { 1, 700.0f, -9.0f }, { 2, 3000.0f, 6.0f }, { 3, 10000.0f, -6.0f } };

float colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getFloatRed() - b.getFloatRed()) + std::abs (a.getFloatGreen() - b.getFloatGreen())
           + std::abs (a.getFloatBlue() - b.getFloatBlue());
}

int countColours (const juce::Image& image, juce::Rectangle<int> area)
{
    std::set<juce::uint32> colours;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

// Waits until `shows` holds for the editor in its window. JUCE's LV2 host now
// and then leaves the embedded view unmapped on Xvfb; closing the editor and
// opening a new one (as a user does with a plug-in window that stays blank)
// embeds a fresh view.
bool showUntil (Loaded& hosted, juce::Component& window, std::unique_ptr<juce::AudioProcessorEditor>& editor,
                const std::function<bool()>& shows)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (attempt > 0)
        {
            closeHostedEditor (*hosted.instance, editor, nullptr);
            editor.reset (hosted.instance->createEditorIfNeeded());
            if (editor == nullptr)
                return false;
            window.addAndMakeVisible (*editor);
        }

        if (orvane::test::runMessageLoopUntil (shows, 30000))
            return true;
    }
    return false;
}


class HostedEditor : public ::testing::TestWithParam<const char*> {};
} // namespace

TEST_P (HostedEditor, OpensInARealWindowShowingHeaderGraphAndTheHandlesAtTheBands)
{
    if (! orvane::test::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // JUCE's LV2 host maps the plug-in's embedded view only under a window
    // manager; without one the editor would never show.
    ASSERT_TRUE (orvane::test::displayHasWindowManager()) << "the test display has no window manager";

    auto hosted = load (GetParam());
    ASSERT_NE (hosted.instance, nullptr) << hosted.error;
    ASSERT_TRUE (hosted.instance->hasEditor());
    hosted.instance->prepareToPlay (rate, blockSize);

    // The same settings on an in-process processor tell where each handle
    // belongs: its frequency on the graph's axis, its level from the band's
    // second parameter (L = 48 n - 24 dB).
    auto local = makeInProcess();
    auto* localEq = dynamic_cast<OrvaneEQAP*> (local.get());
    ASSERT_NE (localEq, nullptr);

    const bool isVst3 = juce::String (GetParam()) == "VST3";
    const auto& settings = isVst3 ? vst3Settings : lv2Settings;

    for (const auto& s : settings)
    {
        setOnBoth (hosted, *local, "Freq " + juce::String (s.band + 1), s.hz);
        setOnBoth (hosted, *local, "Res " + juce::String (s.band + 1), s.db);
    }

    // Parameter values reach an LV2 plug-in with the blocks.
    render (*hosted.instance, 8);

    std::unique_ptr<juce::AudioProcessorEditor> editor (hosted.instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    // The product editor sits under the frame's header, centred between the
    // frame's side margins (if it has any).
    ASSERT_GE (editor->getWidth(), OrvaneEditor::defaultWidth);
    ASSERT_GE (editor->getHeight(), OrvaneEditor::defaultHeight + AP_Layout::headerHeight);
    const juce::Point<int> contentOrigin ((editor->getWidth() - OrvaneEditor::defaultWidth) / 2, AP_Layout::headerHeight);

    // As a host's window holds it: a shown top-level window first, the
    // editor put into it (JUCE's LV2 editor embeds the plug-in's view only
    // once it is showing inside a parent). The embedded LV2 view is mapped
    // only with a window manager running, which CTest's fixture starts.
    juce::Component window;
    window.setBounds (editor->getBounds().withPosition (isVst3 ? juce::Point<int> (20, 20) : juce::Point<int> (460, 540)));
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);
    window.toFront (false);
    orvane::test::runMessageLoopUntil ([&] { return window.isShowing(); }, 30000);
    window.addAndMakeVisible (*editor);

    // With every level within ±21 dB and a total curve below +24 dB the graph
    // settles on -24 .. 28.8 dB; the graph is the content's width less the
    // collapsed side column (28 px).
    const float graphWidth = (float) (OrvaneEditor::defaultWidth - 28);
    const float graphHeight = (float) OrvaneEditor::defaultHeight;
    juce::Array<juce::Point<int>> handles;

    for (const auto& s : settings)
    {
        const float n = localEq->getBandParameter (s.band, 1)->getValue();
        const float level = ParaFreqGraph::levelForProportion (n);
        ASSERT_LT (std::abs (level) * 1.1f, 24.0f);
        const float x = ParaFreqGraph::frequencyToProportion (s.hz) * graphWidth;
        const float y = (1.0f - (level + 24.0f) / 52.8f) * graphHeight;
        handles.add (juce::Point<float> (x, y).roundToInt() + contentOrigin);
    }

    const auto handlesShow = [&handles] (const juce::Image& image)
    {
        for (auto p : handles)
            if (colourDistance (image.getPixelAt (p.x, p.y), image.getPixelAt (p.x, p.y - 25)) <= 0.15f)
                return false;
        return true;
    };

    juce::Image screen;
    const auto captureShowsEditor = [&]
    {
        auto* peer = window.getPeer();
        if (! editor->isShowing() || peer == nullptr)
            return false;
        window.toFront (false);
        screen = captureWindowArea ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), editor->getBounds());
        return screen.isValid() && countColours (screen, { 0, 0, editor->getWidth(), AP_Layout::headerHeight }) > 3
               && countColours (screen, screen.getBounds()) > 200 && handlesShow (screen);
    };

    showUntil (hosted, window, editor, captureShowsEditor);
    ASSERT_NE (editor, nullptr);

    ASSERT_TRUE (screen.isValid());
    writePng (screen, juce::String ("hosted_editor_") + GetParam());

    // Not blank: the graph is full of colours and the header has its own.
    EXPECT_GT (countColours (screen, { contentOrigin.x, contentOrigin.y, 772, 400 }), 200);
    EXPECT_GT (countColours (screen, { 0, 0, editor->getWidth(), AP_Layout::headerHeight }), 3);

    for (int i = 0; i < handles.size(); ++i)
    {
        const auto p = handles[i];
        EXPECT_GT (colourDistance (screen.getPixelAt (p.x, p.y), screen.getPixelAt (p.x, p.y - 25)), 0.15f)
            << "band " << settings[i].band << " at " << p.toString();
    }

    closeHostedEditor (*hosted.instance, editor, &window);
    hosted.instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedEditor, ::testing::Values ("VST3", "LV2"),
                          [] (const ::testing::TestParamInfo<const char*>& param) { return std::string (param.param); });

//==============================================================================
// A host window resized by its user (jalv's LV2 UI, for one): JUCE's LV2
// hosting hands the new size to the plug-in's view. The editor follows where
// its shape allows and leaves the rest of the window empty; it never grows
// past the window, where the host would crop it.
TEST (HostedLv2Editor, FollowsAHostResizeWithoutEverGrowingPastTheWindow)
{
    if (! orvane::test::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // JUCE's LV2 host maps the plug-in's embedded view only under a window
    // manager; without one the editor would never show.
    ASSERT_TRUE (orvane::test::displayHasWindowManager()) << "the test display has no window manager";

    auto hosted = load ("LV2");
    ASSERT_NE (hosted.instance, nullptr) << hosted.error;
    hosted.instance->prepareToPlay (rate, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> editor (hosted.instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    const int w0 = editor->getWidth(), h0 = editor->getHeight();

    juce::Component window;
    window.setBounds (40, 40, w0 * 3 / 2, h0 * 3 / 2 + 40);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);
    window.toFront (false);
    orvane::test::runMessageLoopUntil ([&] { return window.isShowing(); }, 30000);
    window.addAndMakeVisible (*editor);

    juce::Image screen;
    const auto capture = [&]
    {
        auto* peer = window.getPeer();
        if (! editor->isShowing() || peer == nullptr)
            return false;
        window.toFront (false);
        screen = captureWindowArea ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), editor->getBounds());
        return screen.isValid();
    };
    const auto isBlack = [&] (juce::Rectangle<int> area)
    {
        return countColours (screen, area) == 1 && screen.getPixelAt (area.getCentreX(), area.getCentreY()) == juce::Colours::black;
    };

    ASSERT_TRUE (showUntil (hosted, window, editor, [&] { return capture() && countColours (screen, { 0, 0, w0, h0 }) > 200; }));

    // JUCE's LV2 host sizes its editor after the view's window too, reading
    // the window's size when a notice of a change comes in; one read between
    // two of the plug-in's own resizes takes the editor back to the earlier
    // size. A host whose user holds its window at a size (jalv's) keeps it
    // there: so does the test while it waits.
    const auto holdSizeUntil = [&] (int width, int height, const std::function<bool()>& shows)
    {
        return orvane::test::runMessageLoopUntil (
            [&]
            {
                if (editor->getWidth() != width || editor->getHeight() != height)
                    editor->setSize (width, height);
                return shows();
            },
            30000);
    };

    // Taller only: the editor can't grow without getting wider than the
    // window, so it keeps its size; below it the window stays empty, and its
    // right column stays inside.
    const juce::Rectangle<int> below (0, h0 + 20, w0, 200), rightColumn (w0 - 60, 60, 50, h0 - 120);
    const bool keptItsSize = holdSizeUntil (w0, h0 + 240, [&] { return capture() && isBlack (below) && countColours (screen, rightColumn) > 20; });
    writePng (screen, "hosted_editor_LV2_taller_window");
    EXPECT_TRUE (keptItsSize) << "colours below the editor: " << countColours (screen, below);

    // A quarter larger both ways: the editor follows into the new corner.
    const int w1 = w0 * 5 / 4, h1 = h0 * 5 / 4;
    const juce::Rectangle<int> newCorner (w1 - 70, h1 - 70, 50, 50);
    const bool followed = holdSizeUntil (w1, h1,
                                         [&]
                                         {
                                             return capture() && countColours (screen, newCorner) > 5
                                                    && countColours (screen, rightColumn.withX (w1 - 60)) > 20
                                                    && countColours (screen, { w1 - 60, 0, 50, 20 }) > 3;
                                         });
    writePng (screen, "hosted_editor_LV2_larger_window");
    EXPECT_TRUE (followed) << "the host's editor is " << editor->getWidth() << "x" << editor->getHeight();

    closeHostedEditor (*hosted.instance, editor, &window);
    hosted.instance->releaseResources();
}

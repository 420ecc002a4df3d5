// The built standalone application's editor as a user sees it: read back from
// the screen of its own desktop, with the band handles where the bands are.

#include "standalone/StandaloneHarness.h"

#include "eq/OrvaneEQAP.h"
#include "eq_editor/OrvaneEditor.h"
#include "eq_editor/ParaFreqGraph.h"
#include "shell/AP_Layout.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#ifdef ORVANE_STANDALONE_EXECUTABLE

namespace
{
using namespace orvane::standalone_test;

float colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getFloatRed() - b.getFloatRed()) + std::abs (a.getFloatGreen() - b.getFloatGreen())
           + std::abs (a.getFloatBlue() - b.getFloatBlue());
}
} // namespace

TEST (StandaloneEditor, ShowsHeaderGraphAndTheHandlesOfTheStartingBands)
{
    auto folder = orvane::test::getTestRoot().getNonexistentChildFile ("standalone-editor", {}, false);
    folder.createDirectory();
    DesktopSession desktop (folder.getChildFile ("desktop"));
    if (! desktop.isReady())
        GTEST_SKIP() << desktop.getProblem().toStdString();

    const auto environment = applicationEnvironment (desktop.getDisplayName(), folder);

    Program app ({ ORVANE_STANDALONE_EXECUTABLE }, environment, folder, "app");
    ASSERT_TRUE (app.started());

    XClient x (desktop.getDisplayName());
    ASSERT_TRUE (x.isOpen());

    XClient::Window window;
    ASSERT_TRUE (waitUntil ([&]
    {
        for (const auto& w : x.findWindows ("Orvane EQ"))
            if (w.mapped && w.pid == app.getPid() && w.bounds.getWidth() > 400)
                window = w;
        return window.id != 0 || app.hasExited();
    }, 60000));
    ASSERT_NE (window.id, 0u) << app.getStandardError();

    // The editor lies inside JUCE's 4-pixel border, below its 20-pixel title
    // bar; the product editor under the frame's header, centred between the
    // frame's side margins (if it has any).
    const juce::Rectangle<int> editorArea (window.bounds.getX() + 4, window.bounds.getY() + 24,
                                           window.bounds.getWidth() - 8, window.bounds.getHeight() - 28);
    ASSERT_GE (editorArea.getWidth(), OrvaneEditor::defaultWidth);
    const juce::Point<int> contentOrigin ((editorArea.getWidth() - OrvaneEditor::defaultWidth) / 2, AP_Layout::headerHeight);

    // The application starts with a fresh processor's bands 1 to 4 in use;
    // a fresh in-process processor says where they are. Their levels keep the
    // graph's range at -24 .. 28.8 dB; the graph is 28 px narrower than the
    // editor (the collapsed side column).
    std::unique_ptr<juce::AudioProcessor> reference (createPluginFilter());
    auto* eq = dynamic_cast<OrvaneEQAP*> (reference.get());
    ASSERT_NE (eq, nullptr);

    juce::Array<juce::Point<int>> handles;
    for (int b = 0; b < 4; ++b)
    {
        const float hz = eq->getBandParameter (b, 0)->getRealValue();
        const float level = ParaFreqGraph::levelForProportion (eq->getBandParameter (b, 1)->getValue());
        ASSERT_LT (std::abs (level) * 1.1f, 24.0f);
        const float px = ParaFreqGraph::frequencyToProportion (hz) * (float) (OrvaneEditor::defaultWidth - 28);
        const float py = (1.0f - (level + 24.0f) / 52.8f) * (float) OrvaneEditor::defaultHeight;
        handles.add (juce::Point<float> (px, py).roundToInt() + contentOrigin);
    }
    reference.reset();

    juce::Image editor;
    const auto handlesShow = [&]
    {
        const auto screen = x.captureScreen();
        editor = screen.getClippedImage (editorArea.getIntersection (screen.getBounds()));
        if (editor.getWidth() < editorArea.getWidth() || countColours (editor, editor.getBounds()) < 200
            || countColours (editor, { 0, 0, editorArea.getWidth(), AP_Layout::headerHeight }) <= 3)
            return false;

        for (auto p : handles)
            if (colourDistance (editor.getPixelAt (p.x, p.y), editor.getPixelAt (p.x, p.y - 25)) <= 0.15f)
                return false;
        return true;
    };

    const bool shown = waitUntil (handlesShow, 60000);
    const auto snapshot = saveSnapshot (editor, "standalone-editor");
    EXPECT_TRUE (shown) << "see " << snapshot.getFullPathName();

    // Not blank: the header and the graph each show their own colours.
    EXPECT_GT (countColours (editor, { 0, 0, editorArea.getWidth(), AP_Layout::headerHeight }), 3);
    EXPECT_GT (countColours (editor, { contentOrigin.x, contentOrigin.y, OrvaneEditor::defaultWidth - 28, OrvaneEditor::defaultHeight }), 200);

    app.stop();
}

#endif

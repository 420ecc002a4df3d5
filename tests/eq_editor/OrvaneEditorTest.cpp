// The processor's editor as a host opens it: the framed content shows the
// frequency-response graph with the band handles, and the band panel stays
// within reach whatever size the host gives the editor.

#include "EditorTestSupport.h"

#include "eq_editor/FilterBandControls.h"
#include "eq_editor/OrvaneEditor.h"
#include "services/MySharedData.h"
#include "shell/AP_Editor.h"
#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "ui/UiSession.h"

#include <gtest/gtest.h>

namespace
{
using namespace orvane::test;

TEST (OrvaneEditor, TheHostsEditorShowsTheGraphWithTheBandHandles)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    auto shared = getSharedData();
    AudioFeeder feeder (*eq, 1000.0f);
    {
        // At the design size, whatever an earlier editor of this process left.
        const juce::ScopedLock sl (MySharedData::getSettingsLock());
        shared->getSettings (eq->getName()).removeProperty ("width", nullptr);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (eq->createEditorIfNeeded());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    auto* content = dynamic_cast<OrvaneEditor*> (frame->getContent());
    ASSERT_NE (content, nullptr);
    auto& graph = content->getGraph();
    // Left of the collapsed side column (24 px).
    EXPECT_EQ (graph.getBounds(), content->getLocalBounds().withTrimmedRight (28));

    {
        TestWindow window (*editor);
        ASSERT_TRUE (window.waitUntilShowing());

        // Painting the editor marks it as showing; then the graph renders.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return graph.getFramesRendered() >= 3; }, 10000));
        EXPECT_TRUE (UiSession::get (*shared).editorShowing.load());

        const auto image = saveSnapshot (*editor, "orvane_editor_graph");
        const auto origin = content->getBoundsInParent().getPosition().toFloat();

        // Bands 1 to 4 are in use after construction: each handle is drawn
        // where the graph places it, over a plainer background.
        for (int b = 0; b < 4; ++b)
        {
            const auto p = (graph.getHandlePosition (b, true) + origin).roundToInt();
            const auto handle = image.getPixelAt (p.x, p.y);
            const auto around = image.getPixelAt (p.x, p.y - 25);
            const float difference = std::abs (handle.getFloatRed() - around.getFloatRed())
                                   + std::abs (handle.getFloatGreen() - around.getFloatGreen())
                                   + std::abs (handle.getFloatBlue() - around.getFloatBlue());
            EXPECT_GT (difference, 0.15f) << "band " << b;
        }
    }

    eq->editorBeingDeleted (editor.get());
    editor.reset();
    EXPECT_FALSE (UiSession::get (*shared).editorShowing.load());

    feeder.stop();
    EXPECT_EQ (feeder.getAllocations(), 0u);
    EXPECT_EQ (feeder.getBlockingCalls(), 0u);
}
} // namespace

namespace
{
// Some hosts (Ardour's VST3 embedding) give the editor's window a size of a
// few pixels before its real one, once it is already on screen.
TEST (OrvaneEditor, TheBandPanelStaysWithinReachWhateverSizeTheHostGivesTheEditorFirst)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    eq->setSelectedBand (0);
    auto shared = getSharedData();
    std::unique_ptr<juce::AudioProcessorEditor> editor (eq->createEditorIfNeeded());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    auto* content = dynamic_cast<OrvaneEditor*> (frame->getContent());
    ASSERT_NE (content, nullptr);
    auto& panel = content->getBandPanel();
    const auto fullSize = editor->getBounds();
    const auto firstPlace = [&] {
        return juce::Rectangle<int> (4, content->getHeight() - panel.getHeight() - 4, panel.getWidth(),
                                     panel.getHeight());
    };
    const auto settle = [] { runMessageLoopUntil ([] { return false; }, 300); };

    {
        // On screen at 1 x 1 first: it paints and comes on screen there.
        editor->setSize (1, 1);
        TestWindow window (*editor);
        ASSERT_TRUE (window.waitUntilShowing());
        ASSERT_TRUE (
            runMessageLoopUntil ([&] { return UiSession::get (*shared).isEditorShowingFor (*content); }, 10000));
        settle();

        // Its real size: the panel takes its first place, inside the editor.
        editor->setBounds (fullSize);
        ASSERT_TRUE (
            runMessageLoopUntil ([&] { return panel.isVisible() && panel.getBounds() == firstPlace(); }, 10000))
            << panel.getBounds().toString() << " in " << content->getLocalBounds().toString();
        saveSnapshot (*editor, "orvane_editor_band_panel_after_one_pixel");

        // A few pixels again and back: the panel is where it was.
        editor->setSize (1, 1);
        settle();
        editor->setBounds (fullSize);
        settle();
        EXPECT_EQ (panel.getBounds(), firstPlace());

        // Dragged to the right, then the editor narrowed to its mini view: a
        // panel that would fall outside comes back within reach.
        panel.setTopLeftPosition (content->getWidth() - panel.getWidth() - 4, 40);
        editor->setSize (400, 300);
        settle();
        const auto inView = panel.getBounds().getIntersection (content->getLocalBounds());
        EXPECT_GE (inView.getWidth(), 50)
            << panel.getBounds().toString() << " in " << content->getLocalBounds().toString();
        EXPECT_GE (inView.getHeight(), 20);
    }

    eq->editorBeingDeleted (editor.get());
    editor.reset();
}
} // namespace

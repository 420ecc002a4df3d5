// The processor's editor as a host opens it: the framed content shows the
// frequency-response graph with the band handles.

#include "EditorTestSupport.h"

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

#pragma once

#include "EditorTestSupport.h"

#include "services/MySharedData.h"
#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "ui/UiSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orvane::test
{
/** Runs the message loop until `condition` holds (false after 10 s). */
inline bool pump (std::function<bool()> condition) { return runMessageLoopUntil (std::move (condition), 10000); }

/** Runs the message loop for `ms` milliseconds. */
inline void idle (int ms) { runMessageLoopUntil ([] { return false; }, ms); }

/** A prepared processor (needs a display) and a hold on the shared data. */
class PreparedProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        eq = makePreparedEQ();
        ASSERT_NE (eq, nullptr);
        shared = getSharedData();
    }

    /** True once `SetUp` has set things up (not skipped, nothing failed). */
    bool isSetUp() const { return ! IsSkipped() && ! HasFatalFailure(); }

    std::unique_ptr<OrvaneEQAP> eq;
    std::shared_ptr<MySharedData> shared;
};

/** A prepared processor whose editor counts as showing, and one component of
    the test's alone on a window of its own. Tear-down takes the window down
    first, then the component, then the processor. */
template <typename Shown>
class ProcessorWithWindow : public PreparedProcessorTest
{
protected:
    void SetUp() override
    {
        PreparedProcessorTest::SetUp();
        if (isSetUp())
            UiSession::get (*shared).editorShowing = true;
    }

    void TearDown() override
    {
        window.reset();
        shown.reset();
        eq.reset();
        if (shared != nullptr)
            UiSession::get (*shared).editorShowing = false;
    }

    /** Takes `component` over and puts it on a window; false when the window
        never shows. */
    bool showAlone (Shown* component)
    {
        shown.reset (component);
        window = std::make_unique<TestWindow> (*shown);
        return window->waitUntilShowing();
    }

    std::unique_ptr<Shown> shown;
    std::unique_ptr<TestWindow> window;
};
} // namespace orvane::test

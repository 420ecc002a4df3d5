// The user interface's session state: one per shared data object, fresh when
// the shared data is built again, and a change message per linked modulator.

#include "ui/UiSession.h"

#include "modulation/AutoMod.h"
#include "parameters/MidiParam.h"
#include "services/MySharedData.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
// Counts every change callback it receives, from whichever broadcaster, so the test reads how many
// messages were delivered.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};

TEST (UiSession, StartsFreshWhenTheSharedDataIsRebuilt)
{
    // A weak pointer lets the test see when the shared data is destroyed without keeping it alive
    // itself.
    std::weak_ptr<MySharedData> watch;
    UiSession* first = nullptr;
    {
        auto shared = getSharedData();
        watch = shared;
        auto& session = UiSession::get (*shared);
        first = &session;
        // A second getSharedData call while shared is still held must lead to the session already
        // made, not a new one.
        EXPECT_EQ (&UiSession::get (*getSharedData()), first) << "one session while the shared data lives";

        // The parameter and modulator are destroyed at the end of this block, together with this
        // block's hold on the shared data.
        MidiParam param ("Probe", juce::NormalisableRange<float> (0.0f, 1.0f));
        AutoMod::Ptr mod (new AutoMod());
        // Every field gets a value other than its default, so the checks after the rebuild can
        // tell a new session from the old one.
        session.debugView = true;
        session.linkMode = true;
        session.linkColour = juce::Colours::red;
        session.editorShowing = true;
        session.noGraphPainting = true;
        session.setLinkingModulator (mod.get());
        session.lastClickedParam = &param;
        EXPECT_EQ (session.linkingModulator.get(), mod.get());
        EXPECT_EQ (session.lastClickedParam.get(), &param);
    }
    // (Windows and menus of earlier tests in this process let go of it when
    // their deferred deletion runs.)
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return watch.expired(); }, 5000)) << "something still holds the shared data";

    // The old object has expired, so this call has to build new shared data and, with it, a new
    // session.
    auto rebuilt = getSharedData();
    const auto& fresh = UiSession::get (*rebuilt);
    EXPECT_FALSE (fresh.debugView);
    EXPECT_FALSE (fresh.linkMode);
    // The default colour differs from the red set inside the block above.
    EXPECT_EQ (fresh.linkColour, juce::Colour (0xff0000ff));
    // editorShowing is atomic and is read with load().
    EXPECT_FALSE (fresh.editorShowing.load());
    EXPECT_FALSE (fresh.noGraphPainting);
    EXPECT_EQ (fresh.linkingModulator.get(), nullptr);
    EXPECT_EQ (fresh.lastClickedParam.get(), nullptr);
}

// Eight threads ask for the session of one shared data object at once. Each writes only its own
// slot of seen, and all are joined before any slot is read.
TEST (UiSession, ThreadsAskingFirstShareOneSession)
{
    auto shared = getSharedData();
    std::vector<UiSession*> seen (8, nullptr);
    std::vector<std::thread> threads;
    for (auto& s : seen)
        threads.emplace_back ([&s, &shared] { s = &UiSession::get (*shared); });
    for (auto& t : threads)
        t.join();

    // Every thread must have got the session that the main thread gets afterwards.
    for (auto* s : seen)
        EXPECT_EQ (s, &UiSession::get (*shared));
}

TEST (UiSession, LinkingModulatorChangesNotifyOncePerChange)
{
    auto shared = getSharedData();
    auto& session = UiSession::get (*shared);
    // Clears any modulator and delivers the messages left pending by earlier tests before the
    // counter listens, so those are not counted.
    session.setLinkingModulator (nullptr);
    session.dispatchPendingMessages();

    AutoMod::Ptr a (new AutoMod()), b (new AutoMod());
    ChangeCounter counter;
    session.addChangeListener (&counter);

    struct Step
    {
        AutoMod* modulator;
        int changesAfter;
    };
    // changesAfter is a running total: a gives 1, a again stays at 1, b gives 2, clearing gives 3,
    // clearing again stays at 3, and a gives 4.
    const Step steps[] = {
        { a.get(), 1 }, // a new modulator
        { a.get(), 1 }, // the same one again: no message
        { b.get(), 2 }, // another
        { nullptr, 3 }, // cleared
        { nullptr, 3 }, // cleared again: no message
        { a.get(), 4 },
    };

    for (const auto& step : steps)
    {
        if (step.modulator != nullptr)
            session.setLinkingModulator (step.modulator);
        else
            session.setLinkingModulator (nullptr);
        // Delivers any change message still pending, so the count is read after it.
        session.dispatchPendingMessages();

        EXPECT_EQ (session.linkingModulator.get(), step.modulator);
        EXPECT_EQ (counter.changes, step.changesAfter);
    }

    // The listener is removed before counter goes out of scope. The modulator is cleared so the
    // session keeps no link to a or b.
    session.removeChangeListener (&counter);
    session.setLinkingModulator (nullptr);
}
} // namespace

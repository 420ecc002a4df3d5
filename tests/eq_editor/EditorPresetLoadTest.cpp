// A preset loaded into a processor whose host has stopped playing (prepared,
// blocks played, then none): it is applied without a block, the window shows
// it (not the picture before) once the paints that follow a load have run,
// and the first blocks when audio comes back play it. The test drives the
// graph's paced frames and the knobs' ticks itself, in the order a window
// meets them after a load, so no outcome depends on the machine's speed.

#include "EditorTestSupport.h"
#include "WindowPixels.h"

#include "eq_editor/FilterBandControls.h"
#include "eq_editor/OrvaneEditor.h"
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "shell/AP_Editor.h"
#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "ui/KW_Slider.h"
#include "ui/SyncRepaintComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
using namespace orvane::test;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** Every component of `root` of type T, depth first. */
template <typename T>
juce::Array<T*> findAll (juce::Component& root)
{
    juce::Array<T*> found;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (auto* t = dynamic_cast<T*> (&c))
            found.add (t);
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (root);
    return found;
}

/** The share of pixels in `area` whose colour differs by more than 32 in a
    channel between `a` and `b`, `excluded` left out. */
double mismatch (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, juce::Rectangle<int> excluded)
{
    int counted = 0, differing = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (excluded.contains (x, y))
                continue;
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int worst = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                          std::abs (p.getBlue() - q.getBlue()));
            ++counted;
            differing += worst > 32 ? 1 : 0;
        }
    return counted > 0 ? (double) differing / (double) counted : 1.0;
}

/** Gain in dB of a quiet sine at `hz` over the next `numBlocks` blocks. */
double gainDbAt (OrvaneEQAP& eq, double hz, int numBlocks)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    double in = 0.0, out = 0.0;

    for (int k = 0, n = 0; k < numBlocks; ++k)
    {
        for (int i = 0; i < blockSize; ++i, ++n)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, 0.01f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * n / rate));

        in += juce::square ((double) block.getRMSLevel (0, 0, blockSize));
        eq.processBlock (block, midi);
        out += juce::square ((double) block.getRMSLevel (0, 0, blockSize));
    }

    return 10.0 * std::log10 (out / in);
}

/** The editor of a processor that was prepared and played, in a real window;
    the host then stops calling it. */
class EditorAfterHostStopped : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        eq = makePreparedEQ();
        ASSERT_NE (eq, nullptr);
        ASSERT_TRUE (runMessageLoopUntil (
            [&]
            {
                const juce::ScopedLock sl (eq->stateLock);
                return eq->settings.hasProperty ("pluginName") && ! eq->isBusy();
            },
            10000));

        // At its design size: an editor opens at the width the last one was
        // left at, which an earlier test may have changed.
        if (auto shared = getSharedData())
        {
            const juce::ScopedLock sl (MySharedData::getSettingsLock());
            shared->getSettings (eq->getName()).removeProperty ("width", nullptr);
        }

        editor.reset (eq->createEditorIfNeeded());
        auto* frame = dynamic_cast<AP_Editor*> (editor.get());
        ASSERT_NE (frame, nullptr);
        content = dynamic_cast<OrvaneEditor*> (frame->getContent());
        ASSERT_NE (content, nullptr);

        window = std::make_unique<TestWindow> (*editor);
        ASSERT_TRUE (window->waitUntilShowing());
        peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);

        auto& graph = content->getGraph();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return graph.getFramesRendered() >= 1; }, 10000));
        const auto canvases = findAll<SyncRepaintComponent> (graph);
        ASSERT_EQ (canvases.size(), 1);
        canvas = canvases.getFirst();

        // Played for a while on the host's audio thread, then no more blocks.
        std::atomic<bool> played { false };
        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> silence (2, blockSize);
                juce::MidiBuffer midi;
                const auto start = juce::Time::getMillisecondCounter();
                while (juce::Time::getMillisecondCounter() - start < 300)
                {
                    silence.clear();
                    eq->processBlock (silence, midi);
                    juce::Thread::sleep (5);
                }
                played = true;
            });
        const bool settled = runMessageLoopUntil ([&] { return played.load() && ! eq->isBusy(); }, 10000);
        audio.join();
        ASSERT_TRUE (settled);

        // Without audio the spectra fade out, then their threads rest.
        ASSERT_TRUE (runMessageLoopUntil (
            [&]
            {
                for (auto* view : { &graph.getInputView(), &graph.getOutputView(), &graph.getDifferenceView() })
                    if (view->isShown() && ! view->isResting())
                        return false;
                return true;
            },
            30000));
        ASSERT_TRUE (settle());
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

    /** One paced blank of the graph's canvas at the driven clock, painted
        at once. */
    void graphBlank()
    {
        canvas->handleVerticalBlank (now += 0.05);
        peer->performAnyPendingRepaintsNow();
    }

    /** One tick of every knob, painted at once. */
    void knobTicks()
    {
        for (auto* knob : findAll<KW_Slider> (*editor))
            static_cast<juce::Timer*> (knob)->timerCallback();
        peer->performAnyPendingRepaintsNow();
    }

    /** Driven ticks (paced blanks, running timers, knobs, then the messages
        they posted) until three in a row ask the graph for no frame; then
        every repaint asked for is painted and on the screen. */
    bool settle (int limit = 2000)
    {
        for (int i = 0, quiet = 0; i < limit; ++i)
        {
            std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
            {
                if (auto* paced = dynamic_cast<SyncRepaintComponent*> (&c))
                    paced->handleVerticalBlank (now);
                if (auto* timer = dynamic_cast<juce::Timer*> (&c);
                    timer != nullptr && (timer->isTimerRunning() || dynamic_cast<KW_Slider*> (&c) != nullptr))
                    timer->timerCallback();
                for (auto* child : c.getChildren())
                    visit (*child);
            };

            const double asked = canvas->getLastRepaintTime();
            visit (*editor);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            quiet = canvas->getLastRepaintTime() == asked ? quiet + 1 : 0;
            now += 0.05;
            // What the last ticks asked for is painted and on the screen.
            if (quiet == 3 && waitForFinishedPaints (*peer))
            {
                peer->performAnyPendingRepaintsNow();
                return waitForFinishedPaints (*peer);
            }
        }
        return false;
    }

    std::unique_ptr<OrvaneEQAP> eq;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    OrvaneEditor* content = nullptr;
    std::unique_ptr<TestWindow> window;
    juce::ComponentPeer* peer = nullptr;
    SyncRepaintComponent* canvas = nullptr;
    /** The driven clock: a day ahead of the display's own blanks, which then
        never find a paced repaint due, so that only the driven ones pace. */
    double now = juce::Time::getMillisecondCounterHiRes() * 0.001 + 86400.0;
};

/** Writes "Bright Air" (band 1 at 9 kHz, +9 dB) as the product saves a
    preset, into the user's pack "Tests". */
void writeBrightAir (const juce::String& productName)
{
    std::unique_ptr<juce::AudioProcessor> holder (createPluginFilter());
    auto& source = dynamic_cast<OrvaneEQAP&> (*holder);
    source.getBandParameter (0, 0)->setRealValue (9000.0f);
    source.getBandParameter (0, 1)->setRealValue (9.0f);

    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", "Bright Air", nullptr);
    preset.setProperty ("pack", "Tests", nullptr);
    preset.setProperty ("product_name", productName, nullptr);
    preset.appendChild (juce::ValueTree ("asset"), nullptr);
    preset.appendChild (source.saveStateNode (false), nullptr);

    auto file = presetsFolder.get().getChildFile (productName).getChildFile ("Tests/Bright Air.fx");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (preset.toXmlString());
}
} // namespace

TEST_F (EditorAfterHostStopped, APresetLoadedMeanwhileIsAppliedShownAndPlayedFromTheFirstBlock)
{
    writeBrightAir (eq->getName());
    eq->refreshPresetList();
    auto& graph = content->getGraph();
    const auto panel = editor->getLocalArea (&content->getBandPanel(), content->getBandPanel().getLocalBounds());
    const auto graphArea = editor->getLocalArea (&graph, graph.getLocalBounds());
    const auto before = captureWindowPixels (*peer);

    // Applied without any block and without the message loop turning (the
    // apply waits at most half a second for a fade no block plays).
    const auto start = juce::Time::getMillisecondCounterHiRes();
    eq->loadPreset ("Bright Air", false);
    const auto applied = [&]
    {
        return ! eq->isBusy() && std::abs (eq->getBandParameter (0, 0)->getRealValue() - 9000.0f) < 1.0f
               && std::abs (eq->getBandParameter (0, 1)->getRealValue() - 9.0f) < 0.01f;
    };
    for (int i = 0; i < 1000 && ! applied(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (applied());
    std::cout << "applied after " << juce::Time::getMillisecondCounterHiRes() - start << " ms" << std::endl;

    // The paints that follow, in the order the application met them: the
    // graph's paced frame repaints all of it, then the band panel's knobs
    // take their new values and repaint where they lie over the graph.
    const int framesBefore = graph.getFramesRendered();
    graphBlank();
    ASSERT_EQ (graph.getFramesRendered(), framesBefore + 1);
    ASSERT_TRUE (waitForFinishedPaints (*peer));
    knobTicks();
    ASSERT_TRUE (settle());

    // The window shows the newest frame, as a snapshot paints it (the second
    // of two: a snapshot shows the frame made a paint before).
    const auto screen = captureWindowPixels (*peer);
    saveSnapshot (*editor, "editor_preset_after_host_stopped");
    const auto newest = saveSnapshot (*editor, "editor_preset_after_host_stopped_newest");
    savePng (screen, "editor_preset_after_host_stopped_window");
    ASSERT_EQ (screen.getBounds(), newest.getBounds());
    EXPECT_GT (mismatch (before, newest, graphArea, panel), 0.01) << "the preset changes the picture";
    EXPECT_LT (mismatch (screen, newest, graphArea, panel), 0.005) << "the window keeps an older picture";

    // The curve the graph draws from peaks at band 1, and the first blocks
    // when audio comes back play what it shows.
    eq->updateBandTargets();
    eq->updateResponseCurves (400);
    int k = 0;
    while (k + 1 < eq->responseFrequencies.size() && eq->responseFrequencies[k] < 9000.0)
        ++k;
    const double curveDb = OrvaneEQAP::magnitudeToDb (eq->totalMagnitudes[k]);
    EXPECT_GT (curveDb, 8.0);
    EXPECT_NEAR (gainDbAt (*eq, 9000.0, 3), curveDb, 1.0);
}

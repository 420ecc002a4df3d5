// The full EQ editor as a host opens it: graph, side column, band panel and
// limiter panel in a real window, driven with the mouse where a user would.

#include "EditorTestSupport.h"

#include "eq/topologies/FilterTopologyFactory.h"
#include "eq_editor/FilterBandControls.h"
#include "eq_editor/LimiterControl.h"
#include "eq_editor/OrvaneEditor.h"
#include "parameters/MidiParam.h"
#include "services/MySharedData.h"
#include "shell/AP_Editor.h"
#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
using namespace orvane::test;

/** Sum of the absolute channel differences of two colours (0..3). */
float colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getFloatRed() - b.getFloatRed()) + std::abs (a.getFloatGreen() - b.getFloatGreen())
           + std::abs (a.getFloatBlue() - b.getFloatBlue());
}

/** A prepared EQ and its editor (shell and content) in a real window. */
class EditorOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        eq = prepareProcessor ? makePreparedEQ() : makeUnpreparedEQ();
        ASSERT_NE (eq, nullptr);
        shared = getSharedData();
        eq->addListener (&host);

        // The editor opens at its design size, whatever width an earlier
        // editor of this process left in the settings.
        const juce::ScopedLock sl (MySharedData::getSettingsLock());
        shared->getSettings (eq->getName()).removeProperty ("width", nullptr);
    }

    /** The product's processor as a host makes it, never prepared: a host
        that opens the editor first, a standalone without an audio device. */
    static std::unique_ptr<OrvaneEQAP> makeUnpreparedEQ()
    {
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        if (dynamic_cast<OrvaneEQAP*> (processor.get()) == nullptr)
            return {};
        return std::unique_ptr<OrvaneEQAP> (static_cast<OrvaneEQAP*> (processor.release()));
    }

    void TearDown() override
    {
        feeder.reset();
        closeEditor();
        if (eq != nullptr)
            eq->removeListener (&host);
        eq.reset();
    }

    void openEditor()
    {
        editor.reset (eq->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto* frame = dynamic_cast<AP_Editor*> (editor.get());
        ASSERT_NE (frame, nullptr);
        content = dynamic_cast<OrvaneEditor*> (frame->getContent());
        ASSERT_NE (content, nullptr);
        window = std::make_unique<TestWindow> (*editor);
        ASSERT_TRUE (window->waitUntilShowing());
        ASSERT_TRUE (waitForFrames (3));
    }

    void closeEditor()
    {
        window.reset();
        if (editor != nullptr)
            eq->editorBeingDeleted (editor.get());
        editor.reset();
        content = nullptr;
    }

    bool waitForFrames (int more)
    {
        // A graph whose picture is up to date renders nothing more.
        const int target = content->getGraph().getFramesRendered() + more;
        return runMessageLoopUntil ([&] { return content->getGraph().getFramesRendered() >= target || ! content->getGraph().needsNewFrame(); }, 10000);
    }

    static bool pump (std::function<bool()> condition) { return runMessageLoopUntil (std::move (condition), 10000); }
    static void idle (int ms) { runMessageLoopUntil ([] { return false; }, ms); }

    /** Deterministic stereo noise through the processor on this thread (no
        other audio thread runs): the last block once ramps and fades settled. */
    juce::AudioBuffer<float> renderSettled()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int k = 0; k < 40; ++k)
        {
            juce::Random random (77 + k);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f));
            midi.clear();
            eq->processBlock (buffer, midi);
        }
        return buffer;
    }

    static float channelDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
    {
        float worst = 0.0f;
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));
        return worst;
    }

    static float difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        return juce::jmax (channelDifference (a, b, 0), channelDifference (a, b, 1));
    }

    /** A point of `component` in the coordinates of `content`. */
    juce::Point<float> inContent (juce::Component& component, juce::Point<float> p) const
    {
        return content->getLocalPoint (&component, p);
    }

    void click (juce::Component& component)
    {
        const auto centre = component.getLocalBounds().getCentre().toFloat();
        sendMouse (component, centre, {});
        sendMouse (component, centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        sendMouse (component, centre, {});
    }

    bool prepareProcessor = true;
    std::unique_ptr<OrvaneEQAP> eq;
    std::shared_ptr<MySharedData> shared;
    HostView host;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    OrvaneEditor* content = nullptr;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<AudioFeeder> feeder;
};

//==============================================================================
TEST_F (EditorOnScreen, ShowsGraphSideColumnAndBandPanelWithTheHandlesAtTheBands)
{
    feeder = std::make_unique<AudioFeeder> (*eq, 1000.0f);
    openEditor();

    EXPECT_EQ (content->getName(), "Para EQ UI");
    EXPECT_EQ (content->getBounds().getWidth(), OrvaneEditor::defaultWidth);
    EXPECT_EQ (content->getHeight(), OrvaneEditor::defaultHeight);

    // Collapsed column: 24 px, its controls 20 px wide.
    auto& graph = content->getGraph();
    EXPECT_EQ (graph.getBounds(), juce::Rectangle<int> (0, 0, 772, 400));
    EXPECT_EQ (content->getMixKnob().getBounds(), juce::Rectangle<int> (776, 0, 20, 80));
    EXPECT_EQ (content->getOutputMeter().getBounds(), juce::Rectangle<int> (776, 84, 20, 160));
    EXPECT_EQ (content->getLimiterPanel().getBounds(), juce::Rectangle<int> (776, 248, 20, 132));
    EXPECT_EQ (content->getCollapseButton().getBounds(), juce::Rectangle<int> (776, 380, 20, 20));
    EXPECT_FALSE (content->getBandSelector().isVisible());
    EXPECT_EQ (content->getMixKnob().getParameter(), eq->params[0]);
    EXPECT_EQ (content->getOutputMeter().getSlider().getParameter(), eq->getPostGainParameter());

    // Band 1 is selected after construction: the panel shows it 4 px from the
    // left and bottom edges once the editor is on screen.
    auto& panel = content->getBandPanel();
    ASSERT_TRUE (pump ([&] { return panel.isVisible(); }));
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (4, 316, 220, 80));
    EXPECT_EQ (panel.getKnob (0).getParameter(), eq->getBandParameter (0, 0));

    // Put the bands where the handles can be seen clearly, then look.
    eq->getBandParameter (0, 0)->setRealValue (100.0f);
    eq->getBandParameter (1, 0)->setRealValue (600.0f);
    eq->getBandParameter (2, 0)->setRealValue (3000.0f);
    eq->getBandParameter (3, 0)->setRealValue (9000.0f);
    eq->getBandParameter (2, 1)->setValueInternal (0.75f, false, 0.0);
    ASSERT_TRUE (waitForFrames (40));

    const auto image = saveSnapshot (*editor, "orvane_eq_editor_full");

    for (int b = 0; b < 4; ++b)
    {
        const auto handle = graph.getHandlePosition (b, true);
        const float hz = eq->getBandParameter (b, 0)->getRealValue();
        EXPECT_NEAR (handle.x, ParaFreqGraph::frequencyToProportion (hz) * (float) graph.getWidth(), 1.0f) << b;
        const float db = ParaFreqGraph::levelForProportion (eq->getBandParameter (b, 1)->getValue());
        EXPECT_NEAR (handle.y, graph.levelToY (db), 1.0f) << b;

        const auto p = editor->getLocalPoint (&graph, handle).roundToInt();
        EXPECT_GT (colourDistance (image.getPixelAt (p.x, p.y), image.getPixelAt (p.x, p.y - 25)), 0.15f) << "band " << b;
    }

    // Not blank: the header, graph and column show many colours.
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            colours.insert (image.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 200u);

    closeEditor();
    feeder->stop();
    EXPECT_EQ (feeder->getAllocations(), 0u);
    EXPECT_EQ (feeder->getBlockingCalls(), 0u);
}

TEST_F (EditorOnScreen, BelowTheMinimumSizeOnlyTheGraphShowsAndTheColumnOpensStepByStep)
{
    openEditor();

    // The frame keeps its own content at the design size or above; an editor
    // of its own shows what smaller sizes give.
    {
        OrvaneEditor bare (eq.get());
        for (auto size : { juce::Point<int> (789, 400), juce::Point<int> (800, 389) })
        {
            bare.setSize (size.x, size.y);
            EXPECT_EQ (bare.getGraph().getBounds(), bare.getLocalBounds()) << size.toString();
        }
    }

    EXPECT_EQ (content->getGraph().getWidth(), 772);

    click (content->getCollapseButton());
    EXPECT_TRUE (content->getCollapseButton().getToggleState());

    EXPECT_TRUE (content->isTimerRunning());

    // 20 % of the remaining distance per tick (ticks driven here, so that no
    // outcome depends on the timer's pace; its own first tick may have come
    // while the click's events were handled), laid out on every tick, then it
    // snaps to 70 px and the timer stops.
    content->stopTimer();
    float expected = content->getSideWidth();
    EXPECT_GE (expected, OrvaneEditor::collapsedSideWidth);
    EXPECT_LT (expected, 0.5f * (OrvaneEditor::collapsedSideWidth + OrvaneEditor::openSideWidth));
    int ticks = 0;
    while (content->getSideWidth() != OrvaneEditor::openSideWidth && ticks < 100)
    {
        content->timerCallback();
        ++ticks;
        expected += (OrvaneEditor::openSideWidth - expected) * 0.2f;
        if (content->getSideWidth() != OrvaneEditor::openSideWidth)
        {
            EXPECT_NEAR (content->getSideWidth(), expected, 1.0e-3f) << ticks;
            EXPECT_EQ (content->getGraph().getWidth(), (int) (800.0f - content->getSideWidth() - 4.0f)) << ticks;
        }
    }
    EXPECT_GT (ticks, 10);
    EXPECT_LT (ticks, 40);
    EXPECT_LT (std::abs (OrvaneEditor::openSideWidth - expected), 0.5f / 0.8f);
    EXPECT_EQ (content->getGraph().getWidth(), 800 - 70 - 4);

    // Open, the limiter panel shows its knobs.
    auto& limiter = content->getLimiterPanel();
    EXPECT_EQ (limiter.getWidth(), 66);
    EXPECT_EQ (limiter.getAttackKnob().getBounds(), juce::Rectangle<int> (29, 27, 33, 33));
    EXPECT_EQ (limiter.getReleaseKnob().getBounds(), juce::Rectangle<int> (29, 81, 33, 33));

    click (content->getCollapseButton());
    EXPECT_EQ (content->getCollapseButton().getButtonText(), "<<");
    ASSERT_TRUE (pump ([&] { return content->getSideWidth() == OrvaneEditor::collapsedSideWidth; }));
    EXPECT_EQ (content->getGraph().getWidth(), 772);
}

TEST_F (EditorOnScreen, TheBandPanelFollowsTheSelectedBandAndItsControlsAreHeard)
{
    openEditor();
    auto& graph = content->getGraph();
    auto& panel = content->getBandPanel();
    ASSERT_TRUE (pump ([&] { return panel.isVisible(); }));

    // Band 3 is a peak at 0 dB: it does nothing until its controls change.
    auto* band = eq->bands[2];
    eq->getBandParameter (2, 0)->setRealValue (1000.0f);
    ASSERT_TRUE (waitForFrames (2));

    // Selecting band 3 by its handle: one gesture per dragged parameter, and
    // the panel rebinds its knobs to band 3 and takes its names.
    const auto handle = graph.getHandlePosition (2, true);
    dragWithMouse (graph, handle, handle + juce::Point<float> (0.0f, -30.0f));
    EXPECT_EQ (eq->selectedBand, 2);
    EXPECT_EQ (content->getLastBand(), 2);
    EXPECT_EQ (host.beginsOf (OrvaneEQAP::firstBandParameter + 8), 1);
    EXPECT_EQ (host.endsOf (OrvaneEQAP::firstBandParameter + 8), 1);
    EXPECT_EQ (host.beginsOf (OrvaneEQAP::firstBandParameter + 9), 1);
    EXPECT_EQ (host.endsOf (OrvaneEQAP::firstBandParameter + 9), 1);

    ASSERT_TRUE (pump ([&] { return panel.getKnob (0).getParameter() == eq->getBandParameter (2, 0); }));
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_EQ (panel.getKnob (j).getParameter(), eq->getBandParameter (2, j)) << j;
        EXPECT_EQ (panel.getKnob (j).getName(), band->getParameterName (j)) << j;
    }
    EXPECT_EQ (panel.getTopologySelector().getSelectedId(), band->topologyIndex.load() + 1);

    // Back to a flat peak so that every change below is heard against it.
    eq->getBandParameter (2, 1)->setRealValue (0.0f);
    const auto flat = renderSettled();

    // Filter type: "HP" from the popup.
    auto& types = panel.getFilterTypeSelector();
    ASSERT_EQ (types.getNumItems(), 7);
    types.handlePopupResult (2); // second row: "HP"
    EXPECT_EQ (band->filterMode.load(), 2);
    const auto highPass = renderSettled();
    EXPECT_GT (difference (flat, highPass), 0.01f);

    // Slope: a drag on the panel's fourth knob.
    auto& slopeKnob = panel.getKnob (3);
    const float slopeBefore = eq->getBandParameter (2, 3)->getRealValue();
    const auto centre = slopeKnob.getLocalBounds().getCentre().toFloat();
    dragWithMouse (slopeKnob, centre, centre + juce::Point<float> (0.0f, -60.0f));
    EXPECT_GT (eq->getBandParameter (2, 3)->getRealValue(), slopeBefore);
    const auto steeper = renderSettled();
    EXPECT_GT (difference (highPass, steeper), 0.001f);

    // Topology: "Vintage Ladder" from the menu; the type list stays plain.
    panel.getTopologySelector().setSelectedId (12, juce::sendNotificationSync);
    EXPECT_EQ (band->pendingTopologyIndex.load(), 11);
    const auto ladder = renderSettled();
    EXPECT_EQ (band->topologyIndex.load(), 11);
    EXPECT_GT (difference (steeper, ladder), 0.001f);

    // "Metamorph" offers the three morphing types and switches the band to the first.
    panel.getTopologySelector().setSelectedId (15, juce::sendNotificationSync);
    ASSERT_TRUE (pump ([&] { return panel.getFilterTypeSelector().getNumItems() == 3; }));
    EXPECT_EQ (band->filterMode.load(), 9);

    // Channel mode: both -> first only; the second channel is then dry.
    click (panel.getChannelModeButton());
    EXPECT_EQ (panel.getChannelModeButton().channelMode, 0);
    EXPECT_TRUE (band->useLeft.load());
    EXPECT_FALSE (band->useRight.load());
    click (panel.getChannelModeButton());
    click (panel.getChannelModeButton());
    EXPECT_EQ (panel.getChannelModeButton().channelMode, 2);

    // Power off: the band is silent again (the sound of the other bands only).
    click (panel.getPowerButton());
    EXPECT_FALSE (band->isEnabled.load());
    const auto off = renderSettled();
    EXPECT_LT (difference (flat, off), 1.0e-4f);

    // "X" takes the band out of graph and processing; its values stay.
    const float freqBefore = eq->getBandParameter (2, 0)->getRealValue();
    click (panel.getRemoveButton());
    EXPECT_FALSE (band->isSet.load());
    EXPECT_EQ (eq->getBandParameter (2, 0)->getRealValue(), freqBefore);

    ASSERT_TRUE (waitForFrames (3));
    saveSnapshot (*editor, "orvane_eq_editor_band_panel");
}

/** Everything a band selection could write: every parameter's host value
    and display name, and each band's mode, topology and flags. */
struct ProcessorPicture
{
    std::vector<float> values;
    juce::StringArray names;
    std::vector<int> bandState;

    explicit ProcessorPicture (OrvaneEQAP& eq)
    {
        for (auto* p : eq.getParameters())
            values.push_back (p->getValue());

        for (int b = 0; b < eq.bands.size(); ++b)
            for (int j = 0; j < 4; ++j)
                names.add (eq.getBandParameter (b, j)->getDisplayName());

        for (auto* b : eq.bands)
            for (int v : { b->filterMode.load(), b->pendingTopologyReady.load() ? b->pendingTopologyIndex.load() : b->topologyIndex.load(),
                           (int) b->isSet.load(), (int) b->isEnabled.load(), (int) b->useLeft.load(), (int) b->useRight.load() })
                bandState.push_back (v);
    }

    bool operator== (const ProcessorPicture& other) const
    {
        return values == other.values && names == other.names && bandState == other.bandState;
    }
};

TEST_F (EditorOnScreen, ShowingABandWritesNothingToTheProcessorForEveryPairOfTopologies)
{
    openEditor();
    auto& panel = content->getBandPanel();

    const auto select = [&] (int band)
    {
        eq->setSelectedBand (band);
        return pump ([&] { return content->getLastBand() == band; });
    };

    // Each band gets a type of its topology's own list, varied from pair to
    // pair, and its parameters away from their defaults.
    const int plainModes[] = { 7, 1, 2, 3, 4, 5, 6 };
    const int morphingModes[] = { 9, 10, 11 };
    const auto setUpBand = [&] (int b, int topology, int variant)
    {
        eq->setBandTopology (b, topology, false);
        const bool morphing = OrvaneEditor::FilterBandControls::isMorphingTopology (topology);
        eq->setBandFilterType (b, morphing ? morphingModes[variant % 3] : plainModes[variant % 7]);
        for (int j = 0; j < 4; ++j)
            eq->getBandParameter (b, j)->setValueNotifyingHost (0.3f + 0.1f * (float) j + 0.01f * (float) (variant % 5));
    };

    const auto& topologies = getFilterTopologyMenu();
    int variant = 0;

    for (const auto& first : topologies)
    {
        for (const auto& second : topologies)
        {
            SCOPED_TRACE (first.text + juce::String (" then ") + second.text);
            ASSERT_TRUE (select (-1));
            setUpBand (0, first.index, variant);
            setUpBand (1, second.index, variant + 3);
            ++variant;

            // The host hears of the set-up now, so that only what follows counts.
            eq->syncHostView();
            const ProcessorPicture before (*eq);
            {
                const juce::ScopedLock sl (host.lock);
                host.changes.clear();
            }

            ASSERT_TRUE (select (0));
            EXPECT_TRUE (ProcessorPicture (*eq) == before) << "showing the first band";
            ASSERT_TRUE (select (1));
            EXPECT_TRUE (ProcessorPicture (*eq) == before) << "showing the second band";
            ASSERT_TRUE (select (0));
            EXPECT_TRUE (ProcessorPicture (*eq) == before) << "showing the first band again";

            // The panel shows what the band is: its topology and its type.
            EXPECT_EQ (panel.getTopologySelector().getSelectedId(), first.index + 1);
            auto& types = panel.getFilterTypeSelector();
            EXPECT_EQ (types.getItemId (types.getSelectedItemIndex()), eq->bands[0]->filterMode.load());

            const juce::ScopedLock sl (host.lock);
            for (auto& [index, count] : host.changes)
                ADD_FAILURE() << "host told of parameter " << index << " " << count << " times";
        }
    }
}

TEST_F (EditorOnScreen, ClickingABandsHandleAfterAMetamorphBandLeavesItsSound)
{
    openEditor();
    auto& graph = content->getGraph();
    auto& panel = content->getBandPanel();

    // Band 1 becomes a Metamorph from its panel; band 2 is a +2 dB peak.
    eq->setSelectedBand (0);
    ASSERT_TRUE (pump ([&] { return content->getLastBand() == 0 && panel.isVisible(); }));
    panel.getTopologySelector().setSelectedId (15, juce::sendNotificationSync);
    ASSERT_EQ (eq->bands[0]->pendingTopologyIndex.load(), 14);
    ASSERT_EQ (panel.getFilterTypeSelector().getNumItems(), 3);

    auto* band = eq->bands[1];
    auto* gain = eq->getBandParameter (1, 1);
    gain->setRealValue (2.0f);
    ASSERT_EQ (band->filterMode.load(), 7);
    ASSERT_TRUE (waitForFrames (3));

    const auto before = renderSettled();
    const auto handle = graph.getHandlePosition (1, true);

    sendMouse (graph, handle, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    sendMouse (graph, handle, {});
    ASSERT_TRUE (pump ([&] { return content->getLastBand() == 1; }));
    ASSERT_TRUE (waitForFrames (3));

    EXPECT_EQ (band->filterMode.load(), 7);
    EXPECT_NEAR (gain->getRealValue(), 2.0f, 0.05f);
    EXPECT_EQ (panel.getFilterTypeSelector().getNumItems(), 7);
    auto& types = panel.getFilterTypeSelector();
    EXPECT_EQ (types.getItemId (types.getSelectedItemIndex()), 7);
    EXPECT_LT (graph.getHandlePosition (1, true).getDistanceFrom (handle), 1.0f);
    EXPECT_LT (difference (before, renderSettled()), 1.0e-3f);
    saveSnapshot (*editor, "orvane_eq_editor_band_selected_after_metamorph");
}

TEST_F (EditorOnScreen, AfterXThePanelMovesToABandInUseOrHides)
{
    openEditor();
    auto& panel = content->getBandPanel();

    eq->setSelectedBand (2);
    ASSERT_TRUE (pump ([&] { return content->getLastBand() == 2 && panel.isVisible(); }));

    // Bands 1 to 4 are in use: "X" on band 3 moves the panel to the nearest
    // band still in use (band 2), and its knobs edit that band.
    const auto removeSelected = [&]
    {
        const int removed = eq->selectedBand;
        click (panel.getRemoveButton());
        EXPECT_FALSE (eq->bands[removed]->isSet.load());
        return pump ([&] { return content->getLastBand() != removed; });
    };

    ASSERT_TRUE (removeSelected());
    EXPECT_EQ (eq->selectedBand, 1);
    EXPECT_TRUE (panel.isVisible());
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ (panel.getKnob (j).getParameter(), eq->getBandParameter (1, j)) << j;

    const float removedFreq = eq->getBandParameter (2, 0)->getValue();
    const float shownFreq = eq->getBandParameter (1, 0)->getValue();
    auto& knob = panel.getKnob (0);
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    dragWithMouse (knob, centre, centre + juce::Point<float> (0.0f, -40.0f));
    EXPECT_NE (eq->getBandParameter (1, 0)->getValue(), shownFreq);
    EXPECT_EQ (eq->getBandParameter (2, 0)->getValue(), removedFreq);

    // Removing the rest, one by one: the panel only ever shows a band in use,
    // and hides once none is left.
    std::vector<int> shown;
    while (eq->selectedBand != -1)
    {
        ASSERT_TRUE (removeSelected());
        shown.push_back (eq->selectedBand);
        if (eq->selectedBand != -1)
        {
            EXPECT_TRUE (eq->bands[eq->selectedBand]->isSet.load());
            EXPECT_TRUE (panel.isVisible());
        }
    }
    EXPECT_EQ (shown, (std::vector<int> { 0, 3, -1 }));
    EXPECT_FALSE (panel.isVisible());

    for (auto* b : eq->bands)
        EXPECT_FALSE (b->isSet.load());

    // A band switched on again shows the panel where the user left it.
    const auto panelPlace = panel.getPosition();
    eq->setSelectedBand (5);
    ASSERT_TRUE (pump ([&] { return content->getLastBand() == 5; }));
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.getPosition(), panelPlace);
    EXPECT_EQ (panel.getKnob (0).getParameter(), eq->getBandParameter (5, 0));
}

/** The editor of a processor that was never prepared and never runs a block. */
class EditorWithoutAudio : public EditorOnScreen
{
protected:
    EditorWithoutAudio() { prepareProcessor = false; }
};

TEST_F (EditorWithoutAudio, TheCurveFollowsTheBandsAndXTakesABandOutOfTheTotalAtOnce)
{
    openEditor();
    auto& graph = content->getGraph();
    auto& panel = content->getBandPanel();

    // The total's highest level (its path's y is dB), as the newest frame drew it.
    const auto drawnTop = [&] { return graph.getDrawnTotal().isEmpty() ? -100.0f : graph.getDrawnTotal().getBounds().getBottom(); };
    const auto levelOf = [&] (int band) { return ParaFreqGraph::levelForProportion (eq->getBandParameter (band, 1)->getValue()); };
    const auto dragBandTo = [&] (int band, float db)
    {
        const auto from = graph.getHandlePosition (band, true);
        dragWithMouse (graph, from, { from.x, graph.levelToY (db) });
    };

    // The four default bands sit at +2 dB, and so does the curve (a little
    // above, where neighbouring bells overlap).
    const auto nearTheDefaultBands = [&] { return drawnTop() > 1.8f && drawnTop() < 3.5f; };
    for (int b = 0; b < 4; ++b)
        ASSERT_NEAR (levelOf (b), 2.0f, 0.1f) << b;
    ASSERT_TRUE (pump (nearTheDefaultBands)) << drawnTop();
    saveSnapshot (*editor, "eq_curve_never_prepared");

    // Band 2 dragged to +15 dB: the curve rises with it.
    dragBandTo (1, 15.0f);
    ASSERT_NEAR (levelOf (1), 15.0f, 1.0f);
    // (Up to a decibel and a half above it, where the neighbouring bells add.)
    const auto atBandLevel = [&] (int band) { return drawnTop() > levelOf (band) - 0.5f && drawnTop() < levelOf (band) + 1.5f; };
    ASSERT_TRUE (pump ([&] { return atBandLevel (1); })) << drawnTop();
    ASSERT_EQ (eq->selectedBand, 1);
    saveSnapshot (*editor, "eq_curve_never_prepared_band2_up");

    // "X" removes it: the total drops its peak with the next frames.
    ASSERT_TRUE (pump ([&] { return panel.isVisible() && content->getLastBand() == 1; }));
    click (panel.getRemoveButton());
    ASSERT_FALSE (eq->bands[1]->isSet.load());
    ASSERT_TRUE (pump (nearTheDefaultBands)) << drawnTop();
    EXPECT_TRUE (graph.getDrawnBand (1).curve.isEmpty());
    saveSnapshot (*editor, "eq_curve_after_x");

    // Band 1 dragged to +15 dB: the same without a single audio block.
    dragBandTo (0, 15.0f);
    ASSERT_NEAR (levelOf (0), 15.0f, 1.0f);
    EXPECT_TRUE (pump ([&] { return atBandLevel (0); })) << drawnTop();
    EXPECT_FALSE (graph.getDrawnBand (0).curve.isEmpty());
}

TEST_F (EditorOnScreen, AChangeOfFilterTypeKeepsEveryValueWhoseMeaningStays)
{
    openEditor();
    auto& panel = content->getBandPanel();
    eq->setSelectedBand (1);
    ASSERT_TRUE (pump ([&] { return content->getLastBand() == 1 && panel.isVisible(); }));

    // Through the panel's type popup, for every topology and every pair of
    // types it offers: a parameter that keeps its label keeps its value
    // (a -10 dB peak turned into a shelf is a -10 dB shelf).
    for (const auto& topology : getFilterTopologyMenu())
    {
        panel.getTopologySelector().setSelectedId (topology.index + 1, juce::sendNotificationSync);
        auto& types = panel.getFilterTypeSelector();
        ASSERT_GT (types.getNumItems(), 0);

        for (int from = 0; from < types.getNumItems(); ++from)
            for (int to = 0; to < types.getNumItems(); ++to)
            {
                if (from == to)
                    continue;

                SCOPED_TRACE (juce::String (topology.text) + ", type " + juce::String (types.getItemId (from)) + " to "
                              + juce::String (types.getItemId (to)));
                types.handlePopupResult (from + 1);
                ASSERT_EQ (eq->bands[1]->filterMode.load(), types.getItemId (from));

                juce::StringArray labels;
                std::vector<float> values;
                for (int j = 0; j < 4; ++j)
                {
                    auto* p = eq->getBandParameter (1, j);
                    p->setValueNotifyingHost (0.25f + 0.1f * (float) j);
                    labels.add (p->getDisplayName());
                    values.push_back (p->getRealValue());
                }

                types.handlePopupResult (to + 1);
                ASSERT_EQ (eq->bands[1]->filterMode.load(), types.getItemId (to));

                for (int j = 0; j < 4; ++j)
                {
                    if (eq->getBandParameter (1, j)->getDisplayName() == labels[j])
                    {
                        EXPECT_NEAR (eq->getBandParameter (1, j)->getRealValue(), values[(size_t) j],
                                     1.0e-4f * (1.0f + std::abs (values[(size_t) j])))
                            << labels[j];
                    }
                }
            }
    }
}

TEST_F (EditorOnScreen, EveryClickCountsRightAfterAKnobDragOrAnotherClick)
{
    // A fast hand: a knob drag, then two clicks on the channel button at once.
    // The button must take both, whatever its own timers do meanwhile.
    openEditor();
    auto& panel = content->getBandPanel();
    ASSERT_TRUE (pump ([&] { return panel.isVisible(); }));
    auto& button = panel.getChannelModeButton();

    for (int k = 0; k < 20; ++k)
    {
        auto& knob = panel.getKnob (k % 2);
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        dragWithMouse (knob, centre, centre + juce::Point<float> (0.0f, k % 4 < 2 ? -20.0f : 20.0f));

        for (int c = 0; c < 2; ++c)
        {
            const int before = button.channelMode;
            click (button);
            EXPECT_EQ (button.channelMode, (before + 1) % 3) << "round " << k << ", click " << c;
        }
    }
}

TEST_F (EditorOnScreen, TheBandSelectorSwitchesOnAnUnusedBandAndEverythingFollowsIt)
{
    openEditor();
    auto& panel = content->getBandPanel();
    ASSERT_TRUE (pump ([&] { return panel.isVisible(); }));
    ASSERT_FALSE (eq->bands[4]->isSet.load());

    // Band 5 from the selector's popup: the processor switches it on, and
    // graph and band panel follow the processor's change message.
    content->getBandSelector().handlePopupResult (5);
    EXPECT_EQ (eq->selectedBand, 4);
    EXPECT_TRUE (eq->bands[4]->isSet.load());
    EXPECT_TRUE (eq->bands[4]->isEnabled.load());
    ASSERT_TRUE (pump ([&] { return content->getLastBand() == 4; }));
    EXPECT_EQ (content->getGraph().getSelectedBand(), 4);
    ASSERT_TRUE (pump ([&] { return panel.getKnob (0).getParameter() == eq->getBandParameter (4, 0); }));
    EXPECT_TRUE (panel.getPowerButton().getToggleState());

    // A dismissed popup changes nothing.
    content->getBandSelector().handlePopupResult (0);
    EXPECT_EQ (eq->selectedBand, 4);
}

TEST_F (EditorOnScreen, TheBandPanelCanBeDraggedButKeepsFiftyPixelsOnScreenAtTheRight)
{
    openEditor();
    auto& panel = content->getBandPanel();
    ASSERT_TRUE (pump ([&] { return panel.isVisible(); }));

    // The free area right of the knobs.
    const juce::Point<float> grip (205.0f, 50.0f);
    const auto from = inContent (panel, grip);
    dragWithMouse (*content, from, from + juce::Point<float> (2000.0f, -100.0f), 4);
    EXPECT_EQ (panel.getX(), content->getWidth() - 50);
    EXPECT_EQ (panel.getY(), 216);
}

TEST_F (EditorOnScreen, TheLimiterPanelSwitchesSetsAndShowsTheGainReduction)
{
    // A limiter value outside the panel's range stays as it is while the
    // panel only shows it.
    eq->eqLimiter.setThreshold (-20.0f);
    eq->getPostGainParameter()->setRealValue (12.0f); // the feeder's -6 dBFS sine at +6 dBFS
    feeder = std::make_unique<AudioFeeder> (*eq, 1000.0f);
    openEditor();

    auto& panel = content->getLimiterPanel();
    ASSERT_TRUE (pump ([&] { return eq->eqLimiter.appliedGain.load() < 0.5f; }));
    idle (200);
    EXPECT_EQ (eq->eqLimiter.threshold.load(), -20.0f);
    EXPECT_EQ (panel.getThresholdSlider().getValue(), -12.0);

    // More than 24 dB of reduction fills the bar to its full height less 4 px, in gold.
    ASSERT_TRUE (waitForFrames (10));
    const auto image = saveSnapshot (*editor, "orvane_eq_editor_limiter");
    const auto bar = panel.getThresholdSlider().getBounds();
    EXPECT_EQ (LimiterControl::reductionBar (bar, 1.0f).getHeight(), bar.getHeight() - 4);
    // Beside the slider's own strip, which covers the middle half of the bar.
    const auto inImage = editor->getLocalPoint (&panel, juce::Point<int> (bar.getX() + 3, bar.getCentreY()));
    const auto gold = image.getPixelAt (inImage.x, inImage.y);
    EXPECT_GT (gold.getFloatRed(), 0.5f);
    EXPECT_LT (gold.getFloatBlue(), 0.3f);

    // Reduction in proportion: none at unity, half the bar at 12 dB.
    EXPECT_EQ (LimiterControl::reductionProportion (1.0f), 0.0f);
    EXPECT_NEAR (LimiterControl::reductionProportion (juce::Decibels::decibelsToGain (-12.0f)), 0.5f, 1.0e-4f);
    EXPECT_EQ (LimiterControl::reductionProportion (0.0f), 1.0f);

    // The user's threshold drag goes straight into the limiter.
    const auto top = juce::Point<float> (10.0f, (float) bar.getY() + 5.0f);
    dragWithMouse (panel, top, top + juce::Point<float> (0.0f, 30.0f));
    EXPECT_GE (eq->eqLimiter.threshold.load(), -12.0f);
    EXPECT_LE (eq->eqLimiter.threshold.load(), -3.0f);

    // Attack and release in ms at the processing rate (96 kHz for a 48 kHz host).
    const float rate = shared->getSampleRate();
    EXPECT_EQ (rate, 96000.0f);
    panel.getAttackKnob().setValue (10.0, juce::sendNotificationSync);
    EXPECT_NEAR (eq->eqLimiter.attack.load(), 960.0f, 0.01f);
    panel.getReleaseKnob().setValue (100.0, juce::sendNotificationSync);
    EXPECT_NEAR (eq->eqLimiter.release.load(), 9600.0f, 0.01f);

    // The power button switches it; the bar goes at once.
    click (panel.getPowerButton());
    EXPECT_FALSE (eq->eqLimiter.enabled.load());
    ASSERT_TRUE (waitForFrames (5));
    const auto off = saveSnapshot (*editor, "orvane_eq_editor_limiter_off");
    EXPECT_GT (colourDistance (off.getPixelAt (inImage.x, inImage.y), gold), 0.3f);

    // A change from elsewhere (a preset load) is followed.
    juce::ValueTree state ("state");
    state.setProperty ("useLimiter", true, nullptr);
    state.setProperty ("limThreshold", -9.0f, nullptr);
    state.setProperty ("limAtt", 480.0f, nullptr);
    state.setProperty ("limRel", 9600.0f, nullptr);
    eq->eqLimiter.loadState (state);
    ASSERT_TRUE (pump ([&] { return panel.getPowerButton().getToggleState(); }));
    EXPECT_EQ (panel.getThresholdSlider().getValue(), -9.0);
    EXPECT_NEAR (panel.getAttackKnob().getValue(), 5.0, 1.0e-6);
    EXPECT_NEAR (panel.getReleaseKnob().getValue(), 100.0, 1.0e-6);

    closeEditor();
    feeder->stop();
    EXPECT_EQ (feeder->getAllocations(), 0u);
    EXPECT_EQ (feeder->getBlockingCalls(), 0u);
}

TEST_F (EditorOnScreen, FiftyOpeningsWhileAudioRunsLeakNothingAndNeverBlockTheAudioThread)
{
    feeder = std::make_unique<AudioFeeder> (*eq, 1000.0f);
    openEditor();
    const int withEditor = countProcessThreads();
    closeEditor();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return countProcessThreads() <= withEditor - 3; }, 2000));
    const int baseline = countProcessThreads();

    std::size_t bytesAfterWarmUp = 0;

    for (int cycle = 0; cycle < 50; ++cycle)
    {
        openEditor();
        ASSERT_TRUE (pump ([&] { return content->getBandPanel().isVisible(); })) << cycle;
        closeEditor();

        if (cycle == 4)
        {
            idle (50);
            bytesAfterWarmUp = allocatedBytes();
        }
    }

    EXPECT_TRUE (runMessageLoopUntil ([&] { return countProcessThreads() <= baseline; }, 2000));
    idle (50);
    EXPECT_LT ((double) allocatedBytes(), (double) bytesAfterWarmUp + 2.0e6);

    feeder->stop();
    EXPECT_GT (feeder->getBlocks(), 50);
    EXPECT_EQ (feeder->getAllocations(), 0u);
    EXPECT_EQ (feeder->getBlockingCalls(), 0u);
}
} // namespace

// Each kind's editor on a real window, driven with the mouse and keys: what
// it edits is what its modulator plays, and survives a host state round trip.

#include "ModEditorFixture.h"

#include "parameters/MidiParam.h"
#include "parameters/ParameterValueObject.h"
#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/ModulationFunctions.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"
#include "modulation/WaveGenerator.h"
#include "modulation_editor/ADSRModUI.h"
#include "modulation_editor/AudioModUI.h"
#include "modulation_editor/AutoModUI.h"
#include "modulation_editor/CurveModUI.h"
#include "modulation_editor/EnvFollModUI.h"
#include "modulation_editor/SeqModUI.h"
#include "modulation_editor/WaveGenModUI.h"

#include <functional>
#include <ostream>
#include <string>

namespace
{
using namespace orvane::test;

const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);

void press (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {})
{
    sendMouse (c, p, mods);
    sendMouse (c, p, mods.withFlags (juce::ModifierKeys::leftButtonModifier));
    sendMouse (c, p, mods);
}

void doubleClick (juce::Component& c, juce::Point<float> p)
{
    // Each pair well apart in time from the last, so it never counts as a third click.
    static juce::int64 last = 0;
    const auto t = juce::jmax (juce::Time::currentTimeMillis(), last + 2000);
    last = t + 80;
    deliverMouse (c, p, {}, t);
    deliverMouse (c, p, leftButton, t + 10);
    deliverMouse (c, p, {}, t + 30);
    deliverMouse (c, p, leftButton, t + 60);
    deliverMouse (c, p, {}, t + 80);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {})
{
    sendMouse (c, from, mods);
    sendMouse (c, from, mods.withFlags (juce::ModifierKeys::leftButtonModifier));
    for (int i = 1; i <= 8; ++i)
        sendMouse (c, from + (to - from) * ((float) i / 8.0f), mods.withFlags (juce::ModifierKeys::leftButtonModifier));
    sendMouse (c, to, mods);
}

void key (juce::Component& c, const juce::KeyPress& k)
{
    if (auto* peer = c.getPeer())
        peer->handleKeyPress (k);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

/** One modulator of the processor with its editor alone on a window of its own. */
class EditorOnWindow : public ProcessorWithWindow<juce::Component>
{
protected:
    template <typename Editor>
    Editor* show (int type)
    {
        mod = eq->addMod (type);
        if (mod == nullptr)
            return nullptr;
        auto* created = mod->createEditor();
        auto* typed = dynamic_cast<Editor*> (created);
        if (typed == nullptr)
        {
            delete created;
            return nullptr;
        }
        created->setSize (242, 116);
        if (! showAlone (created))
            return nullptr;
        idle (200);
        return typed;
    }

    /** Stereo noise blocks through the processor on this thread. */
    void render (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (5);
        for (int k = 0; k < blocks; ++k)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f));
            eq->processBlock (buffer, midi);
        }
    }

    /** The modulator's output over `blocks` rendered blocks. */
    juce::Array<float> played (int blocks)
    {
        juce::Array<float> values;
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int k = 0; k < blocks; ++k)
        {
            buffer.clear();
            eq->processBlock (buffer, midi);
            if (auto state = mod->getCurrentState())
                for (int i = 0; i < state->numSamples && i < state->output.size(); ++i)
                    values.add (state->output[i]);
        }
        return values;
    }

    AutoMod::Ptr mod;
};

TEST_F (EditorOnWindow, TheLfoWaveSelectorShowsPreviewsAndSetsTheWaveOfTheGeneratorTheLfoPlays)
{
    auto* ui = show<WaveGenModUI> (lfoMod);
    ASSERT_NE (ui, nullptr);
    auto* lfo = ui->getModulator();
    auto& selector = ui->getGraph().getSelector();
    ASSERT_TRUE (pump ([&] { return selector.getNumItems() == 6; }));
    for (int k = 0; k < WaveformComboBox::numPreviews; ++k)
        EXPECT_GT (selector.getPreview (k).getBounds().getHeight(), 0.0f) << k;

    // The selector fades in over the graph.
    sendMouse (ui->getGraph(), { 40.0f, 30.0f }, {});
    ASSERT_TRUE (pump ([&] { return selector.isVisible() && selector.getAlpha() > 0.99f; }));
    lfo->amp.setRealValue (100.0f);
    lfo->freq.setRealValue (10.0f);
    render (20);
    idle (100);
    saveSnapshot (*ui, "lfo_editor_sine");

    // Square, chosen from the selector's popup.
    selector.handlePopupResult (5);
    EXPECT_EQ (lfo->generator->waveType.load(), 4); // at once: the generator the LFO plays

    // A state load moves the selector along without feeding it back.
    lfo->generator->waveType = 3;
    lfo->generator->sendChangeMessage();
    ASSERT_TRUE (pump ([&] { return selector.getSelectedItemIndex() == 3; }));
    EXPECT_EQ (lfo->generator->waveType.load(), 3);
    idle (100);
    saveSnapshot (*ui, "lfo_editor_triangle");

    // Amp at its minimum: the LFO is silent.
    auto& ampKnob = ui->getKnob (1);
    EXPECT_EQ (ampKnob.getParameter(), &lfo->amp);
    lfo->amp.setRealValue (0.0f);
    for (float v : played (8))
        EXPECT_NEAR (v, 0.0f, 1.0e-4f);
}

TEST_F (EditorOnWindow, AdsrGraphDragsBendAndTheTriggerStripSetsTheThreshold)
{
    auto* ui = show<ADSRModUI> (adsrMod);
    ASSERT_NE (ui, nullptr);
    auto* adsr = ui->getModulator();
    adsr->attack.setRealValue (10.0f);
    adsr->decay.setRealValue (30.0f);
    adsr->release.setRealValue (60.0f);
    adsr->sustain.setRealValue (50.0f);
    adsr->releaseSlope.setValueInternal (0.2f, true, 0.0);
    idle (100);

    auto& graph = ui->getGraph();
    graph.rebuildIfNeeded();
    ASSERT_TRUE (pump ([&] { graph.rebuildIfNeeded(); return std::abs (graph.getFractions()[0] - 0.08f) < 1.0e-3f; }));
    const auto f = graph.getFractions();
    EXPECT_NEAR (f[1], 0.24f, 1.0e-3f);
    EXPECT_NEAR (f[2], 0.2f, 1.0e-3f);
    EXPECT_NEAR (f[3], 0.48f, 1.0e-3f);

    // 50 px down over the release segment: +0.5 on its slope.
    const float releaseX = (float) graph.getWidth() * 0.9f;
    drag (graph, { releaseX, 20.0f }, { releaseX, 70.0f });
    EXPECT_EQ (graph.getHoveredSegment(), 4);
    EXPECT_NEAR (adsr->releaseSlope.getNormalisedValue(), 0.7f, 1.0e-3f);

    // Up over the sustain: the sustain rises.
    const float sustainX = (float) graph.getWidth() * (f[0] + f[1] + 0.1f);
    drag (graph, { sustainX, 60.0f }, { sustainX, 40.0f });
    EXPECT_NEAR (adsr->sustain.getNormalisedValue(), 0.7f, 1.0e-3f);

    // A click near the top of the trigger strip: threshold near 0 dB.
    auto& trigger = ui->getTrigger();
    press (trigger, { (float) trigger.getWidth() / 2.0f, 2.0f });
    EXPECT_GT (adsr->triggerLevel.load(), 0.8f);
    press (trigger, { (float) trigger.getWidth() / 2.0f, (float) trigger.getHeight() - 2.0f });
    EXPECT_LT (adsr->triggerLevel.load(), 0.01f);
    saveSnapshot (*ui, "adsr_editor");
}

TEST_F (EditorOnWindow, StepsDrawnInTheSequencerAreTheStepsItPlays)
{
    auto* ui = show<SeqModUI> (sequencerMod);
    ASSERT_NE (ui, nullptr);
    auto* seq = ui->getModulator();
    auto& graph = ui->getGraph();
    const float W = (float) graph.getWidth(), H = (float) graph.getHeight();

    // A stroke along the bottom sets every step to -1, a press at the top of
    // the first quarter brings those steps up to +1.
    auto table = [&]
    {
        const juce::ScopedLock sl (seq->stepLock);
        return seq->steps;
    };

    seq->amount.setRealValue (0.0f);
    drag (graph, { 0.0f, H - 0.5f }, { W - 0.5f, H - 0.5f });
    ASSERT_FALSE (table().isEmpty());
    for (float phase : { 0.1f, 0.4f, 0.9f })
        EXPECT_LT (seq->getValueAt (phase), -0.7f) << phase;

    press (graph, { 1.0f, 0.0f });
    EXPECT_GT (seq->getValueAt (0.01f), 0.7f);
    EXPECT_LT (seq->getValueAt (0.5f), -0.7f);
    saveSnapshot (*ui, "seq_editor");

    // What it plays follows the table: mostly its low steps.
    const float low = seq->getValueAt (0.5f);
    const auto values = played (60);
    ASSERT_FALSE (values.isEmpty());
    int atLow = 0;
    for (float v : values)
        atLow += std::abs (v - low) < 0.05f ? 1 : 0;
    EXPECT_GT (atLow, values.size() / 2);
}

TEST_F (EditorOnWindow, CurvePointsAreAddedBentSelectedMovedCopiedPastedAndDeleted)
{
    auto* ui = show<CurveModUI> (curveMod);
    ASSERT_NE (ui, nullptr);
    auto& ce = ui->getCurveEditor();
    auto& curve = *ce.getCurve();
    const float W = (float) ce.getWidth(), H = (float) ce.getHeight();
    auto pixel = [&] (float x, float y) { return juce::Point<float> (x * W, (1.0f - y) * H); };
    auto count = [&] { const juce::ScopedLock sl (curve.pointLock); return curve.points.size(); };
    ASSERT_EQ (count(), 2);

    // A flat curve: both ends at 0.5. A bend on it stays finite.
    {
        const juce::ScopedLock sl (curve.pointLock);
        curve.points[0]->y = 0.5f;
        curve.points[1]->y = 0.5f;
    }
    curve.rebuildPath (0.0f, 1.0f);
    drag (ce, pixel (0.5f, 0.5f), pixel (0.6f, 0.5f));
    {
        const juce::ScopedLock sl (curve.pointLock);
        EXPECT_TRUE (std::isfinite (curve.points[0]->curve_x));
        EXPECT_TRUE (std::isfinite (curve.points[0]->curve_y));
        EXPECT_FLOAT_EQ (curve.points[0]->curve_y, 0.5f);
        EXPECT_NEAR (curve.points[0]->curve_x, 0.6f, 0.02f);
    }

    // Double clicks add two points; one beside a point deletes it.
    doubleClick (ce, pixel (0.3f, 0.8f));
    doubleClick (ce, pixel (0.7f, 0.2f));
    ASSERT_EQ (count(), 4);
    doubleClick (ce, pixel (0.7f, 0.2f) + juce::Point<float> (1.0f, 0.0f));
    ASSERT_EQ (count(), 3);

    // A rubber band around the new point selects exactly it; dragging moves
    // it and stops at the edge.
    drag (ce, pixel (0.2f, 0.95f), pixel (0.4f, 0.65f));
    ASSERT_EQ (ce.getSelection().size(), 1);
    EXPECT_NEAR (ce.getSelection()[0]->x, 0.3f, 0.01f);
    drag (ce, pixel (0.3f, 0.8f), pixel (0.3f, 0.8f) + juce::Point<float> (0.0f, -H));
    EXPECT_FLOAT_EQ (ce.getSelection()[0]->y, 1.0f);
    saveSnapshot (*ui, "curve_editor");

    // Copy, then paste near the right edge: the block stays inside 0..1.
    press (ce, pixel (0.3f, 1.0f));
    key (ce, juce::KeyPress ('C', juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_EQ (ce.getClipboardSize(), 1);
    press (ce, { W - 1.0f, H / 2.0f + 30.0f });
    key (ce, juce::KeyPress ('V', juce::ModifierKeys::ctrlModifier, 0));
    {
        const juce::ScopedLock sl (curve.pointLock);
        for (auto* p : curve.points)
        {
            EXPECT_GE (p->x, 0.0f);
            EXPECT_LE (p->x, 1.0f);
        }
    }

    // Delete removes the selection.
    const int before = count();
    ASSERT_EQ (ce.getSelection().size(), 1);
    key (ce, juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (count(), before - 1);

    // A state load that drops points under a selection: the editor forgets
    // them, and the next press and drag touch only live points.
    drag (ce, { W - 1.0f, H - 1.0f }, { 0.0f, 0.0f });
    ASSERT_GE (ce.getSelection().size(), 2);
    juce::ValueTree saved ("curve");
    {
        Curve two;
        two.saveState (saved);
    }
    curve.loadState (saved);
    ASSERT_TRUE (pump ([&] { return ce.getSelection().size() <= count(); }));
    drag (ce, pixel (0.5f, 0.5f), pixel (0.5f, 0.6f));
}

/** How far (pixels) the drawn line lies from where the curve's value puts
    it, in screen column `column` of the editor's snapshot: the brightest
    pixel within 24 pixels of the expected row. The editor draws with a
    4-pixel margin on every side. */
float lineOffsetInColumn (const juce::Image& shot, Curve& curve, int column)
{
    const float W = (float) shot.getWidth(), H = (float) shot.getHeight();
    const float u = ((float) column + 0.5f - 4.0f) / (W - 8.0f);
    const float expectedY = (1.0f - curve.evaluate (u, false)) * (H - 8.0f) + 4.0f;

    int brightestRow = -1;
    float brightest = -1.0f;
    for (int y = juce::jmax (0, (int) expectedY - 24); y <= juce::jmin (shot.getHeight() - 1, (int) expectedY + 24); ++y)
    {
        const auto c = shot.getPixelAt (column, y);
        const float b = c.getFloatRed() + c.getFloatGreen() + c.getFloatBlue();
        if (b > brightest)
        {
            brightest = b;
            brightestRow = y;
        }
    }
    return std::abs ((float) brightestRow + 0.5f - expectedY);
}

TEST_F (EditorOnWindow, TheCurveLineStaysOnItsPointsAfterAPasteNearTheRightEdge)
{
    auto* ui = show<CurveModUI> (curveMod);
    ASSERT_NE (ui, nullptr);
    auto& ce = ui->getCurveEditor();
    auto& curve = *ce.getCurve();
    const float W = (float) ce.getWidth(), H = (float) ce.getHeight();
    auto pixel = [&] (float x, float y) { return juce::Point<float> (x * W, (1.0f - y) * H); };
    auto count = [&] { const juce::ScopedLock sl (curve.pointLock); return curve.points.size(); };

    // Two points added, both selected and copied; then a press near the
    // right edge and a paste: the block replaces the end point (1, 1), so
    // the curve no longer reaches the top.
    doubleClick (ce, pixel (0.3f, 0.7f));
    doubleClick (ce, pixel (0.5f, 0.35f));
    ASSERT_EQ (count(), 4);
    press (ce, pixel (0.3f, 0.7f));
    press (ce, pixel (0.5f, 0.35f), juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    ASSERT_EQ (ce.getSelection().size(), 2);
    key (ce, juce::KeyPress ('C', juce::ModifierKeys::ctrlModifier, 0));
    press (ce, { W - 6.0f, H / 2.0f });
    key (ce, juce::KeyPress ('V', juce::ModifierKeys::ctrlModifier, 0));
    ASSERT_EQ (count(), 5);
    {
        const juce::ScopedLock sl (curve.pointLock);
        EXPECT_FLOAT_EQ (curve.points.getLast()->x, 1.0f);
        EXPECT_NEAR (curve.points.getLast()->y, 0.35f, 0.02f);
    }

    // Along every segment, between the markers, the line lies where the
    // curve is: after the paste, after the pasted points are deleted and
    // after a point is moved.
    auto expectLineOnCurve = [&] (const juce::String& when)
    {
        SCOPED_TRACE (when.toStdString());
        sendMouse (*ui, { 2.0f, (float) ui->getHeight() - 2.0f }, {}); // off the editor: no bend handles
        idle (100);
        const auto shot = saveSnapshot (ce, "curve_editor_" + when.replace (" ", "_"));
        const juce::ScopedLock sl (curve.pointLock);
        for (int i = 0; i + 1 < curve.points.size(); ++i)
        {
            const float x0 = curve.points[i]->x * (W - 8.0f) + 4.0f, x1 = curve.points[i + 1]->x * (W - 8.0f) + 4.0f;
            if (x1 - x0 < 16.0f)
                continue;
            for (float t : { 0.3f, 0.5f, 0.7f })
            {
                const int column = (int) (x0 + t * (x1 - x0));
                EXPECT_LE (lineOffsetInColumn (shot, curve, column), 2.0f) << "segment " << i << " column " << column;
            }
        }
    };

    expectLineOnCurve ("after a paste");

    key (ce, juce::KeyPress (juce::KeyPress::deleteKey));
    ASSERT_EQ (count(), 3);
    expectLineOnCurve ("after deleting the pasted points");

    drag (ce, pixel (0.5f, 0.35f), pixel (0.6f, 0.2f));
    expectLineOnCurve ("after moving a point");
}

TEST_F (EditorOnWindow, TheFollowersRangeThumbsTogetherKeepADecibelApart)
{
    auto* ui = show<EnvFollModUI> (envFollowerMod);
    ASSERT_NE (ui, nullptr);
    auto* follower = ui->getModulator();
    auto& range = ui->getRange();
    ASSERT_TRUE (pump ([&] { return range.getMinValue() == -60.0 && range.getMaxValue() == 0.0; }));

    // Upper thumb dragged down onto the lower one.
    const float x = (float) range.getWidth() / 2.0f;
    drag (range, { x, 2.0f }, { x, (float) range.getHeight() - 1.0f });
    EXPECT_FLOAT_EQ (follower->envRangeMin.load(), -60.0f);
    EXPECT_FLOAT_EQ (follower->envRangeMax.load(), -59.0f);
    saveSnapshot (*ui, "envelope_follower_editor");

    // Programmatic changes of the thumbs write nothing.
    range.setMinAndMaxValues (-30.0, -10.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (follower->envRangeMin.load(), -60.0f);
}

TEST_F (EditorOnWindow, TheAudioModulatorsShapePresetsDragAndSource)
{
    auto* ui = show<AudioModUI> (audioRateMod);
    ASSERT_NE (ui, nullptr);
    auto* audio = ui->getModulator();
    auto& shape = ui->getShapeControl();

    struct Case { float from, to; };
    for (const auto& c : { Case { 40.0f, 100.0f }, Case { -50.0f, 0.0f }, Case { 100.0f, -100.0f } })
    {
        audio->shape.setRealValue (c.from);
        press (shape, { (float) shape.getWidth() / 2.0f, 5.0f });
        EXPECT_FLOAT_EQ (audio->shape.getRealValue(), c.to) << c.from;
    }

    audio->shape.setRealValue (0.0f);
    const float start = audio->shape.getNormalisedValue();
    const float w = (float) shape.getWidth();
    drag (shape, { 4.0f, 30.0f }, { 4.0f + w / 4.0f, 30.0f });
    EXPECT_NEAR (audio->shape.getNormalisedValue(), start + 0.25f, 0.02f);

    auto& source = ui->getSourceSelector();
    ASSERT_GE (source.getNumItems(), 2);
    source.handlePopupResult (2);
    EXPECT_EQ (audio->sourceIndex.load(), source.getItemId (1));
    saveSnapshot (*ui, "audio_modulator_editor");
}

TEST_F (EditorOnWindow, WhatTheEditorsSetSurvivesAHostStateRoundTrip)
{
    auto* ui = show<SeqModUI> (sequencerMod);
    ASSERT_NE (ui, nullptr);
    auto& graph = ui->getGraph();
    drag (graph, { 0.0f, (float) graph.getHeight() - 0.5f }, { (float) graph.getWidth() - 0.5f, (float) graph.getHeight() - 0.5f });
    press (graph, { 1.0f, 0.0f });
    auto* freq = eq->getBandParameter (0, 0);
    toggleModLink (freq, mod, false);
    {
        const ModLinkLock::ScopedLockType sl (mod->links.getLock());
        mod->links.getReference (0).scalar = -0.75f;
    }
    auto* original = dynamic_cast<SeqMod*> (mod.get());
    const float phases[] = { 0.01f, 0.2f, 0.5f, 0.8f };
    juce::Array<float> drawn;
    for (float p : phases)
        drawn.add (original->getValueAt (p));

    juce::MemoryBlock state;
    eq->getStateInformation (state);

    auto copy = makePreparedEQ();
    ASSERT_NE (copy, nullptr);
    copy->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (pump ([&]
    {
        const juce::ScopedLock sl (copy->modulators.getLock());
        for (auto* m : copy->modulators)
            if (m->modType.load() == sequencerMod)
                return true;
        return false;
    }));

    AutoMod::Ptr restored;
    {
        const juce::ScopedLock sl (copy->modulators.getLock());
        for (auto* m : copy->modulators)
            if (m->modType.load() == sequencerMod)
                restored = m;
    }
    auto* seq = dynamic_cast<SeqMod*> (restored.get());
    ASSERT_NE (seq, nullptr);
    ASSERT_TRUE (pump ([&] { const ModLinkLock::ScopedLockType sl (seq->links.getLock()); return seq->links.size() == 1; }));
    for (int i = 0; i < (int) std::size (phases); ++i)
        EXPECT_NEAR (seq->getValueAt (phases[i]), drawn[i], 1.0e-3f) << phases[i];
    const ModLinkLock::ScopedLockType sl (seq->links.getLock());
    EXPECT_FLOAT_EQ (seq->links.getReference (0).scalar, -0.75f);
    EXPECT_EQ (seq->links.getReference (0).param->getValueObject(), copy->getBandParameter (0, 0)->getValueObject());
}

//==============================================================================
// Every kind's editor showing while a host's audio thread runs processBlock:
// the editors draw only what the audio thread publishes for them, so a
// ThreadSanitizer build of this test finds no field both threads touch.
struct LiveKind
{
    const char* name;
    int type;
    std::function<void (AutoMod&)> prepare;   ///< before the audio starts
    std::function<bool (AutoMod&)> showsIt;   ///< what the audio thread has published
};

void PrintTo (const LiveKind& k, std::ostream* os) { *os << k.name; }

template <typename Kind>
Kind& as (AutoMod& m) { return dynamic_cast<Kind&> (m); }

const LiveKind liveKinds[] = {
    { "adsr", adsrMod,
      [] (AutoMod& m) { as<ADSRMod> (m).triggerLevel = 0.05f; as<ADSRMod> (m).attack.setRealValue (20.0f); },
      [] (AutoMod& m)
      {
          const auto& adsr = as<ADSRMod> (m);
          const auto position = adsr.getCurrentStage();
          return position.stage >= 1 && position.stage <= 3 && adsr.getCurrentLevel() > 0.0f
                 && adsr.lastInputLevel.load() > 0.3f;
      } },
    { "follower", envFollowerMod, [] (AutoMod&) {},
      [] (AutoMod& m)
      {
          const auto& env = as<EnvFollMod> (m);
          return env.getInputLevel() > 0.3f && env.getHeldLevel() > 0.5f && env.getDisplayLevel() > 0.0f;
      } },
    { "sequencer", sequencerMod, [] (AutoMod& m) { as<SeqMod> (m).length.setRealValue (0.125f); },
      [] (AutoMod& m) { return as<SeqMod> (m).getCurrentPhase() > 0.0f; } },
    { "curve", curveMod, [] (AutoMod& m) { as<CurveMod> (m).length.setRealValue (0.125f); },
      [] (AutoMod& m) { return as<CurveMod> (m).getCurrentPhase() > 0.0f && m.getDisplayLevel() > 0.0f; } },
    { "lfo", lfoMod, [] (AutoMod&) {},
      [] (AutoMod& m) { return as<WaveGenMod> (m).generator->displayPhase.load() != 0.0f; } },
    { "audio", audioRateMod, [] (AutoMod&) {},
      [] (AutoMod& m) { return as<AudioMod> (m).displayReady.load(); } },
};

class EditorWhileAudioRuns : public EditorOnWindow,
                             public ::testing::WithParamInterface<LiveKind>
{
};

TEST_P (EditorWhileAudioRuns, DrawsWhatTheAudioThreadPublishesWithoutSharingItsState)
{
    const auto& kind = GetParam();
    auto* ui = show<juce::Component> (kind.type);
    ASSERT_NE (ui, nullptr);
    ASSERT_NE (dynamic_cast<AutoModUI*> (ui), nullptr);
    kind.prepare (*mod);

    AudioFeeder feeder (*eq, 1000.0f);

    // The editor's own timers repaint it; it is painted here as well on every
    // turn of the message loop, until the audio thread has published what the
    // editor shows and a good run of blocks has gone by.
    int paints = 0;
    const bool published = runMessageLoopUntil ([&]
    {
        ui->createComponentSnapshot (ui->getLocalBounds());
        ++paints;
        return feeder.getBlocks() > 40 && kind.showsIt (*mod);
    }, 60000);
    feeder.stop();

    EXPECT_TRUE (published) << kind.name;
    EXPECT_GT (paints, 1);
    EXPECT_EQ (feeder.getAllocations(), 0u);
    EXPECT_EQ (feeder.getBlockingCalls(), 0u);
    saveSnapshot (*ui, juce::String (kind.name) + "_editor_while_audio_runs");
}

INSTANTIATE_TEST_SUITE_P (EachKind, EditorWhileAudioRuns, ::testing::ValuesIn (liveKinds),
                          [] (const ::testing::TestParamInfo<LiveKind>& param) { return std::string (param.param.name); });
} // namespace

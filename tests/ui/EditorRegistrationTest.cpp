// The user interface registered with the engine: processors and modulators
// get their real editors, and the engine's objects take colours and icons
// from the style sheet.

#include "core/ChannelStrip.h"
#include "core/PassThroughPlugin.h"
#include "eq/OrvaneEQAP.h"
#include "eq_editor/OrvaneEditor.h"
#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/MetaMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"
#include "modulation_editor/ADSRModUI.h"
#include "modulation_editor/AudioModUI.h"
#include "modulation_editor/BlankModUI.h"
#include "modulation_editor/CurveModUI.h"
#include "modulation_editor/EnvFollModUI.h"
#include "modulation_editor/SeqModUI.h"
#include "modulation_editor/WaveGenModUI.h"
#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "shell/AP_Editor.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpPeer.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// dynamic_cast yields null when the default look-and-feel is not a StyleSheet, which is why each
// test asserts non-null.
StyleSheet* defaultStyleSheet()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

TEST (EditorRegistration, ProcessorEditorFramesAndOwnsTheProductComponent)
{
    // The usage session goes to a test peer, which counts it: the client's
    // thread may take a queued request at once.
    orvane::test::TestHttpPeer peer;
    // Every request to the peer is answered with an empty JSON object.
    peer.setDefaultReply (orvane::test::TestHttpPeer::Reply::json ("{}"));
    ::setenv ("ORVANE_SERVICE_URL", peer.getBaseUrl().toRawUTF8(), 1);

    auto p = createPassThrough();

    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
    auto* apEditor = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (apEditor, nullptr);
    ASSERT_NE (apEditor->getContent(), nullptr);
    // The product component sits inside the frame's layout at width 320, and this product's frame
    // hides the automation tools.
    EXPECT_EQ (apEditor->getContent()->getParentComponent(), &apEditor->getLayout());
    EXPECT_EQ (apEditor->getContent()->getWidth(), 320);
    EXPECT_FALSE (apEditor->getLayout().areAutomationToolsVisible());

    // The usage session is opened once per processor.
    EXPECT_TRUE (peer.waitForRequests ("usage/start_session/", 1, 20000));
    // A second editor of the same processor must not open another session. The test waits until
    // the queue is empty and the client thread has stopped, so a late request would still be
    // counted.
    std::unique_ptr<juce::AudioProcessorEditor> second (p->createEditor());
    EXPECT_TRUE (orvane::test::runMessageLoopUntil ([&] { return p->apiAdaptor.getNumQueuedRequests() == 0
                                                                 && ! p->apiAdaptor.isThreadRunning(); }, 20000));
    EXPECT_EQ (peer.getRequests ("usage/start_session/").size(), 1u);
    ::unsetenv ("ORVANE_SERVICE_URL");

    // Each editor is reported to the processor before it is destroyed, the second one first.
    p->editorBeingDeleted (second.get());
    second.reset();
    p->editorBeingDeleted (editor.get());
    editor.reset();
}

TEST (EditorRegistration, TheEqGetsItsOwnComponentInTheFrameWithAutomationTools)
{
    OrvaneEQAP eq;

    // The main component is the EQ's own editor, bound to this processor.
    std::unique_ptr<juce::Component> content (eq.createMainComponent());
    auto* orvaneEditor = dynamic_cast<OrvaneEditor*> (content.get());
    ASSERT_NE (orvaneEditor, nullptr);
    EXPECT_EQ (orvaneEditor->getProcessor(), &eq);

    std::unique_ptr<juce::AudioProcessorEditor> editor (eq.createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    EXPECT_NE (dynamic_cast<OrvaneEditor*> (frame->getContent()), nullptr);
    // Unlike the pass-through frame, the EQ's frame shows the automation tools.
    EXPECT_TRUE (frame->getLayout().areAutomationToolsVisible());
    EXPECT_EQ (editor->getAudioProcessor(), &eq);

    auto* style = defaultStyleSheet();
    ASSERT_NE (style, nullptr);
    EXPECT_EQ (style->findColour (StyleSheet::seedColourId), juce::Colours::aquamarine.withBrightness (0.1f));

    eq.editorBeingDeleted (editor.get());
}

TEST (EditorRegistration, EveryModulatorKindGetsItsEditor)
{
    // The Ptr releases the modulator when the lambda returns, and only the returned editor is
    // examined.
    const auto editorOf = [] (AutoMod* modulator)
    {
        AutoMod::Ptr keep (modulator);
        return std::unique_ptr<juce::Component> (keep->createEditor());
    };

    EXPECT_NE (dynamic_cast<BlankModUI*> (editorOf (new AutoMod()).get()), nullptr);
    EXPECT_NE (dynamic_cast<WaveGenModUI*> (editorOf (new WaveGenMod()).get()), nullptr);
    EXPECT_NE (dynamic_cast<EnvFollModUI*> (editorOf (new EnvFollMod()).get()), nullptr);
    EXPECT_NE (dynamic_cast<ADSRModUI*> (editorOf (new ADSRMod()).get()), nullptr);
    EXPECT_NE (dynamic_cast<SeqModUI*> (editorOf (new SeqMod()).get()), nullptr);
    EXPECT_NE (dynamic_cast<CurveModUI*> (editorOf (new CurveMod()).get()), nullptr);
    EXPECT_NE (dynamic_cast<AudioModUI*> (editorOf (new AudioMod()).get()), nullptr);
    // MetaMod yields no editor at all.
    EXPECT_EQ (editorOf (new MetaMod()), nullptr);
}

TEST (EditorRegistration, EngineObjectsTakeColoursAndIconsFromTheStyleSheet)
{
    auto shared = getSharedData();
    auto* style = defaultStyleSheet();
    ASSERT_NE (style, nullptr);

    // Installing again keeps the current style sheet.
    shared->installStyleSheet();
    // Installing again leaves the same StyleSheet object as the default.
    EXPECT_EQ (defaultStyleSheet(), style);

    ChannelStrip strip ("Out");
    // The strip's mute and solo take the style's yellow and light blue, with alpha forced to 1.
    EXPECT_EQ (strip.mute.getValueObject()->getColour(), style->findColour (StyleSheet::yellowColourId).withAlpha (1.0f));
    EXPECT_EQ (strip.solo.getValueObject()->getColour(), style->findColour (StyleSheet::lightBlueColourId).withAlpha (1.0f));
    EXPECT_EQ (strip.mute.getValueObject()->icon.toString(), style->icons[FrameworkIcons::mute].getPath().toString());

    auto p = createPassThrough();
    EXPECT_FALSE (p->enabledParam.getValueObject()->icon.isEmpty());

    // The wave generator's icon matches the style sheet's sine icon path.
    AutoMod::Ptr lfo = new WaveGenMod();
    EXPECT_EQ (lfo->getIcon().toString(), style->icons[FrameworkIcons::sine].getPath().toString());
}
} // namespace

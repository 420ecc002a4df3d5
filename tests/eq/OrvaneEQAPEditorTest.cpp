/*
 * Checks that the EQ builds its editor content without any window, then, when a display exists,
 * wraps that content in the framed editor, which shows the automation tools and points back to the
 * same processor.
 */
#include "eq/OrvaneEQAP.h"
#include "eq_editor/OrvaneEditor.h"
#include "shell/AP_Editor.h"
#include "support/TestEnvironment.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

#include <memory>

TEST (OrvaneEQAPEditor, ContentAndFrame)
{
    OrvaneEQAP eq;

    // The content alone needs no window.
    std::unique_ptr<juce::Component> content (eq.createMainComponent());
    auto* orvaneEditor = dynamic_cast<OrvaneEditor*> (content.get());
    ASSERT_NE (orvaneEditor, nullptr);
    EXPECT_EQ (orvaneEditor->getProcessor(), &eq);

    // Without a display the test stops here as skipped, so the content checks above still count.
    if (! orvane::test::haveDisplay())
        GTEST_SKIP() << "the framed editor needs a display (run under xvfb-run)";

    std::unique_ptr<juce::AudioProcessorEditor> editor (eq.createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    EXPECT_NE (dynamic_cast<OrvaneEditor*> (frame->getContent()), nullptr);
    EXPECT_TRUE (frame->getLayout().areAutomationToolsVisible());
    EXPECT_EQ (editor->getAudioProcessor(), &eq);

    // The seed colour is checked only when the default look-and-feel is a StyleSheet.
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
    {
        EXPECT_EQ (style->getSeedColour(), juce::Colours::aquamarine.withBrightness (0.1f));
    }
}

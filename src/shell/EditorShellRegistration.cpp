#include "shell/EditorShellRegistration.h"

#include "core/EditorFactory.h"
#include "core/InternalPlugin.h"
#include "shell/AP_Editor.h"

namespace
{
juce::AudioProcessorEditor* makeFrame (InternalPlugin& processor, juce::Component* content,
                                       const EditorFactory::FrameOptions& options)
{
    auto* editor = new AP_Editor (content, &processor);
    editor->getLayout().setAutomationToolsVisible (options.showAutomationTools);
    return editor;
}
} // namespace

void registerEditorShell() noexcept
{
    EditorFactory::setFrameMaker (&makeFrame);
}

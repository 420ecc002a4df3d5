#include "shell/EditorShellRegistration.h"

#include "core/EditorFactory.h"
#include "core/InternalPlugin.h"
#include "shell/AP_Editor.h"
#include "shell/Screen.h"
#include "ui/ParameterPanels.h"
#include "ui/SettingsWindow.h"

namespace
{
juce::AudioProcessorEditor* makeFrame (InternalPlugin& processor, juce::Component* content,
                                       const EditorFactory::FrameOptions& options)
{
    auto* editor = new AP_Editor (content, &processor);
    editor->getLayout().setAutomationToolsVisible (options.showAutomationTools);
    return editor;
}

InternalPlugin* findEditedProcessor (juce::Component& origin)
{
    if (auto* layout = dynamic_cast<AP_Layout*> (&origin))
        return layout->getProcessor();

    if (auto* layout = origin.findParentComponentOfClass<AP_Layout>())
        return layout->getProcessor();

    return nullptr;
}

void presentPanel (juce::Component* origin, const juce::String& title, juce::Component* panel, float scale)
{
    // Both own themselves: the Screen goes when the user clicks beside the
    // window, the window when it is closed. Without a compositing manager
    // the Screen dims the window of the component that asked.
    new Screen (new SettingsWindow (title, panel, scale), origin);
}
} // namespace

void registerEditorShell() noexcept
{
    EditorFactory::setFrameMaker (&makeFrame);
    ParameterPanels::setProcessorFinder (&findEditedProcessor);
    ParameterPanels::setPanelPresenter (&presentPanel);
}

#include "ui/ToolkitRegistration.h"

#include "shared/FrameworkLook.h"
#include "shared/Notices.h"
#include "ui/DisplayWindow.h"
#include "ui/ParameterEditor.h"
#include "ui/ParameterPanels.h"
#include "ui/PluginListWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

namespace
{
StyleSheet* getDefaultStyleSheet()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

class ToolkitServices final : public FrameworkLook::Services
{
public:
    void installDefaultLook() override
    {
        if (getDefaultStyleSheet() == nullptr)
            juce::LookAndFeel::setDefaultLookAndFeel (new StyleSheet());

        // Notices posted from other threads are delivered by a message-thread
        // timer; start it with the look, so that they show from the start.
        if (juce::MessageManager::existsAndIsCurrentThread())
            Notices::startDelivery();
    }

    juce::Path getIconPath (int number) override
    {
        if (auto* style = getDefaultStyleSheet())
            if (juce::isPositiveAndBelow (number, FrameworkIcons::numIcons))
                return style->icons[number].getPath();

        return {};
    }

    void setDefaultSeedColour (juce::Colour seed) override
    {
        if (auto* style = getDefaultStyleSheet())
            style->setSeedColour (seed);
    }

    void showNotice (const juce::String& text) override
    {
        // The notice owns itself and deletes itself when it has faded.
        new DisplayWindow (text);
    }

    void closeFloatingWindows() override
    {
        SettingsWindow::removeAllFromDesktop();
    }

    void openPluginListWindow() override
    {
        // The window deletes itself when it is closed.
        new PluginListWindow();
    }
};

juce::Component* makeParameterEditor (MidiParam& param)
{
    return new ParameterEditor (&param);
}
} // namespace

void registerToolkit() noexcept
{
    static ToolkitServices services;
    FrameworkLook::setServices (&services);
    ParameterPanels::setParameterEditorMaker (&makeParameterEditor);
}

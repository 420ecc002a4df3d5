#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The header layout of the framework's editor window: a header strip above the
    product's content component.

    This build holds only what the processors use: the header's
    "Automation Tools" button, hidden until a product asks for it, and the
    content area. Message thread only. */
class AP_Layout : public juce::Component
{
public:
    /** Height of the header strip in pixels. */
    static constexpr int headerHeight = 32;

    AP_Layout();
    ~AP_Layout() override;

    /** Shows or hides the header's "Automation Tools" button. */
    void setAutomationToolsVisible (bool shouldBeVisible);

    /** Whether the "Automation Tools" button is shown. */
    bool areAutomationToolsVisible() const noexcept;

    /** Places `content` below the header (not owned; the editor owns it). */
    void setContent (juce::Component* content);

    /** The processor this layout edits (held weakly; null when none or gone).
        Widgets inside the editor reach their processor through it. */
    void setProcessor (InternalPlugin* processor);
    InternalPlugin* getProcessor() const;

    /** The header's "Automation Tools" button (read by tests and the editor). */
    juce::TextButton& getAutomationToolsButton() noexcept { return automationToolsButton; }

    void resized() override;

private:
    juce::TextButton automationToolsButton { "Automation Tools" };
    juce::Component* content = nullptr;
    juce::WeakReference<InternalPlugin> processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};

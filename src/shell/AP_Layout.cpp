#include "shell/AP_Layout.h"

#include "core/InternalPlugin.h"

AP_Layout::AP_Layout()
{
    addChildComponent (automationToolsButton);
}

AP_Layout::~AP_Layout() = default;

void AP_Layout::setAutomationToolsVisible (bool shouldBeVisible)
{
    automationToolsButton.setVisible (shouldBeVisible);
}

bool AP_Layout::areAutomationToolsVisible() const noexcept
{
    return automationToolsButton.isVisible();
}

void AP_Layout::setProcessor (InternalPlugin* newProcessor)
{
    processor = newProcessor;
}

InternalPlugin* AP_Layout::getProcessor() const
{
    return processor.get();
}

void AP_Layout::setContent (juce::Component* newContent)
{
    if (content == newContent)
        return;

    if (content != nullptr)
        removeChildComponent (content);

    content = newContent;

    if (content != nullptr)
        addAndMakeVisible (content);

    resized();
}

void AP_Layout::resized()
{
    auto area = getLocalBounds();
    auto header = area.removeFromTop (headerHeight);
    automationToolsButton.setBounds (header.removeFromRight (140).reduced (4));

    if (content != nullptr)
        content->setBounds (area);
}

#include "shell/AP_Editor.h"

#include "core/InternalPlugin.h"

AP_Editor::AP_Editor (juce::Component* contentToOwn, InternalPlugin* plugin)
    : juce::AudioProcessorEditor (plugin),
      content (contentToOwn)
{
    // The content's own size (when it has one) decides the window size.
    const int width = content != nullptr && content->getWidth() > 0 ? content->getWidth() : 800;
    const int height = content != nullptr && content->getHeight() > 0 ? content->getHeight() : 500;

    layout.setProcessor (plugin);
    addAndMakeVisible (layout);
    layout.setContent (content.get());
    setSize (width, height + AP_Layout::headerHeight);

    if (plugin != nullptr)
        plugin->startUsageSession();
}

AP_Editor::~AP_Editor()
{
    // The layout must let go of the content before the content is deleted.
    layout.setContent (nullptr);
}

void AP_Editor::resized()
{
    layout.setBounds (getLocalBounds());
}

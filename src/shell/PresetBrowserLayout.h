#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>

class InternalPlugin;
class SearchLayout;

/** One line under the browser's search naming the focused preset, clip or
    pack, with a "Load" button for presets and clips. Message thread. */
class PropertiesBox : public ColorShiftingComponent,
                      public juce::Button::Listener
{
public:
    explicit PropertiesBox (InternalPlugin* processor);

    void setPresetTree (juce::ValueTree tree);
    juce::ValueTree getPresetTree() const { return tree; }
    juce::TextButton& getLoadButton() noexcept { return loadButton; }
    /** The line shown: title, pack and author. */
    juce::String getDescription() const;

    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::ValueTree tree;
    juce::TextButton loadButton { "Load" };
    InternalPlugin* processor = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesBox)
};

/** The preset browser (550 x 600) the header's browse button opens: the
    search with its result columns and, below, the properties of the focused
    item. Hiding it (after a load) closes the window that holds it, which
    deletes it. Message thread. */
class PresetBrowserLayout : public ColorShiftingComponent
{
public:
    explicit PresetBrowserLayout (InternalPlugin* processor);
    ~PresetBrowserLayout() override;

    /** Shows `tree` in the properties box, or hides the box for an invalid tree. */
    void showProperties (juce::ValueTree tree);

    SearchLayout& getSearchLayout() noexcept { return *search; }
    PropertiesBox& getPropertiesBox() noexcept { return *properties; }

    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    InternalPlugin* processor = nullptr;
    std::unique_ptr<SearchLayout> search;
    std::unique_ptr<PropertiesBox> properties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};

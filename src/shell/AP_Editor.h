#pragma once

#include "shell/AP_Layout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class InternalPlugin;
class MySharedData;

/** The editor every processor of the framework gives its host: the header
    layout (`AP_Layout`) around the product's component, plus what belongs to
    the host-facing window: the theme colour and width remembered in the
    processor's settings tree, resize limits with a fixed aspect ratio,
    whole-window scaling, the compact mini view, key routing, the momentary
    engage of "Enabled" while "Live" is on, and the start of the usage
    session.

    Settings keys, in the tree named after the processor: "UISeedColor"
    (read by a master instance), "width" (read by every instance), "contrast",
    "sat" and "height"; all five are written when the editor is deleted, and
    reach the disk when the processor or the shared data saves its settings.

    Painting raises the shared "editor showing" flag that animated views wait
    for; leaving a window (or being deleted) lowers it.

    Message thread only. */
class AP_Editor : public juce::AudioProcessorEditor
{
public:
    /** `content` may be null; it is owned from here on (through the layout).
        `processor` must outlive the editor (the host guarantees it). */
    AP_Editor (juce::Component* content, InternalPlugin* processor);
    ~AP_Editor() override;

    /** The header layout around the content. */
    AP_Layout& getLayout() noexcept { return layout; }

    /** The product's content component (owned by the layout), or null. */
    juce::Component* getContent() const noexcept { return layout.getContent(); }

    /** The hidden "D2D" toggle, shown while debugging. */
    juce::TextButton& getD2DButton() noexcept { return d2dButton; }

    /** Whether a press began the momentary engage of "Enabled" that the
        release will end. */
    bool isEngaged() const noexcept { return engaged; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;

    /** Height the scaled editor adds below its scaled layout. */
    static constexpr int footHeight = 4;

    /** Keeps the fixed aspect ratio and the size limits. A size asked for by
        a host (or anyone but the editor's own corner) gets the largest
        allowed size that fits inside it, so that a host window never crops
        the editor; a drag of the corner keeps JUCE's rule. */
    class FittingConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;
    };

private:
    InternalPlugin* processor;
    FittingConstrainer constrainer;
    AP_Layout layout;
    juce::TextButton d2dButton { "D2D" };
    std::shared_ptr<MySharedData> sharedData;
    bool engaged = false;
    bool inResized = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};

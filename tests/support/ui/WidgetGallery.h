#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/KW_ComboBox.h"
#include "ui/KW_IconComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** JUCE's stock widgets and the toolkit's own, laid out on nested colour-shifting
    panels, as the product's windows use them: buttons in every state, toggles,
    sliders of each style, combo boxes, labels (one secret), a text editor,
    scroll bars, a table header, a tree, tabs, a resize corner, a tooltip, a
    filled curve, a box and the sheen. Used by the window tests (a screenshot a
    person looks at) and the benchmarks (one frame). 760 x 520. */
class WidgetGallery : public ColorShiftingComponent
{
public:
    WidgetGallery();
    ~WidgetGallery() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** A nested panel: paints its shifted panel colour, with a caption. */
    class Panel : public ColorShiftingComponent
    {
    public:
        explicit Panel (const juce::String& caption);
        void paint (juce::Graphics&) override;
    };

    Panel outer { "Panel" }, inner { "Nested" }, innermost { "Nested twice" };

    juce::TextButton plainButton { "Save" }, toggledButton { "Live" }, alwaysOnButton { "Always" },
        squareButton { "Square" }, disabledButton { "Off" };
    juce::ToggleButton toggleOff { "Sync" }, toggleOn { "Loop" };
    juce::DrawableButton drawableButton { "Desktop", juce::DrawableButton::ImageFitted };
    KW_ComboBox comboBox { "Mode", nullptr };
    KW_IconComboBox iconComboBox { "Filter" };
    juce::Label label { "caption", "Cutoff 1.2 kHz" }, secretLabel { "password", "secret" };
    juce::TextEditor textEditor;
    juce::Slider horizontal, vertical, bar, twoValue, rotary;
    juce::ScrollBar verticalScrollBar { true }, horizontalScrollBar { false };
    juce::TableHeaderComponent tableHeader;
    juce::TreeView tree;
    juce::TabbedButtonBar tabs { juce::TabbedButtonBar::TabsAtTop };
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent corner { this, &constrainer };

    /** A filled curve over the deepest shade, like the wave graphs. */
    class CurveView : public ColorShiftingComponent
    {
    public:
        void paint (juce::Graphics&) override;
    };

    /** Paints a tooltip, a box and the sheen with the toolkit, over a curve view. */
    class Drawings : public ColorShiftingComponent
    {
    public:
        Drawings();
        void paint (juce::Graphics&) override;
        void resized() override;

        CurveView curve;
    };

    Drawings drawings;

private:
    std::unique_ptr<juce::TreeViewItem> treeRoot;

    JUCE_DECLARE_NON_COPYABLE (WidgetGallery)
};

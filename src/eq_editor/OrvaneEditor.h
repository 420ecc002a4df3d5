#pragma once

#include "eq_editor/ParaFreqGraph.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/KW_ComboBox.h"
#include "ui/KW_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class OrvaneEQAP;
class LimiterControl;

/** The product's editor content, framed by the editor shell below its header.

    The frequency-response graph fills the left; a side column on the right
    holds the mix knob, the output meter (which is also the "Post Gain" fader)
    and the limiter panel, and opens from 24 to 70 px with its collapse
    button. The floating band panel shows the processor's selected band; the
    editor follows the processor's selection and keeps graph, band panel and
    limiter panel in step with it. Below 790 x 390 only the graph shows.

    Its paint marks the editor that holds it as on screen (see UiSession),
    or this content when it is shown on its own; leaving its window clears
    its own mark. Message thread only. */
class OrvaneEditor : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Timer
{
public:
    class FilterBandControls;

    /** The band selector: the selected band's number in its colour, a popup
        of the ten bands with their filter-type icons. */
    class FilterSelectorCombo : public KW_ComboBox
    {
    public:
        explicit FilterSelectorCombo (OrvaneEQAP* processor);
        void paint (juce::Graphics&) override;
        void showPopup() override;
        /** Applies a popup result (0 dismissed, else band number). */
        void handlePopupResult (int result);

    private:
        OrvaneEQAP* processor;
    };

    /** Content size in pixels. */
    static constexpr int defaultWidth = 800;
    static constexpr int defaultHeight = 400;

    /** Side column widths, pixels. */
    static constexpr float collapsedSideWidth = 24.0f;
    static constexpr float openSideWidth = 70.0f;

    /** `processor` must outlive the editor (the host deletes editors first). */
    explicit OrvaneEditor (OrvaneEQAP* processor);
    ~OrvaneEditor() override;

    /** The processor this content edits. */
    OrvaneEQAP* getProcessor() const noexcept { return processor; }

    /** Places and shows the band panel the first time a band is selected
        (once the editor is large enough to hold it), refreshes the panels
        when the selection moved, lays out and repaints. Only once the editor
        is on screen. */
    void refresh();

    ParaFreqGraph& getGraph() noexcept { return graph; }
    KW_Slider& getMixKnob() noexcept { return mixKnob; }
    FilterSelectorCombo& getBandSelector() noexcept { return bandSelector; }
    LimiterControl& getLimiterPanel() noexcept { return *limiterPanel; }
    FilterBandControls& getBandPanel() noexcept { return *bandPanel; }
    AudioLevelIndicator& getOutputMeter() noexcept { return outputMeter; }
    juce::TextButton& getCollapseButton() noexcept { return collapseButton; }
    float getSideWidth() const noexcept { return sideWidth; }
    int getLastBand() const noexcept { return lastBand; }

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

private:
    /** The editor has come on screen after refreshes were refused: the
        panels were built or changed before they could follow anything. */
    void catchUpWithModel() override;
    void collapseClicked();
    /** Whether the whole band panel fits inside the editor with its margin. */
    bool canHoldBandPanel() const;
    /** Puts the band panel at its first place, 4 px from the left and bottom
        edges, and shows it. */
    void placeBandPanel();

    OrvaneEQAP* processor;
    ParaFreqGraph graph;
    KW_Slider mixKnob;
    int lastBand = -1;
    float sideWidth = collapsedSideWidth, sideTarget = collapsedSideWidth;
    FilterSelectorCombo bandSelector;
    std::unique_ptr<LimiterControl> limiterPanel;
    std::unique_ptr<FilterBandControls> bandPanel;
    AudioLevelIndicator outputMeter;
    juce::TextButton collapseButton { ">>" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneEditor)
};

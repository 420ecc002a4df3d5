#pragma once

#include "eq/OrvaneEQAP.h"
#include "eq_editor/OrvaneEditor.h"
#include "ui/KW_ComboBox.h"
#include "ui/KW_IconComboBox.h"
#include "ui/KW_Slider.h"

#include <array>
#include <memory>

class StyleSheet;

/** The floating panel (220 x 80) of the processor's selected band: power
    button, topology selector, filter-type icon selector, channel-mode button,
    remove button "X" and four knobs for the band's four parameters.

    It always shows the selected band: `refresh` rebinds the knobs to that
    band's parameters, relabels them for its topology and mode and recolours
    the panel (its own style sheet, seeded with the band's colour). With no
    band selected it keeps its last bindings and paints grey. A press on the
    panel's free area drags it inside the editor.

    Message thread only; the band flags are written without locks (the audio
    thread reads them per block). */
class OrvaneEditor::FilterBandControls : public ColorShiftingComponent,
                                         public juce::ChangeListener
{
public:
    static constexpr int panelWidth = 220;
    static constexpr int panelHeight = 80;

    /** `processor` must outlive the panel. */
    explicit FilterBandControls (OrvaneEQAP* processor);
    ~FilterBandControls() override;

    /** Follows the selected band (only once the editor is on screen). */
    void refresh();

    /** Moves the panel back inside its parent as far as a drag keeps it (so
        much of it stays in view that it can be dragged again). */
    void keepWithinReach();

    /** Refills the filter-type selector for the selected band's topology
        (plain or morphing modes), moves the band to the list's choice when
        its mode is not in the list, and relabels the band's parameters.
        Only for a topology the user has chosen: merely showing a band goes
        through `refresh`, which never writes the band. */
    void refreshFilterTypeList();

    /** Channel use: 0 first channel only, 1 second only, 2 both. */
    class ChannelModeButton : public juce::TextButton
    {
    public:
        ChannelModeButton();
        int channelMode = 2;
        void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;
    };

    /** Topology menu entries are item id = topology index + 1. */
    KW_ComboBox& getTopologySelector() noexcept { return topologySelector; }
    KW_IconComboBox& getFilterTypeSelector() noexcept { return *filterTypeSelector; }
    juce::DrawableButton& getPowerButton() noexcept { return powerButton; }
    ChannelModeButton& getChannelModeButton() noexcept { return channelModeButton; }
    juce::TextButton& getRemoveButton() noexcept { return removeButton; }
    KW_Slider& getKnob (int slot) noexcept { return *knobs[(size_t) juce::jlimit (0, 3, slot)]; }

    /** Whether a band of this topology index offers the morphing modes. */
    static bool isMorphingTopology (int topologyIndex);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    void catchUpWithModel() override { refresh(); }
    CreativeFilter* selectedBandObject() const;
    int selectedBandIndex() const;
    int shownTopology (const CreativeFilter& band) const;
    void makeFilterTypeSelector();
    /** Refills the filter-type selector for the band's topology and selects
        `wanted` when the list has it, else the list's first type. Writes
        nothing to the band. */
    void fillFilterTypeList (const CreativeFilter& band, int wanted);
    void recompute (int band);

    void powerClicked();
    void filterTypeChosen();
    void topologyChosen();
    void channelModeClicked();
    void removeClicked();

    OrvaneEQAP* processor;
    std::unique_ptr<StyleSheet> look;
    std::array<std::unique_ptr<KW_Slider>, 4> knobs;
    juce::DrawableButton powerButton { "enable", juce::DrawableButton::ImageFitted };
    std::unique_ptr<KW_IconComboBox> filterTypeSelector;
    KW_ComboBox topologySelector { "topology", nullptr };
    int lastTopology = -1;
    bool applyTypeListToBand = false;
    ChannelModeButton channelModeButton;
    juce::TextButton removeButton { "X" };
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer constrainer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterBandControls)
};

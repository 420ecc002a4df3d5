#pragma once

#include "modulation/AutoMod.h"
#include "modulation_editor/CurveModUI.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/KW_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InternalPlugin;
class MetaMod;
class MidiMod;

/** What the strip's side panels share: the collapse button, which folds
    the panel to a 20-pixel strip and back (its text shows which way it
    goes), and a link button. Both panels take the mouse presses of every
    component (a global mouse listener), to link what the user presses.
    Message thread. */
class CollapsibleModPanel : public ColorShiftingComponent
{
public:
    ~CollapsibleModPanel() override;

    bool isCollapsed() const noexcept { return collapsed; }
    juce::TextButton& getCollapseButton() noexcept { return collapseButton; }
    juce::DrawableButton& getLinkButton() noexcept { return linkButton; }

protected:
    /** `openText` and `collapsedText`: the collapse button's text while the
        panel is open and while it is collapsed. */
    CollapsibleModPanel (InternalPlugin* processor, const juce::String& openText, const juce::String& collapsedText,
                         const juce::String& linkButtonName, const juce::String& linkTooltip);

    /** Folds or opens the panel and lays out the strip again. */
    void setCollapsed (bool shouldCollapse);

    InternalPlugin* processor = nullptr;
    bool collapsed = false;
    juce::TextButton collapseButton;
    juce::DrawableButton linkButton;

private:
    const juce::String openText, collapsedText;

    JUCE_DECLARE_NON_COPYABLE (CollapsibleModPanel)
};

/** The meta knobs at the left of the modulation strip, two columns of knobs
    named "Meta 1", "Meta 2", ...; a link button links the selected knob's
    meta modulator like a box's link button. Collapses to a 20-pixel strip.
    Message thread. */
class MetaModPanel : public CollapsibleModPanel
{
public:
    explicit MetaModPanel (InternalPlugin* processor);

    void rebuild();
    void updateLinkButton();

    int getNumKnobs() const noexcept { return knobs.size(); }
    KW_Slider* getKnob (int i) const noexcept { return knobs[i]; }
    int getSelectedIndex() const noexcept { return selectedIndex; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    int selectedIndex = -1;
    juce::OwnedArray<KW_Slider> knobs;
    juce::Array<MetaMod*> metaMods;
    juce::ReferenceCountedArray<AutoMod> heldMods; ///< keeps `metaMods` alive while shown

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaModPanel)
};

/** The MIDI modulators' panel at the right of the strip: one source button
    per MIDI modulator position ("Velocity", "Aftertouch", "MPE X", "MPE Y",
    "Note", "Release"), the curve editor of the current MIDI modulator, a
    collapse button and a link button that links the current MIDI modulator
    like a box's link button. Collapses to a 20-pixel strip. Message thread. */
class MidiModPanel : public CollapsibleModPanel
{
public:
    explicit MidiModPanel (InternalPlugin* processor);

    /** Number of source buttons when the panel is built for a MIDI list. */
    static constexpr int numSources = 6;
    /** The source's name ("Velocity" ... "Release"); empty for a bad index. */
    static juce::String getSourceName (int index);
    /** The icon-set index of the source's button icon. */
    static int getSourceIcon (int index) noexcept { return 70 + index; }

    void rebuild();
    void updateLinkButton();
    void updateSourceButtons();

    MidiMod* getCurrentMod() const noexcept { return currentMod; }
    CurveEditor* getCurveEditor() const noexcept { return curveEditor.get(); }
    int getNumSourceButtons() const noexcept { return sourceButtons.size(); }
    juce::DrawableButton* getSourceButton (int i) const noexcept { return sourceButtons[i]; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void sourceClicked (int index);
    /** True when `mod` is an entry of the processor's MIDI list. */
    bool isInMidiList (AutoMod* mod) const;

    MidiMod* currentMod = nullptr;
    AutoMod::Ptr heldMod; ///< keeps `currentMod` (and the curve being edited) alive
    std::unique_ptr<CurveEditor> curveEditor;
    AutoMod::ModList* midiList = nullptr;
    juce::OwnedArray<juce::DrawableButton> sourceButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiModPanel)
};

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

/** The meta knobs at the left of the modulation strip, two columns of knobs
    named "Meta 1", "Meta 2", ...; a link button links the selected knob's
    meta modulator like a box's link button. Collapses to a 20-pixel strip.
    Message thread. */
class MetaModPanel : public ColorShiftingComponent
{
public:
    explicit MetaModPanel (InternalPlugin* processor);
    ~MetaModPanel() override;

    void rebuild();
    void updateLinkButton();

    bool isCollapsed() const noexcept { return collapsed; }
    int getNumKnobs() const noexcept { return knobs.size(); }
    KW_Slider* getKnob (int i) const noexcept { return knobs[i]; }
    int getSelectedIndex() const noexcept { return selectedIndex; }
    juce::TextButton& getCollapseButton() noexcept { return collapseButton; }
    juce::DrawableButton& getLinkButton() noexcept { return linkButton; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void setCollapsed (bool shouldCollapse);

    InternalPlugin* processor = nullptr;
    bool collapsed = false;
    int selectedIndex = -1;
    juce::TextButton collapseButton { "<<" };
    juce::DrawableButton linkButton { "linkMeta", juce::DrawableButton::ImageFitted };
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
class MidiModPanel : public ColorShiftingComponent
{
public:
    explicit MidiModPanel (InternalPlugin* processor);
    ~MidiModPanel() override;

    /** Number of source buttons when the panel is built for a MIDI list. */
    static constexpr int numSources = 6;
    /** The source's name ("Velocity" ... "Release"); empty for a bad index. */
    static juce::String getSourceName (int index);
    /** The icon-set index of the source's button icon. */
    static int getSourceIcon (int index) noexcept { return 70 + index; }

    void rebuild();
    void updateLinkButton();
    void updateSourceButtons();

    bool isCollapsed() const noexcept { return collapsed; }
    juce::TextButton& getCollapseButton() noexcept { return collapseButton; }
    juce::DrawableButton& getLinkButton() noexcept { return linkButton; }
    MidiMod* getCurrentMod() const noexcept { return currentMod; }
    CurveEditor* getCurveEditor() const noexcept { return curveEditor.get(); }
    int getNumSourceButtons() const noexcept { return sourceButtons.size(); }
    juce::DrawableButton* getSourceButton (int i) const noexcept { return sourceButtons[i]; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void setCollapsed (bool shouldCollapse);
    void sourceClicked (int index);
    /** True when `mod` is an entry of the processor's MIDI list. */
    bool isInMidiList (AutoMod* mod) const;

    InternalPlugin* processor = nullptr;
    bool collapsed = false;
    juce::TextButton collapseButton { ">>" };
    juce::DrawableButton linkButton { "linkMidi", juce::DrawableButton::ImageFitted };
    MidiMod* currentMod = nullptr;
    AutoMod::Ptr heldMod; ///< keeps `currentMod` (and the curve being edited) alive
    std::unique_ptr<CurveEditor> curveEditor;
    AutoMod::ModList* midiList = nullptr;
    juce::OwnedArray<juce::DrawableButton> sourceButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiModPanel)
};

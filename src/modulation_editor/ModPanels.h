#pragma once

#include "modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/KW_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InternalPlugin;
class MetaMod;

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

/** The MIDI modulators' panel at the right of the strip: its title, a
    collapse button and a link button. This product's processor makes no
    MIDI modulator objects, so the panel has no source or curve to show; the
    strip shows it only while the MIDI list holds an entry. Message thread. */
class MidiModPanel : public ColorShiftingComponent
{
public:
    explicit MidiModPanel (InternalPlugin* processor);
    ~MidiModPanel() override;

    void rebuild();
    void updateLinkButton();

    bool isCollapsed() const noexcept { return collapsed; }
    juce::TextButton& getCollapseButton() noexcept { return collapseButton; }
    juce::DrawableButton& getLinkButton() noexcept { return linkButton; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void setCollapsed (bool shouldCollapse);

    InternalPlugin* processor = nullptr;
    bool collapsed = false;
    juce::TextButton collapseButton { ">>" };
    juce::DrawableButton linkButton { "linkMidi", juce::DrawableButton::ImageFitted };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiModPanel)
};

#pragma once

#include "modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor of a blank modulator slot: six square buttons, one for each kind
    a user may pick. A click turns the slot's modulator into that kind through
    the processor of the enclosing modulation strip; outside a strip clicks do
    nothing. Keeps a reference to its modulator until it is destroyed; the
    caller of `AutoMod::createEditor` owns it. Message thread. */
class BlankModUI : public ColorShiftingComponent
{
public:
    /** One kind's button: its label over its icon. */
    class ModTypeSelector : public juce::TextButton
    {
    public:
        ModTypeSelector (const juce::String& label, const juce::Drawable& icon);

        void paintButton (juce::Graphics&, bool, bool) override {}
        void paint (juce::Graphics&) override;

    private:
        std::unique_ptr<juce::Drawable> icon;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModTypeSelector)
    };

    explicit BlankModUI (AutoMod::Ptr modulatorToEdit);
    ~BlankModUI() override;

    /** The modulator this editor shows (never null unless made with null). */
    AutoMod* getModulator() const noexcept { return modulator.get(); }

    /** The kind chosen by button `index` (0..5). */
    static int kindOfButton (int index) noexcept;
    int getNumSelectors() const noexcept { return selectors.size(); }
    ModTypeSelector* getSelector (int index) const noexcept { return selectors[index]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void chooseKind (int kind);

    AutoMod::Ptr modulator;
    juce::OwnedArray<ModTypeSelector> selectors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlankModUI)
};

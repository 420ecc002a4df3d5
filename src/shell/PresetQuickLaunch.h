#pragma once

#include "ui/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class InternalPlugin;

/** The favourites row under the editor header: ten preset slots, of which
    width / 100 (4 to 10) show. A click on an empty slot stores the current
    preset's name in it, a click on a named slot loads that preset, and a
    click in its right 25 pixels (the "x") clears it. The names come from the
    processor's favourites (the processor keeps them in its settings), and
    are read again whenever the processor reports a change: a row made
    before the settings have loaded shows them once they arrive. A slot the
    user sets or clears goes to the processor at once and again when the row
    is destroyed; slots the user left alone are never written back, so a row
    that never saw the settings cannot overwrite them. Message thread only. */
class PresetQuickLaunch : public ColorShiftingComponent,
                          private juce::ChangeListener
{
public:
    static constexpr int numSlots = 10;

    /** One favourite slot. Listens to the processor (its callbacks may come
        on any thread and only post a repaint). */
    class PresetButton : public ColorShiftingComponent,
                         public juce::AudioProcessorListener
    {
    public:
        PresetButton (InternalPlugin* processor, int index);
        ~PresetButton() override;

        /** The slot's preset name ("" = unset). */
        juce::String name;
        const int index;
        /** Whether the user set or cleared this slot in this row. */
        bool changedByUser = false;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    private:
        InternalPlugin* processor;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PresetButton)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetButton)
    };

    /** `processor` must outlive the row. Slot i starts with favourite i. */
    explicit PresetQuickLaunch (InternalPlugin* processor);
    /** Writes the slots the user changed back as the processor's favourites. */
    ~PresetQuickLaunch() override;

    /** Takes the processor's favourites into the slots the user has not
        changed. */
    void readFavourites();

    PresetButton& getSlot (int i) noexcept { return *slots[(size_t) juce::jlimit (0, numSlots - 1, i)]; }

    /** How many slots show at the present width. */
    int getNumVisibleSlots() const noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { readFavourites(); }

    InternalPlugin* processor;
    std::unique_ptr<PresetButton> slots[numSlots];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetQuickLaunch)
};

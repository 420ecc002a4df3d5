#pragma once

#include "ui/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class InternalPlugin;

/** The preset selector of the editor header: shows the current preset's
    name (between asterisks once the sound differs from the preset as loaded
    or saved; " presets ", never marked, while there is no name) and, on a
    click, a menu with one submenu per pack ("No Pack" for presets in the
    product's own folder) listing every preset on disk under the name it loads
    by (`InternalPlugin::listPresets`: formatted, whether or not the file has
    been renamed yet), in the order of the processor's preset-name list that
    next and previous step through. Choosing an entry loads that preset by
    its name.

    It follows the processor through its change messages and its processor
    callbacks (which may come on any thread; they only post a refresh).
    Refreshes only try the processor's state lock: during a load or save the
    text updates and the menu stays empty until the next refresh, so the
    message thread never waits. Message thread only. */
class PresetsComboBox : public ColorShiftingComponent,
                        public juce::AudioProcessorListener,
                        public juce::ChangeListener,
                        private juce::Timer
{
public:
    /** `processor` may be null (the box then only shows " presets "); it must
        outlive the box. */
    explicit PresetsComboBox (InternalPlugin* processor);
    ~PresetsComboBox() override;

    /** Re-reads the name and rebuilds the menu (nothing until the editor
        shows). */
    void refresh();

    /** Puts the name between asterisks, or takes them away, as the sound
        now differs from the preset as loaded or saved, or no longer does.
        Runs five times a second after a parameter change, and every two
        seconds anyway (modulator edits change no parameter). */
    void updateChangeMark();

    /** The text the box shows. */
    const juce::String& getDisplayText() const noexcept { return displayText; }

    /** The menu as the last refresh built it. */
    const juce::PopupMenu& getMenu() const noexcept { return menu; }

    /** The preset name behind menu item `itemId`, as the menu was built
        (empty for an unknown id). */
    juce::String getPresetNameForItem (int itemId) const;

    /** Loads the preset of menu item `itemId` (0 = dismissed: nothing). */
    void handleMenuResult (int itemId);

    /** The menu's row height for the box's height (12..24). */
    int getMenuItemHeight() const noexcept { return juce::jlimit (12, 24, getHeight()); }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    /** Any thread (the audio thread included): only raises a flag. */
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override;

private:
    void catchUpWithModel() override
    {
        refresh();
        updateChangeMark();
    }
    juce::PopupMenu menu;
    juce::String displayText;
    InternalPlugin* processor;
    /** Item id -> preset name, captured when the menu was built. */
    juce::StringArray itemNames;
    std::atomic<bool> parametersChanged { false };
    int ticksSinceCheck = 0;

    void timerCallback() override;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetsComboBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComboBox)
};

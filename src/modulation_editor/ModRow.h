#pragma once

#include "modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InternalPlugin;
class MetaModPanel;
class MidiModPanel;
class StyleSheet;

/** The modulation strip: one box per modulator of the processor's main list,
    in a horizontally scrolling row followed by a "+" button that adds a blank
    modulator. Each box hosts its modulator's editor while it is open (selected
    or pinned) and offers enable, clear/remove, link, show-links and pin
    buttons. The selected modulator and link mode are process-wide (shared
    data). Message thread. */
class ModRow : public ColorShiftingComponent,
               public juce::ChangeListener,
               public juce::Timer
{
public:
    /** One modulator's box. */
    class ModContainer : public SyncRepaintComponent,
                         public juce::ChangeListener
    {
    public:
        explicit ModContainer (AutoMod::Ptr mod);
        ~ModContainer() override;

        void setMod (AutoMod::Ptr newMod);
        void setModColour (juce::Colour colour);
        void updateButtons();
        bool isPinned() const noexcept { return pinButton.getToggleState(); }
        bool isSelected() const;
        bool isOpen() const { return isSelected() || isPinned(); }
        /** Link mode is on for this box's modulator. */
        bool isLinking() const;

        AutoMod* getMod() const noexcept { return mod.get(); }
        juce::Component* getEditor() const noexcept { return editor.get(); }
        juce::DrawableButton& getButton (const juce::String& name);

        /** The box hears every pointer move of the process (it is a global
            listener, for link presses); its buttons change only when the
            pointer enters or leaves it. */
        void mouseMove (const juce::MouseEvent&) override { pointerMoved(); }
        void mouseEnter (const juce::MouseEvent&) override { pointerMoved(); }
        void mouseExit (const juce::MouseEvent&) override { pointerMoved(); }
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void focusLost (FocusChangeType) override { resized(); }
        void resized() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

    private:
        void pointerMoved();
        void rebuildButtonImages (bool recoloured);
        void clearOrRemove();
        void showLinks();
        void endLinkMode();
        bool isMouseOverBoxOrChild() const;

        AutoMod::Ptr mod;
        juce::DrawableButton ioButton { "IO", juce::DrawableButton::ImageFitted },
                             clearButton { "clearButton", juce::DrawableButton::ImageFitted },
                             linkButton { "link", juce::DrawableButton::ImageFitted },
                             showLinksButton { "showLinks", juce::DrawableButton::ImageFitted },
                             pinButton { "pin", juce::DrawableButton::ImageFitted };
        std::unique_ptr<StyleSheet> styleSheet;
        std::unique_ptr<juce::Component> editor;
        juce::WeakReference<AutoMod> listenedMod;
        /** Whether the buttons were last laid out for the pointer over the
            box (1), away from it (0) or not yet (-1). */
        int buttonsShownForHover = -1;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModContainer)
    };

    explicit ModRow (InternalPlugin* plugin);
    ~ModRow() override;

    void rebuild();
    void updateContainers();

    InternalPlugin* getProcessor() const noexcept { return processor; }
    int getNumBoxes() const;
    ModContainer* getBox (int index) const;
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    MetaModPanel& getMetaPanel() noexcept { return *metaPanel; }
    MidiModPanel& getMidiPanel() noexcept { return *midiPanel; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

private:
    void catchUpWithModel() override { updateContainers(); }
    /** Ends link mode: no modulator is being linked and every link button
        of the strip and its panels is off. */
    void endLinkMode();
    /** Every modulator of the processor's three lists, now. */
    juce::Array<AutoMod*> currentModulators() const;

    InternalPlugin* processor = nullptr;
    /** The processor's modulators when the strip was last rebuilt: a linking
        modulator among them that the processor no longer has (a loaded
        state replaced it) ends link mode, whether or not it still lives. */
    juce::Array<juce::WeakReference<AutoMod>> rebuiltModulators;
    juce::TextButton previousButton { "<" }, nextButton { ">" }, addButton { "+" };
    int firstVisible = 0;
    int newestPosition = 0;
    juce::OwnedArray<ModContainer, juce::CriticalSection> boxes;
    juce::Viewport viewport;
    juce::Component content;
    std::unique_ptr<MetaModPanel> metaPanel;
    std::unique_ptr<MidiModPanel> midiPanel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModRow)
};

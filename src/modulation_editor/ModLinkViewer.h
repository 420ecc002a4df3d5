#pragma once

#include "modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/SyncRepaintProxy.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;
class KW_Slider;
class MidiParam;

/** A depth slider of the link viewer: -100..100 %, drawn over two bars that
    follow its modulator's present output. */
class ModSlider : public juce::Slider,
                  public SyncRepaintProxy
{
public:
    explicit ModSlider (AutoMod::Ptr modulator);

    AutoMod* getModulator() const noexcept { return modulator.get(); }
    void paint (juce::Graphics&) override;

private:
    AutoMod::Ptr modulator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModSlider)
};

/** A small floating window listing modulation links with their depths: for
    one parameter (every modulator linked to it) or for one modulator (every
    parameter it drives, each with its own control). An "add" button offers
    modulators or parameters to link. Lives on the desktop as a temporary
    window, owns itself and deletes itself on focus loss or about three
    seconds after the mouse has left it. Message thread. */
class ModLinkViewer : public ColorShiftingComponent,
                      public juce::Timer,
                      public juce::DeletedAtShutdown
{
public:
    ModLinkViewer (InternalPlugin* plugin, MidiParam* param);
    ModLinkViewer (InternalPlugin* plugin, AutoMod::Ptr mod);
    ~ModLinkViewer() override;

    void rebuild();

    int getNumDepthSliders() const noexcept { return sliders.size(); }
    ModSlider* getDepthSlider (int i) const noexcept { return sliders[i]; }
    int getNumParameterControls() const noexcept { return controls.size(); }
    KW_Slider* getParameterControl (int i) const noexcept { return controls[i]; }
    juce::DrawableButton& getAddButton() noexcept { return addButton; }
    juce::Label& getTitle() noexcept { return title; }
    bool isClosing() const noexcept { return closing; }

    void showAddModMenu();
    void showAddParamMenu();

    /** The parameter-centric "add" menu: every modulator that may drive the
        parameter, by the name its panel shows, ticked when linked; item n
        picks `offered[n - 1]`. */
    juce::PopupMenu makeAddModMenu (juce::ReferenceCountedArray<AutoMod>& offered) const;

    /** The name a modulator goes by in its panel: "Meta 1", "Meta 2" ... for
        the meta modulators (numbered as their panel does), the MIDI
        modulators numbered when there are several, and every other one its
        display name. */
    static juce::String getPanelName (InternalPlugin& processor, const AutoMod& modulator);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;
    void resized() override;
    void moved() override;
    void timerCallback() override;

private:
    /** Moves the viewer (it has no parent: its bounds are on the screen)
        into the work area of the display it is on. */
    void keepOnScreen();
    bool keepingOnScreen = false;

    void setUp();
    void buildParamCentric();
    void buildModCentric();
    bool isParamCentric() const;
    MidiParam* getTarget() const;
    void setDepth (AutoMod& mod, ParameterValueObject* target, MidiParam* targetParam, float depth);
    void closeUnlessFocused();
    void menuClosed();

    /** Sees the pointer enter the viewer or any of its children: the pointer
        often lands on a depth slider or a control straight from outside, and
        then the viewer itself is never entered. */
    struct EnterWatcher : public juce::MouseListener
    {
        explicit EnterWatcher (ModLinkViewer& v) : viewer (v) {}
        void mouseEnter (const juce::MouseEvent&) override { viewer.pointerEntered(); }
        ModLinkViewer& viewer;
    };

    void pointerEntered();

    bool closing = false;
    /** One of the viewer's own menus is open: losing the focus to it does
        not close the viewer. */
    bool menuOpen = false;
    int ticks = 0;
    InternalPlugin* processor = nullptr;
    juce::WeakReference<MidiParam> param;
    AutoMod::Ptr modulator;
    juce::OwnedArray<ModSlider> sliders;
    juce::OwnedArray<juce::DrawableButton> icons;
    juce::OwnedArray<KW_Slider> controls;
    juce::DrawableButton addButton { "add", juce::DrawableButton::ImageFitted };
    juce::Label title;
    juce::ComponentDragger dragger;
    EnterWatcher enterWatcher { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModLinkViewer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModLinkViewer)
};

#pragma once

#include "modulation_editor/AutoModUI.h"
#include "modulation/Curve.h"
#include "ui/KW_Slider.h"
#include "ui/SyncRepaintComponent.h"

#include <array>
#include <memory>

class CurveMod;

/** Edits a breakpoint curve drawn over the whole component: double clicks add
    or delete points; clicks, Shift-clicks and a rubber band select; dragging
    moves the selection or bends the segment under the mouse; Ctrl+C, Ctrl+V,
    Delete and Backspace copy, paste and delete points. Message thread. */
class CurveEditor : public SyncRepaintComponent,
                    public juce::ChangeListener,
                    public juce::KeyListener
{
public:
    explicit CurveEditor (Curve* curve);
    ~CurveEditor() override;

    void setCurve (Curve* newCurve);
    Curve* getCurve() const noexcept { return curve; }

    /** The selected points, in the order they were selected. */
    const juce::Array<CurvePoint*>& getSelection() const noexcept { return selection; }
    int getClipboardSize() const noexcept { return clipboard.size(); }
    bool isRubberBandActive() const noexcept { return rubberBandActive; }

    virtual void drawCurve (juce::Graphics& g);
    virtual void paintUnderCurve (juce::Graphics&) {}
    virtual void paintOverRubberBand (juce::Graphics&) {}

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
    bool keyStateChanged (bool, juce::Component*) override { return false; }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    juce::Point<float> pixelOf (const CurvePoint& p) const;
    CurvePoint* pointAt (juce::Point<float> m) const;
    int segmentAt (juce::Point<float> m) const;
    /** Drops every remembered point that is no longer in the curve. */
    void prune();
    void deletePoint (CurvePoint* p);

    Curve* curve = nullptr;
    juce::Array<CurvePoint*> selection;
    juce::HashMap<CurvePoint*, juce::Point<float>> dragStarts;
    CurvePoint* pressedPoint = nullptr;
    juce::Point<float> pressPosition { -1.0f, -1.0f };
    float lastPressX = 0.0f; ///< where the last press was, kept for pasting
    juce::Rectangle<float> rubberBand;
    bool rubberBandActive = false;
    juce::Array<CurvePoint> clipboard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};

/** The curve modulator's editor: the curve editor over length, loop, sync
    and range. Keeps a reference to its modulator until it is destroyed; the
    caller of `AutoMod::createEditor` owns it. Message thread. */
class CurveModUI : public AutoModUI,
                   private juce::Timer
{
public:
    explicit CurveModUI (CurveMod* modulatorToEdit);
    ~CurveModUI() override;

    /** The modulator this editor shows. */
    CurveMod* getModulator() const noexcept { return curveMod; }
    CurveEditor& getCurveEditor() noexcept { return *editor; }

    void resized() override;

private:
    void timerCallback() override;

    CurveMod* curveMod = nullptr;
    std::unique_ptr<CurveEditor> editor;
    std::array<std::unique_ptr<KW_Slider>, 4> knobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveModUI)
};

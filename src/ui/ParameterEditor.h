#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MidiParam;
class MySharedData;

/** The last MIDI messages the processors received (the shared 20-message
    history), newest first, repainted ten times a second; a click picks one.
    Message thread; the history is copied under its lock, which the audio
    thread only ever tries. */
class MidiMonitor : public juce::Component,
                    private juce::Timer
{
public:
    MidiMonitor();
    ~MidiMonitor() override;

    /** The history's k-th newest message (k = 0 the newest); an empty
        message outside the history. */
    juce::MidiMessage getNewest (int k) const;

    const juce::MidiMessage& getSelected() const noexcept { return selected; }
    /** Row `r`'s message becomes the selection. */
    void select (int r);

    /** Whether `m` is shown highlighted: both it and the selection are
        note-ons, or both controllers, on the same channel and number. */
    bool isHighlighted (const juce::MidiMessage& m) const;

    static constexpr int rowHeight = 20;
    static constexpr int numRows = 10;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    std::shared_ptr<MySharedData> sharedData;
    juce::MidiMessage selected;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};

/** The detail panel of one parameter (420 x 400): its current range as a
    two-value slider over the maximum range, the MIDI monitor, "learn" (maps
    the message picked in the monitor to the parameter) and the list of the
    parameter's MIDI mappings, where a click toggles an entry's fine mode.

    The parameter is held weakly: when it goes, the panel hides itself, and
    the window that shows it closes. Message thread only. */
class ParameterEditor : public juce::Component,
                        private juce::Timer
{
public:
    /** The parameter's learned MIDI mappings, one per 22-px row; fine ones
        in green. */
    class MidiMapUI : public juce::Component
    {
    public:
        explicit MidiMapUI (MidiParam* param);

        static constexpr int rowHeight = 22;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        juce::WeakReference<MidiParam> param;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMapUI)
    };

    explicit ParameterEditor (MidiParam* param);
    ~ParameterEditor() override;

    juce::Slider& getRangeSlider() noexcept { return rangeSlider; }
    juce::TextButton& getLearnButton() noexcept { return learnButton; }
    MidiMonitor& getMonitor() noexcept { return monitor; }
    MidiMapUI& getMapView() noexcept { return mapView; }

    void resized() override;

private:
    void rangeChanged();
    void learn();
    void timerCallback() override;

    juce::WeakReference<MidiParam> param;
    juce::Slider rangeSlider { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };
    juce::TextButton learnButton { "learn" };
    MidiMonitor monitor;
    MidiMapUI mapView;
    bool dragging = false;
    /** The thumbs' proportions as last set from, or applied to, the
        parameter: a thumb still there was not moved. */
    double shownStart = 0.0, shownEnd = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEditor)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

/** The beat cells of the tap-tempo strip: one cell per beat of the bar,
    filled up to the current beat of the shared transport. Repaints every
    50 ms. Message thread only. */
class MetronomeDisplay : public juce::Component,
                         private juce::Timer
{
public:
    MetronomeDisplay();
    ~MetronomeDisplay() override;

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { repaint(); }

    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeDisplay)
};

/** The tap-tempo strip the header keeps as a hidden child: "Tap" twice to set
    the shared transport's tempo (60000 / the time between the taps in ms,
    20..300 BPM; a single tap is forgotten after 2 s), or type a tempo into
    the field. The field follows the transport's tempo. Message thread only. */
class MetronomeWidget : public juce::Component,
                        private juce::Timer,
                        public juce::Button::Listener,
                        public juce::Label::Listener
{
public:
    MetronomeWidget();
    ~MetronomeWidget() override;

    /** A tap at `nowMs` (the high-resolution millisecond clock). */
    void tap (double nowMs);

    /** One timer tick at `nowMs`: follows the transport's tempo and forgets a
        first tap older than 2000 ms. */
    void tick (double nowMs);

    juce::TextButton& getTapButton() noexcept { return tapButton; }
    juce::Label& getBpmLabel() noexcept { return bpmLabel; }
    bool isTapPending() const noexcept { return firstTapTime != 0.0; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;

private:
    void timerCallback() override { tick (juce::Time::getMillisecondCounterHiRes()); }
    void resetTapColours();

    juce::TextButton tapButton { "Tap" };
    juce::Label bpmLabel { "bpm", "120" };
    MetronomeDisplay display;
    std::shared_ptr<MySharedData> sharedData;
    double shownBpm = 120.0;
    double firstTapTime = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeWidget)
};

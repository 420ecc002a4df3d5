#pragma once

#include "ui/SyncRepaintComponent.h"

#include <memory>

class ChannelStrip;
class KW_Slider;
class MidiParam;

/** The stereo level meter of the editor's output section: per channel the
    RMS level of a channel strip as a bar in a green-to-red gradient, a peak
    marker that jumps up and sinks slowly, and a red tint near the top of the
    scale; over it lies a knob in its vertical-bar style bound to a gain
    parameter, so that the meter is also the gain control.

    It repaints from the display's vertical blank (at most 40 times a
    second, only while the levels or the peak marker move) and reads the strip's levels without locks: the audio thread
    writes them, the message thread only reads. Message thread only. */
class AudioLevelIndicator : public SyncRepaintComponent
{
public:
    /** Meters `meterSource` (not owned; must outlive the indicator) and binds
        the overlaid bar to its "Volume" parameter, taking that parameter's
        maximum range as the scale. Declines the keyboard focus. */
    AudioLevelIndicator (ChannelStrip* meterSource, const juce::String& name);
    ~AudioLevelIndicator() override;

    /** Replaces the overlaid bar by one bound to `parameter` and makes 0 dB
        the parameter's default. With `takeMeterRange` the scale becomes the
        parameter's maximum range. An unnamed indicator takes the parameter's
        name (10 characters). */
    void setParameter (MidiParam* parameter, bool takeMeterRange);

    /** The overlaid bar (never null). */
    KW_Slider& getSlider() noexcept { return *slider; }

    float getMinDb() const noexcept { return minDb; }
    float getMaxDb() const noexcept { return maxDb; }

    /** The peak marker's position of channel 0 or 1 (proportion of the scale). */
    float getPeakHold (int channel) const noexcept { return peakHold[channel & 1]; }
    /** The RMS bar's height of channel 0 or 1 at the last paint (proportion). */
    float getShownRms (int channel) const noexcept { return shownRms[channel & 1]; }

    /** Whether the bar shows (it hides below 11 x 31 pixels). */
    bool showSlider = true;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** True when the levels moved since the last paint, or the peak marker
        is still falling. */
    bool hasNewFrame() override;

private:
    /** What the next paint draws: bar and peak of each channel and the
        peak marker's next position (proportions of the scale). */
    struct Frame
    {
        float rms[2] = { 0.0f, 0.0f }, peak[2] = { 0.0f, 0.0f }, hold[2] = { 0.0f, 0.0f };
    };
    Frame nextFrame() const;

    float minDb = -80.0f, maxDb = 0.0f;
    ChannelStrip* meterSource;
    juce::ColourGradient gradient;
    std::unique_ptr<KW_Slider> slider;
    float peakHold[2] = { 0.0f, 0.0f };
    float shownRms[2] = { 0.0f, 0.0f };
    float shownPeak[2] = { 0.0f, 0.0f };
    bool painted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLevelIndicator)
};

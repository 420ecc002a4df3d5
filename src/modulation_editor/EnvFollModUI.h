#pragma once

#include "modulation_editor/AutoModUI.h"
#include "ui/KW_Slider.h"
#include "ui/SyncRepaintComponent.h"

#include <array>
#include <memory>

class EnvFollMod;

/** The envelope follower's editor: the range strip ("Range") with the input
    level and the two range bounds, a scrolling history of input and output,
    and knobs for attack, release and hold with two slope knobs. Keeps a
    reference to its modulator until it is destroyed; the caller of
    `AutoMod::createEditor` owns it. Message thread. */
class EnvFollModUI : public AutoModUI
{
public:
    /** Scrolling history of the normalised input and the output, 2 px per repaint. */
    class HistGraph : public SyncRepaintComponent
    {
    public:
        explicit HistGraph (EnvFollMod* modulator);
        ~HistGraph() override;

        const juce::Image& getImage() const noexcept { return image; }
        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        EnvFollMod* mod = nullptr;
        juce::Image image;
        float previousOut = 0.0f, previousIn = 0.0f;
    };

    /** Two thumbs over -60..0 dB setting the follower's range; shows the input level. */
    class RangeTrigger : public juce::Slider,
                         private juce::Timer
    {
    public:
        explicit RangeTrigger (EnvFollMod* modulator);
        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override { repaint(); }
        void writeRange();
        EnvFollMod* mod = nullptr;
    };

    explicit EnvFollModUI (EnvFollMod* modulatorToEdit);
    ~EnvFollModUI() override;

    /** The modulator this editor shows. */
    EnvFollMod* getModulator() const noexcept { return follower; }
    RangeTrigger& getRange() noexcept { return *range; }
    HistGraph& getHistory() noexcept { return *history; }
    /** Knobs: attack, release, hold, attack slope, release slope. */
    KW_Slider& getKnob (int index) noexcept { return *knobs[(size_t) juce::jlimit (0, 4, index)]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    EnvFollMod* follower = nullptr;
    std::array<std::unique_ptr<KW_Slider>, 5> knobs;
    std::unique_ptr<HistGraph> history;
    std::unique_ptr<RangeTrigger> range;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollModUI)
};

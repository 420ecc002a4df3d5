#pragma once

#include "ui/KW_IconComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class WaveGenerator;
class WavetableManager;

/** The LFO's wave-shape selector: six items, five of them previews rendered
    from the generator itself (they follow its skew, overtone depth and tone
    offset) and a fixed icon. The box shows the selected wave as a filled
    curve. Previews are rebuilt on the message thread while the generator is
    silent, else on a short-lived worker. Message thread. */
class WaveformComboBox : public KW_IconComboBox,
                         public juce::Timer,
                         public juce::ChangeListener,
                         public juce::AsyncUpdater
{
public:
    static constexpr int numPreviews = 5;
    using Previews = std::array<juce::Path, numPreviews>;

    explicit WaveformComboBox (juce::String name);
    ~WaveformComboBox() override;

    void setWaveGenerator (std::shared_ptr<WaveGenerator> generator);
    void buildPreviewsNow (int width);

    /** The five previews of `generator` at `w` x `h` (nothing for a zero size). Any thread. */
    static Previews buildPreviewPaths (const WaveGenerator& generator, int w, int h);

    const juce::Path& getPreview (int index) const { return previews[(size_t) juce::jlimit (0, numPreviews - 1, index)]; }
    bool isRenderBusy() const noexcept { return renderBusy.load(); }
    int getWorkersStarted() const noexcept { return workersStarted; }

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void resized() override;
    void paint (juce::Graphics&) override;

private:
    /** Where a worker leaves its previews for the message thread. */
    struct HandOver
    {
        std::mutex lock;
        Previews previews;
        bool ready = false;
    };

    void requestTables();
    void install (const Previews& newPreviews);

    std::shared_ptr<WaveGenerator> generator;
    std::shared_ptr<WavetableManager> manager;
    float cachedOvertoneDepth = 50.0f, cachedSkew = 0.0f, cachedToneOffset = 0.0f;
    Previews previews;
    std::atomic<bool> renderBusy { false };
    int startupTicks = 0;
    int workersStarted = 0;
    std::shared_ptr<HandOver> handOver { std::make_shared<HandOver>() };
    std::thread worker; ///< joined before the next one starts and on destruction

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformComboBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComboBox)
};

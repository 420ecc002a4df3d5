#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OrvaneEQAP;

/** The product's editor content, placed by the framework editor below its
    header.

    This build holds only the frame of the content: it keeps the processor it
    edits and fills its area; the graph, spectrum views, band controls and
    limiter panel go inside it. Message thread only. */
class OrvaneEditor : public juce::Component
{
public:
    /** Content size in pixels. */
    static constexpr int defaultWidth = 800;
    static constexpr int defaultHeight = 500;

    /** `processor` must outlive the editor (the host deletes editors first). */
    explicit OrvaneEditor (OrvaneEQAP* processor);
    ~OrvaneEditor() override;

    /** The processor this content edits. */
    OrvaneEQAP* getProcessor() const noexcept { return processor; }

    void paint (juce::Graphics& g) override;

private:
    OrvaneEQAP* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneEditor)
};

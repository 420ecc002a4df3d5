#pragma once

#include "eq_editor/ParaFreqGraph.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class OrvaneEQAP;
class MySharedData;

/** The product's editor content, placed by the framework editor below its
    header.

    This build holds the frequency-response graph over the whole area; the
    band controls, limiter panel and side column go beside it. Until the
    framework editor does so itself, the content's paint raises the shared
    "editor showing" flag that the animated views wait for, and leaving its
    window clears it. Message thread only. */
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

    /** The frequency-response graph. */
    ParaFreqGraph& getGraph() noexcept { return graph; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

private:
    OrvaneEQAP* processor;
    std::shared_ptr<MySharedData> sharedData;
    ParaFreqGraph graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneEditor)
};

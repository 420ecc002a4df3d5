#pragma once

#include "shell/AP_Layout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class InternalPlugin;

/** The framework's editor window: the header layout (`AP_Layout`) around the
    product's content component.

    The editor owns the content it is given and deletes it with itself; the host
    owns the editor. Construction asks the processor to start its usage session.
    Message thread only. */
class AP_Editor : public juce::AudioProcessorEditor
{
public:
    /** `content` may be null (an empty editor); it is owned from here on.
        `processor` must outlive the editor (the host guarantees it). */
    AP_Editor (juce::Component* content, InternalPlugin* processor);
    ~AP_Editor() override;

    /** The header layout around the content. */
    AP_Layout& getLayout() noexcept { return layout; }

    /** The product's content component (owned), or null. */
    juce::Component* getContent() const noexcept { return content.get(); }

    void resized() override;

private:
    std::unique_ptr<juce::Component> content;
    AP_Layout layout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};

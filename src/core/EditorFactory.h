#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;
class AutoMod;

/** Where the engine gets its editors from.

    Processors and modulators make editors (`InternalPlugin::createEditor`,
    a product's `createMainComponent`, `AutoMod::createEditor`), but the editor
    classes live in the user-interface libraries above the engine. Those
    libraries register makers here; the engine only calls through.

    With nothing registered the engine still works: a processor's editor is
    JUCE's generic parameter editor, a product has no main component and a
    modulator has no editor.

    Registration: any thread, before the first editor is asked for; it stores
    plain function pointers, so it may run during static initialisation.
    Making editors: message thread. */
struct EditorFactory
{
    /** What a processor's editor frame shows besides the content. */
    struct FrameOptions
    {
        bool showAutomationTools = false; ///< the header's "Automation Tools" button
    };

    /** Makes the framework editor around `content` (owned by the editor; may be null). */
    using FrameMaker = juce::AudioProcessorEditor* (*) (InternalPlugin& processor,
                                                        juce::Component* content,
                                                        const FrameOptions& options);
    /** Makes a product's main component, or null for a processor this build
        has none for. */
    using ContentMaker = juce::Component* (*) (InternalPlugin& processor);
    /** Makes a modulator's editor, or null. */
    using ModulatorEditorMaker = juce::Component* (*) (AutoMod& modulator);

    static void setFrameMaker (FrameMaker maker) noexcept;
    static void setContentMaker (ContentMaker maker) noexcept;
    static void setModulatorEditorMaker (ModulatorEditorMaker maker) noexcept;

    /** Whether a frame maker is registered. */
    static bool hasFrameMaker() noexcept;

    /** The framework editor around the processor's main component, or JUCE's
        generic editor when no frame maker is registered (the main component is
        then not made). The caller owns the result. */
    static juce::AudioProcessorEditor* createEditor (InternalPlugin& processor, const FrameOptions& options);
    static juce::AudioProcessorEditor* createEditor (InternalPlugin& processor);

    /** The product's main component, or null. The caller owns the result. */
    static juce::Component* createMainComponent (InternalPlugin& processor);

    /** The modulator's editor, or null. The caller owns the result. */
    static juce::Component* createModulatorEditor (AutoMod& modulator);
};

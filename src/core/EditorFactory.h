#pragma once

#include "modulation/ModulatorEditorFactory.h"

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;

/** Where the engine gets its editors from.

    Processors make editors (`InternalPlugin::createEditor`, a product's
    `createMainComponent`), but the editor classes live in the user-interface
    libraries above the engine. Those libraries register makers here; the
    engine only calls through. The modulator editor maker comes from the
    modulation library's factory, below the processors.

    With nothing registered the engine still works: a processor's editor is
    JUCE's generic parameter editor, a product has no main component and a
    modulator has no editor.

    Registration: any thread, before the first editor is asked for; it stores
    plain function pointers, so it may run during static initialisation.
    Making editors: message thread. */
struct EditorFactory : ModulatorEditorFactory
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

    static void setFrameMaker (FrameMaker maker) noexcept;
    static void setContentMaker (ContentMaker maker) noexcept;

    /** Whether a frame maker is registered. */
    static bool hasFrameMaker() noexcept;

    /** The framework editor around the processor's main component, or JUCE's
        generic editor when no frame maker is registered (the main component is
        then not made). The caller owns the result. */
    static juce::AudioProcessorEditor* createEditor (InternalPlugin& processor, const FrameOptions& options);
    static juce::AudioProcessorEditor* createEditor (InternalPlugin& processor);

    /** The product's main component, or null. The caller owns the result. */
    static juce::Component* createMainComponent (InternalPlugin& processor);
};

/*
 * Stores the frame and content maker pointers that the user-interface libraries register, and
 * calls through them when an editor or main component is asked for, falling back to JUCE's generic
 * editor or to no main component when none is set.
 */
#include "core/EditorFactory.h"

#include "core/InternalPlugin.h"

#include <atomic>

namespace
{
// Function-local statics: registration may run during static initialisation
// of another translation unit.
std::atomic<EditorFactory::FrameMaker>& frameMaker() noexcept
{
    // Atomic, so a registration on one thread and a load on the message thread never race on the
    // pointer.
    static std::atomic<EditorFactory::FrameMaker> maker { nullptr };
    return maker;
}

std::atomic<EditorFactory::ContentMaker>& contentMaker() noexcept
{
    static std::atomic<EditorFactory::ContentMaker> maker { nullptr };
    return maker;
}
} // namespace

void EditorFactory::setFrameMaker (FrameMaker maker) noexcept { frameMaker().store (maker); }
void EditorFactory::setContentMaker (ContentMaker maker) noexcept { contentMaker().store (maker); }

bool EditorFactory::hasFrameMaker() noexcept
{
    return frameMaker().load() != nullptr;
}

juce::AudioProcessorEditor* EditorFactory::createEditor (InternalPlugin& processor, const FrameOptions& options)
{
    // The main component is made only when a frame maker exists to own it; the generic editor gets
    // none.
    if (auto maker = frameMaker().load())
        return maker (processor, processor.createMainComponent(), options);

    return new juce::GenericAudioProcessorEditor (processor);
}

juce::AudioProcessorEditor* EditorFactory::createEditor (InternalPlugin& processor)
{
    // Default options leave the "Automation Tools" button hidden.
    return createEditor (processor, FrameOptions());
}

juce::Component* EditorFactory::createMainComponent (InternalPlugin& processor)
{
    if (auto maker = contentMaker().load())
        return maker (processor);

    return nullptr;
}

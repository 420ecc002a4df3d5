/*
 * Forwards the engine's requests about the user interface's look to one Services object registered
 * by the UI, which is held in a process-wide atomic pointer. Each forwarder loads the pointer once
 * and calls through it. When nothing is registered it does nothing, so the engine runs unchanged
 * without a UI.
 */
#include "shared/FrameworkLook.h"

#include <atomic>

namespace
{
std::atomic<FrameworkLook::Services*>& registeredServices() noexcept
{
    // Function-local, so registration during static initialisation of another
    // translation unit finds it built.
    static std::atomic<FrameworkLook::Services*> services { nullptr };
    return services;
}
} // namespace

void FrameworkLook::setServices (Services* services) noexcept
{
    // A later call replaces the earlier pointer, and the replaced object is neither deleted nor
    // told.
    registeredServices().store (services);
}

bool FrameworkLook::hasServices() noexcept
{
    return registeredServices().load() != nullptr;
}

void FrameworkLook::installDefaultLook()
{
    if (auto* s = registeredServices().load())
        s->installDefaultLook();
}

juce::Path FrameworkLook::getIconPath (int number)
{
    if (auto* s = registeredServices().load())
        return s->getIconPath (number);

    return {};
}

void FrameworkLook::setDefaultSeedColour (juce::Colour seed)
{
    if (auto* s = registeredServices().load())
        s->setDefaultSeedColour (seed);
}

bool FrameworkLook::showNotice (const juce::String& text)
{
    // The pointer is loaded once, so this call either reaches one registered object or reports
    // false.
    if (auto* s = registeredServices().load())
    {
        s->showNotice (text);
        return true;
    }

    return false;
}

void FrameworkLook::closeFloatingWindows()
{
    if (auto* s = registeredServices().load())
        s->closeFloatingWindows();
}

void FrameworkLook::openPluginListWindow()
{
    if (auto* s = registeredServices().load())
        s->openPluginListWindow();
}

#include "modulation/ModulatorEditorFactory.h"

#include <atomic>

namespace
{
// Function-local static: registration may run during static initialisation
// of another translation unit.
std::atomic<ModulatorEditorFactory::ModulatorEditorMaker>& modulatorEditorMaker() noexcept
{
    static std::atomic<ModulatorEditorFactory::ModulatorEditorMaker> maker { nullptr };
    return maker;
}
} // namespace

void ModulatorEditorFactory::setModulatorEditorMaker (ModulatorEditorMaker maker) noexcept
{
    modulatorEditorMaker().store (maker);
}

juce::Component* ModulatorEditorFactory::createModulatorEditor (AutoMod& modulator)
{
    if (auto maker = modulatorEditorMaker().load())
        return maker (modulator);

    return nullptr;
}

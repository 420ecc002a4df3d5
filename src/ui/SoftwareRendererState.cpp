/*
 * Reaches the software renderer's protected state stack through a derived helper, giving the
 * current saved state, or null for other renderers.
 */
#include "ui/SoftwareRendererState.h"

namespace
{
/** Reaches the renderer's state stack, which it keeps protected. */
struct RendererStack : juce::LowLevelGraphicsSoftwareRenderer
{
    static juce::RenderingHelpers::SoftwareRendererSavedState* of (juce::LowLevelGraphicsSoftwareRenderer& renderer)
    {
        // The member pointer is named through the derived class, then applied to the base object.
        return &*(renderer.*(&RendererStack::stack));
    }
};
} // namespace

juce::RenderingHelpers::SoftwareRendererSavedState* getSoftwareRendererState (juce::Graphics& g)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    return renderer != nullptr ? RendererStack::of (*renderer) : nullptr;
}

/*
 * Keeps the four registered callbacks as atomic function pointers and routes each open request
 * through them: findProcessor asks the finder, openLinkViewer makes, places and shows a viewer as
 * a temporary desktop window, and openParameterEditor hands a made editor to the presenter. Any
 * missing callback, origin or processor makes the call return null or false with nothing opened.
 */
#include "ui/ParameterPanels.h"

#include <atomic>

namespace
{
// Atomic so a registration from another thread is seen whole; constant-initialised to null, so a
// registration during static initialisation is never overwritten.
std::atomic<ParameterPanels::ProcessorFinder> processorFinder { nullptr };
std::atomic<ParameterPanels::LinkViewerMaker> linkViewerMaker { nullptr };
std::atomic<ParameterPanels::ParameterEditorMaker> parameterEditorMaker { nullptr };
std::atomic<ParameterPanels::PanelPresenter> panelPresenter { nullptr };
} // namespace

void ParameterPanels::setProcessorFinder (ProcessorFinder finder) noexcept       { processorFinder = finder; }
void ParameterPanels::setLinkViewerMaker (LinkViewerMaker maker) noexcept        { linkViewerMaker = maker; }
void ParameterPanels::setParameterEditorMaker (ParameterEditorMaker maker) noexcept { parameterEditorMaker = maker; }
void ParameterPanels::setPanelPresenter (PanelPresenter presenter) noexcept      { panelPresenter = presenter; }

InternalPlugin* ParameterPanels::findProcessor (juce::Component* origin)
{
    // Loaded once, so the null check and the call use the same pointer even if it is replaced
    // meanwhile.
    auto finder = processorFinder.load();
    return origin != nullptr && finder != nullptr ? finder (*origin) : nullptr;
}

juce::Component* ParameterPanels::openLinkViewer (MidiParam& param, juce::Component* origin, Placement placement)
{
    auto* processor = findProcessor (origin);
    auto maker = linkViewerMaker.load();

    if (processor == nullptr || maker == nullptr)
        return nullptr;

    auto* viewer = maker (*processor, param);
    if (viewer == nullptr)
        return nullptr;

    if (placement == Placement::belowOrigin)
    {
        const auto anchor = origin->getScreenBounds();
        // Example: origin at x 100, width 200, viewer width 120 gives x = 100 + 100 - 60 = 140,
        // two pixels under the origin.
        viewer->setTopLeftPosition (anchor.getX() + anchor.getWidth() / 2 - viewer->getWidth() / 2, anchor.getBottom() + 2);
    }
    else
    {
        const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
        viewer->setTopLeftPosition (mouse.translated (-10, -10));
    }

    viewer->setVisible (true);
    viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    return viewer;
}

bool ParameterPanels::openParameterEditor (MidiParam& param, juce::Component* origin)
{
    auto maker = parameterEditorMaker.load();
    auto presenter = panelPresenter.load();

    if (maker == nullptr || presenter == nullptr)
        return false;

    auto* editor = maker (param);
    if (editor == nullptr)
        return false;

    // The presenter owns the editor from here on.
    presenter (origin, "Parameter", editor, 1.25f);
    return true;
}

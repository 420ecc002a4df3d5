/*
 * Keeps one UI session per shared-data object and tracks which editor roots are on screen through
 * a boolean component property. The property's presence marks a root, and its value says whether
 * the root has painted since it last left the screen. markedRoots counts the raised marks, and
 * editorShowing mirrors whether any is raised. Raising a mark queues an asynchronous catch-up for
 * widgets that skipped refreshes.
 */
#include "ui/UiSession.h"

#include "modulation/AutoMod.h"
#include "parameters/MidiParam.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace
{
// Present on every editor root; true while it is marked as on screen.
const juce::Identifier editorRootMark ("editorRootOnScreen");
} // namespace

UiSession::~UiSession() = default;

UiSession& UiSession::get (MySharedData& shared)
{
    auto& attachment = shared.getUiAttachment ([]() -> std::unique_ptr<MySharedData::Attachment>
                                               { return std::make_unique<UiSession>(); });

    // Only this class fills the slot, so the cast holds.
    return static_cast<UiSession&> (attachment);
}

void UiSession::setLinkingModulator (std::nullptr_t)
{
    // A modulator that has since been deleted also reads as null here, so clearing it then sends
    // no message.
    if (linkingModulator.get() == nullptr)
        return;

    linkingModulator = juce::WeakReference<AutoMod>();
    sendChangeMessage();
}

//==============================================================================
void UiSession::addEditorRoot (juce::Component& root)
{
    // An existing mark, raised or not, is kept, so adding a root twice does not lower it.
    if (! root.getProperties().contains (editorRootMark))
        root.getProperties().set (editorRootMark, false);
}

juce::Component* UiSession::findEditorRoot (const juce::Component& component)
{
    // The nearest root up the parent chain wins, so a root nested in another root governs its own
    // widgets.
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (c->getProperties().contains (editorRootMark))
            return const_cast<juce::Component*> (c);
    return nullptr;
}

void UiSession::editorPainted (juce::Component& component)
{
    auto* root = findEditorRoot (component);
    // A painted component outside any root becomes a root itself, so a standalone editor registers
    // on its first paint.
    if (root == nullptr)
    {
        addEditorRoot (component);
        root = &component;
    }

    // Repeated paints while the mark is raised stop here, so the count and the catch-up happen
    // once per arrival on screen.
    if ((bool) root->getProperties()[editorRootMark])
        return;

    root->getProperties().set (editorRootMark, true);
    ++markedRoots;
    editorShowing = true;

    // Widgets that skipped refreshes before this paint catch up once it is
    // over (a paint must not change components).
    juce::MessageManager::callAsync (
        [safeRoot = juce::Component::SafePointer<juce::Component> (root)]
        {
            // If the root is deleted before this runs, SafePointer yields null and nothing
            // happens.
            if (auto* r = safeRoot.getComponent())
                catchUpWidgetsUnder (*r);
        });
}

void UiSession::editorLeftScreen (juce::Component& root)
{
    if (! (bool) root.getProperties()[editorRootMark])
        return;

    root.getProperties().set (editorRootMark, false);
    markedRoots = juce::jmax (0, markedRoots - 1);
    // With two roots raised, one leaving still keeps editorShowing true.
    editorShowing = markedRoots > 0;
}

bool UiSession::isEditorShowingFor (const juce::Component& widget) const
{
    if (auto* root = findEditorRoot (widget))
        return (bool) root->getProperties()[editorRootMark];
    // For a widget outside any root, the process-wide flag answers.
    return editorShowing.load();
}

void UiSession::catchUpWidgetsUnder (juce::Component& root)
{
    // Collected first: a catch-up may rebuild children.
    juce::Array<juce::Component::SafePointer<ColorShiftingComponent>> widgets;
    // The walk is depth-first over the whole subtree, with the root itself included.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        if (auto* w = dynamic_cast<ColorShiftingComponent*> (&c))
            widgets.add (w);
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (root);

    // Widgets deleted by an earlier catch-up in this loop are skipped through their SafePointer.
    for (auto& w : widgets)
        if (auto* widget = w.getComponent())
            widget->catchUpIfRefreshSkipped();
}

#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include "services/MySharedData.h"

#include <atomic>
#include <type_traits>

class AutoMod;
class MidiParam;

namespace juce
{
class Component;
}

/** The user interface's session state: what every window and widget of the
    process shares while the shared data lives (link mode and the modulator
    being linked, the last pressed parameter, whether an editor shows, the
    debug switches).

    One per MySharedData object, reached through `get`: made on first use and
    destroyed with the shared data, so a rebuilt shared data starts a fresh
    session. Broadcasts a change message whenever the modulator being linked
    changes (`setLinkingModulator`).

    Threads: unless a member says otherwise, the message thread. */
class UiSession : public MySharedData::Attachment,
                  public juce::ChangeBroadcaster
{
public:
    UiSession() = default;
    ~UiSession() override;

    /** The session of `shared`, made on the first call. Any thread. */
    static UiSession& get (MySharedData& shared);

    /** Stores a weak reference to the modulator being linked and sends a change
        message when it differs from the current one. A template so that this
        header needs only a declaration of AutoMod; call it with an AutoMod or
        a subclass. */
    template <typename Modulator>
    void setLinkingModulator (Modulator* modulator)
    {
        static_assert (std::is_base_of<AutoMod, Modulator>::value, "Pass a modulator");

        if (linkingModulator.get() == static_cast<AutoMod*> (modulator))
            return;

        linkingModulator = static_cast<AutoMod*> (modulator);
        sendChangeMessage();
    }

    /** Clears the modulator being linked (a change message when one was set). */
    void setLinkingModulator (std::nullptr_t);

    //==============================================================================
    // Which editors are on screen. Each editor root (the framework's editor,
    // or a product editor shown on its own) keeps its own mark: painting
    // raises it, a change of its window or parents and its deletion lower it.
    // A widget refreshes while the root that holds it is marked, whatever any
    // other editor of the process does; `editorShowing` says whether any root
    // is marked.

    /** Makes `root` an editor root, not yet marked. Its widgets then follow
        its own mark only. */
    void addEditorRoot (juce::Component& root);

    /** `root` (or, when it is inside an editor root, that root) has painted.
        When that raises its mark, every widget under it that skipped a
        refresh while it was not on screen catches up, once, on the message
        thread soon after. */
    void editorPainted (juce::Component& root);

    /** `root` may have left the screen (re-parented, taken off the desktop
        or about to be deleted): its mark drops until it paints again. */
    void editorLeftScreen (juce::Component& root);

    /** Whether the editor holding `widget` is marked; a widget outside any
        editor root follows `editorShowing`. */
    bool isEditorShowingFor (const juce::Component& widget) const;

    bool debugView = false;
    bool linkMode = false;
    juce::Colour linkColour { 0xff0000ff };
    /** Some editor has painted since it was last re-parented. Any thread. */
    std::atomic<bool> editorShowing { false };
    bool noGraphPainting = false;

    juce::WeakReference<AutoMod> linkingModulator;
    /** The parameter a widget was last pressed on (every parameter widget
        records it before acting on a press). Message thread. */
    juce::WeakReference<MidiParam> lastClickedParam;

private:
    /** The editor root holding `component` (itself included), or null. */
    static juce::Component* findEditorRoot (const juce::Component& component);
    static void catchUpWidgetsUnder (juce::Component& root);

    int markedRoots = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UiSession)
};

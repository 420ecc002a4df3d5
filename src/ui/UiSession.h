#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include "services/MySharedData.h"

#include <atomic>
#include <type_traits>

class AutoMod;
class MidiParam;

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

    bool debugView = false;
    bool linkMode = false;
    juce::Colour linkColour { 0xff0000ff };
    /** An editor has painted since it was last re-parented. Any thread. */
    std::atomic<bool> editorShowing { false };
    bool noGraphPainting = false;

    juce::WeakReference<AutoMod> linkingModulator;
    /** The parameter a widget was last pressed on (every parameter widget
        records it before acting on a press). Message thread. */
    juce::WeakReference<MidiParam> lastClickedParam;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UiSession)
};

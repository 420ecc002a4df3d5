#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;
class MidiParam;

/** The panels a parameter widget opens that live in libraries above the
    toolkit: the modulation link viewer (modulation editor), the parameter
    editor, and the dimmed overlay that secondary panels open in (editor
    shell). Those libraries register makers here; the widgets only call
    through. With nothing registered the calls open nothing.

    Registration: any thread, before the first widget asks; plain function
    pointers, so it may run during static initialisation. Opening: message
    thread. */
struct ParameterPanels
{
    /** The processor of the editor layout that encloses `origin`, or null. */
    using ProcessorFinder = InternalPlugin* (*) (juce::Component& origin);
    /** A new link viewer for the parameter of the processor (it owns and
        deletes itself once shown), or null. */
    using LinkViewerMaker = juce::Component* (*) (InternalPlugin& processor, MidiParam& param);
    /** A new parameter editor for the parameter (the caller owns it), or null. */
    using ParameterEditorMaker = juce::Component* (*) (MidiParam& param);
    /** Shows `panel` (owned from here on) in a floating window titled `title`
        at `scale`, over the dimmed screen of the editor that holds `origin`. */
    using PanelPresenter = void (*) (juce::Component* origin, const juce::String& title, juce::Component* panel, float scale);

    static void setProcessorFinder (ProcessorFinder finder) noexcept;
    static void setLinkViewerMaker (LinkViewerMaker maker) noexcept;
    static void setParameterEditorMaker (ParameterEditorMaker maker) noexcept;
    static void setPanelPresenter (PanelPresenter presenter) noexcept;

    /** Where a link viewer goes. */
    enum class Placement
    {
        belowOrigin, ///< top edge 2 px below the origin's screen bounds, centred on them
        nearMouse    ///< top-left corner 10 px left of and above the mouse
    };

    /** The processor of the editor that encloses `origin`; null without a
        registered finder, without an origin or outside an editor. */
    static InternalPlugin* findProcessor (juce::Component* origin);

    /** Opens a link viewer for `param` of the processor enclosing `origin`,
        placed as asked, visible, as a temporary desktop window. Returns it,
        or null when no processor encloses the origin or no viewer is made. */
    static juce::Component* openLinkViewer (MidiParam& param, juce::Component* origin, Placement placement);

    /** Opens the parameter editor of `param` in a floating window titled
        "Parameter" at scale 1.25 over a dimmed screen. False when nothing
        could be opened. */
    static bool openParameterEditor (MidiParam& param, juce::Component* origin);
};

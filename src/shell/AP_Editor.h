#pragma once

#include "shell/AP_Layout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

class InternalPlugin;
class MySharedData;

/** The editor every processor of the framework gives its host: the header
    layout (`AP_Layout`) around the product's component, plus what belongs to
    the host-facing window: the theme colour and width remembered in the
    processor's settings tree, resize limits with a fixed aspect ratio,
    whole-window scaling, the compact mini view, key routing, the momentary
    engage of "Enabled" while "Live" is on, and the start of the usage
    session.

    Settings keys, in the tree named after the processor: "UISeedColor"
    (read by a master instance), "width" (read by every instance), "contrast",
    "sat" and "height"; all five are written when the editor is deleted, and
    reach the disk when the processor or the shared data saves its settings.
    The size written is the one the user chose (see `chosenWidth`), no larger
    than fits the window of a host that embeds the editor and never one that
    would open without the header (see `getSmallestWholeSize`), with the
    height of that width without the favourites row or the modulation strip.
    A width read back opens whole and on screen: none, zero or less, or not
    a number opens at the design size; one too narrow for the scaled layout
    (the header and the whole product) at the narrowest that shows it; and
    none wider than the main display's work area holds, with room for the
    window around the editor.

    The rows opening (or closing) never make the editor's window pass the
    bottom of the screen's work area: where they would, the editor narrows
    as far as the scaled layout goes, keeping the width the user chose for
    when they close again.

    Painting marks this editor as on screen, for the widgets inside it that
    refresh only then (see UiSession); leaving a window (or being deleted)
    clears its mark. Other editors of the process keep theirs.

    Message thread only. */
class AP_Editor : public juce::AudioProcessorEditor,
                  private juce::AsyncUpdater
{
public:
    /** `content` may be null; it is owned from here on (through the layout).
        `processor` must outlive the editor (the host guarantees it). */
    AP_Editor (juce::Component* content, InternalPlugin* processor);
    ~AP_Editor() override;

    /** The header layout around the content. */
    AP_Layout& getLayout() noexcept { return layout; }

    /** The product's content component (owned by the layout), or null. */
    juce::Component* getContent() const noexcept { return layout.getContent(); }

    /** The hidden "D2D" toggle, shown while debugging. */
    juce::TextButton& getD2DButton() noexcept { return d2dButton; }

    /** Whether a press began the momentary engage of "Enabled" that the
        release will end. */
    bool isEngaged() const noexcept { return engaged; }

    /** The smallest size at which the editor shows whole: the narrowest
        width of the scaled layout (header and product) and its height
        without the rows. Smaller, it shows the mini view, or its design
        size for content without one. */
    juce::Rectangle<int> getSmallestWholeSize() const;

    /** Keeps the editor whole at any size its limits allow: they start at
        `getSmallestWholeSize`, so that neither its own corner nor a window
        fitting it in makes the mini view. For a window of the product's own
        (the standalone's), whose settings and audio set-up are reached only
        through the header's menu. */
    void keepWhole();

    /** Room the window around an editor takes on screen beside the editor
        at most, as far as the editor can know before it shows: the
        standalone's border and title bar, a host's menu bar and a window
        manager's frame. An editor opens no larger than the main display's
        work area less this. */
    static constexpr int windowFrameWidth = 16, windowFrameHeight = 80;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;

    /** Height the scaled editor adds below its scaled layout. */
    static constexpr int footHeight = 4;

    /** Keeps the editor's shape (its layout scaled to its width, plus the
        foot) and the size limits, whoever asks for a size:
        - a drag of the editor's own corner follows the edge the pointer
          pushed further (JUCE's rule), and a drag inward never makes the
          editor larger;
        - the area of a host that embeds the editor in a window of its own
          (JUCE's LV2 wrapper hands it over as the size of the editor's
          parent) is filled when the host's window has changed; the same
          window again (a host whose window never shrinks, answering a
          smaller size the editor asked for with its old one) and any area
          during a drag of the corner only make the editor shrink to fit;
        - any other size (a standalone window, a host's component) gets the
          largest allowed size that fits inside it.
        Whatever a host answers, the editor ends inside the area it gave. */
    class FittingConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        /** `editor` must outlive the constrainer. */
        explicit FittingConstrainer (juce::Component& editorToFit) : editor (editorToFit) {}

        /** The layout's unscaled width and the bottom of its drawing, which
            give the editor's shape, and that bottom with neither of the
            optional rows shown; sets the fixed aspect ratio too. */
        void setLayoutExtent (int layoutWidth, int layoutBottom, int layoutBottomWithoutRows);

        /** The editor's height at `width`: its layout scaled to that width,
            plus the foot. */
        int heightForWidth (int width) const { return heightAt (width, extentBottom); }
        /** The same with neither of the optional rows shown. */
        int heightWithoutRowsForWidth (int width) const { return heightAt (width, bareBottom); }

        /** The largest allowed width whose height fits in `area` as well
            (the minimum width where none fits). */
        int widestFitting (juce::Rectangle<int> area) const { return widestFittingAt (area, extentBottom); }

        /** `width`, or the width that fits the host's window as last seen,
            without the optional rows, where that is less: the size to open
            at next time. */
        int widthToRemember (int width) const;

        /** True when the last size this gave, of `width`, was narrower only
            because of the rows shown: without them the same request would
            have given a wider editor (a window too short for the rows, or
            one that has not yet followed them). Answers once. */
        bool takeNarrowedByRows (int width) noexcept;

        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;

    private:
        /** A width for a request, with the rows shown and without them. */
        struct Widths
        {
            int shown, withoutRows;
        };

        int heightAt (int width, int bottom) const;
        int widestFittingAt (juce::Rectangle<int> area, int bottom) const;
        bool isOwnCornerDragged() const;
        /** The largest width up to `widest` whose height, for a layout
            ending at `bottom`, is at most `height`; 0 when not even a width
            of 1 is. */
        int widestWithin (int height, int widest, int bottom) const;
        /** The smallest width whose height reaches `height`. */
        int narrowestReaching (int height) const;
        /** The host's window, when `request` is the area a host embedding
            the editor gives it. */
        std::optional<juce::Rectangle<int>> findHostWindow (juce::Rectangle<int> request) const;
        Widths widthsInHostArea (juce::Rectangle<int> request, juce::Rectangle<int> previous,
                                 juce::Rectangle<int> hostWindow, bool dragging);
        int widthForCornerDrag (juce::Rectangle<int> request, juce::Rectangle<int> previous) const;

        juce::Component& editor;
        int extentWidth = 0, extentBottom = 0, bareBottom = 0;
        std::optional<juce::Rectangle<int>> lastHostArea, lastHostWindow;
        std::optional<int> narrowedByRows;
    };

private:
    /** Takes a new width of the editor as the user's choice, unless the rows
        shown made it narrower than the same request would have made it. */
    void noteWidth();
    /** A VST3 or LV2 host that gave the editor's window more room than the
        editor fills (a window reopened at its last size, rows included, or
        one that kept its size when the rows closed) is asked for the
        editor's own size once the host's resize is over: JUCE's VST3 wrapper
        passes on no size the editor takes while the host resizes it, and an
        LV2 host's resizable window grows to the size asked for but never
        shrinks to it (see `EmbeddingWindow::shrinkHostWindowToFit`). Asked
        once per size the host gives, so a host that keeps its size is not
        asked again and again. */
    void askHostForOwnSize();
    bool leavesHostAreaUnfilled() const;
    void handleAsyncUpdate() override;
    void parentSizeChanged() override;
    /** How soon an LV2 host's window is looked at again while a mouse
        button is held or the host has not yet lowered its minimum size, and
        how many times the host is waited for. */
    static constexpr int hostRetryMs = 50, maxShrinkTries = 40;
    /** The narrowest width at which the scaled layout shows, header and all. */
    int narrowestScaledWidth() const;
    /** `width` within the limits, and never narrower than the scaled layout. */
    int usableWidth (int width) const;
    /** The width to open at for the width `remembered` in the settings
        (any value, or none). */
    int openingWidth (const juce::var& remembered) const;
    /** `width`, or the widest whole editor up to it whose height fits the
        screen below the editor's top, where `width` doesn't. */
    int widestOnScreen (int width);

    InternalPlugin* processor;
    FittingConstrainer constrainer { *this };
    /** The width the user chose: by a drag of the corner, of a window's
        border or of a host's window, by maximising, or as remembered. A
        width the editor took only because its rows did not fit where it
        was is not one. */
    int chosenWidth = 0;
    /** The width the editor narrowed itself to for its rows, the screen
        below it being too short for them (0 for none): not one chosen. */
    int narrowedForRowsOnScreen = 0;
    int lastWidth = 0, lastLayoutBottom = 0;
    /** The host's size the editor last asked to leave. */
    juce::Rectangle<int> hostSizeLeft;
    AP_Layout layout;
    juce::TextButton d2dButton { "D2D" };
    std::shared_ptr<MySharedData> sharedData;
    bool engaged = false;
    bool inResized = false;
    /** Set in a new window or parent, until the next paint asks the host
        for the editor's own size. */
    bool askHostOnPaint = true;
    /** Looks at an LV2 host's window that held its minimum size so far. */
    int shrinkTries = 0;
    /** Set by `keepWhole`. */
    bool wholeOnly = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};

#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

/** One breakpoint of a `Curve`; owned by the curve. Coordinates are 0..1. */
struct CurvePoint
{
    bool active = false;     ///< stored and restored with the point
    float x = 0.5f;          ///< position 0..1
    float y = 0.5f;          ///< value 0..1
    float curve_x = 0.5f;    ///< stored and restored; not used by evaluation
    float curve_y = 0.5f;    ///< bend of the segment starting here (0.5 = straight)
    int curveType = 1;       ///< segment starting here: 0 linear, 1 bend (any other value evaluates to 1)
};

/**
    A breakpoint curve over 0..1: points sorted by x, joined by linear or bent
    (quadratic Bezier) segments, with a 500-point display path in unit
    coordinates (y drawn downwards).

    `pointLock` (re-entrant) guards `points`: the editor edits them under it on
    the message thread; the audio thread evaluates under a try-lock through
    `evaluateLocked` and never waits. A curve with no points evaluates to 0.

    Threads: `rebuildPath`, `loadState`, `saveState` and `path` belong to the
    message thread (loading also to the load-save thread).
*/
class Curve : public juce::ChangeBroadcaster
{
public:
    /** Most points a loaded curve may have (stored state is untrusted). */
    static constexpr int maxPoints = 4096;
    /** Samples of the display path. */
    static constexpr int pathResolution = 500;

    /** Two points, (0, 0) and (1, 1); builds the path. */
    Curve();
    ~Curve() override;

    /** The value at x (under `pointLock`); with `remember`, x is kept in `lastX`. */
    float evaluate (float x, bool remember);

    /** The value at x. The caller holds `pointLock` (or is the only user).
        No allocation; safe on the audio thread once the lock is held. */
    float evaluateLocked (float x) const noexcept;

    /** Sorts the points by x and rebuilds `path` over from..to, then sends a
        change message. With no points the path is only cleared. Message thread. */
    void rebuildPath (float from, float to);

    /** Restores "windowLength", "numPts" (at most `maxPoints`) and each point
        from its child "pt<i>" (created when missing); keys that are missing
        or not finite keep the point's current value. Rebuilds the path. */
    void loadState (juce::ValueTree tree);

    /** Replaces the tree's children with "pt<i>" children and writes
        "numPts" and "windowLength". */
    void saveState (juce::ValueTree tree);

    juce::CriticalSection pointLock;
    juce::OwnedArray<CurvePoint> points;
    juce::Path path;
    float lastX = 0.0f;
    float windowLength = 1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Curve)
};

/*
 * Holds a breakpoint curve over 0..1 and answers y for any x by finding the segment around x and
 * interpolating it linearly or along a quadratic bend. evaluateLocked relies on the points being
 * sorted by x. rebuildPath does that sorting, and the constructor and loadState call it after
 * changing points; it then samples the curve into a display path and sends a change message.
 * loadState and saveState move the point list to and from "pt<i>" children of a ValueTree, all
 * under pointLock.
 */
#include "modulation/Curve.h"
#include "shared/StoredValues.h"

#include <cmath>
#include <limits>

namespace
{
// Reads a stored number and clamps it to 0..1, so stored coordinates outside the unit square come
// back inside it.
float readUnit (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    return juce::jlimit (0.0f, 1.0f, (float) readStoredNumber (tree, key, fallback));
}

struct PointOrder
{
    // Orders points by x for OwnedArray::sort; points with equal x compare as 0.
    static int compareElements (const CurvePoint* a, const CurvePoint* b) noexcept
    {
        return a->x < b->x ? -1 : (b->x < a->x ? 1 : 0);
    }
};
} // namespace

Curve::Curve()
{
    auto* first = points.add (new CurvePoint());
    first->x = 0.0f;
    first->y = 0.0f;

    auto* last = points.add (new CurvePoint());
    last->x = 1.0f;
    last->y = 1.0f;

    rebuildPath (0.0f, 1.0f);
}

Curve::~Curve() = default;

float Curve::evaluate (float x, bool remember)
{
    const juce::ScopedLock sl (pointLock);
    if (remember)
        lastX = x;
    return evaluateLocked (x);
}

float Curve::evaluateLocked (float x) const noexcept
{
    const int count = points.size();
    if (count == 0)
        return 0.0f;

    // A NaN or infinite x is treated as 0, so the comparisons and the search below always see a
    // real number.
    if (! std::isfinite (x))
        x = 0.0f;

    const auto* first = points.getUnchecked (0);
    const auto* last = points.getUnchecked (count - 1);
    if (x <= first->x)
        return first->y;
    if (x >= last->x)
        return last->y;

    // L is the last point at or left of x (the points are sorted by x).
    int lo = 0, hi = count - 1;
    // Keeps points[lo].x <= x < points[hi].x, with x strictly inside first..last here. E.g. xs 0,
    // 0.3, 0.7, 1 and x 0.5: mid 1 gives lo 1, mid 2 gives hi 2, so the segment is 0.3..0.7.
    while (hi - lo > 1)
    {
        const int mid = (lo + hi) / 2;
        if (points.getUnchecked (mid)->x <= x)
            lo = mid;
        else
            hi = mid;
    }

    const auto& left = *points.getUnchecked (lo);
    const auto& right = *points.getUnchecked (lo + 1);
    const float width = right.x - left.x;

    // Points moved by the editor but not yet sorted may overlap.
    if (! (width > 0.0f))
        return left.y;

    // t is the fraction across the segment; x 0.5 on 0.3..0.7 gives t = 0.5.
    const float t = (x - left.x) / width;

    switch (left.curveType)
    {
        case 0:
            return left.y + t * (right.y - left.y);
        case 1:
        {
            const float u = juce::jlimit (0.0f, 1.0f, t);
            // Quadratic Bezier in y with control height curve_y, scaled by the segment's rise.
            // curve_y 0.5 gives 2·0.5·u(1−u)+u² = u, a straight line; curve_y 1 gives 2u − u²,
            // which rises fast early.
            return left.y + (2.0f * left.curve_y * u * (1.0f - u) + u * u) * (right.y - left.y);
        }
        default:
            return 1.0f;
    }
}

void Curve::rebuildPath (float from, float to)
{
    path.clear();

    const juce::ScopedLock sl (pointLock);
    if (points.isEmpty())
        return;

    PointOrder order;
    // This sort keeps evaluateLocked's binary search valid after the editor moves points.
    points.sort (order, true);

    for (int k = 0; k < pathResolution; ++k)
    {
        // Samples x = from + k/500·(to − from) for k 0..499; for 0..1 that is 0, 0.002, …, 0.998.
        const float x = from + (float) k / (float) pathResolution * (to - from);
        const float y = evaluateLocked (x);
        // y is stored as 1 − y so that value 1 sits at the top of a downward y axis.
        if (k == 0)
            path.startNewSubPath (x, 1.0f - y);
        else
            path.lineTo (x, 1.0f - y);
    }

    sendChangeMessage();
}

void Curve::loadState (juce::ValueTree tree)
{
    const juce::ScopedLock sl (pointLock);

    windowLength = (float) readStoredNumber (tree, "windowLength", 1.0);

    // The count defaults to the current size capped at maxPoints and is clamped to 0..maxPoints.
    const int count = readStoredIntClamped (tree, "numPts", juce::jmin (points.size(), maxPoints), 0, maxPoints);

    while (points.size() < count)
        points.add (new CurvePoint());

    // When one point is left and fewer are wanted, all go.
    while (points.size() > count)
    {
        if (points.size() == 1)
            points.clear();
        else
            points.removeLast();
    }

    for (int i = 0; i < points.size(); ++i)
    {
        const juce::Identifier name ("pt" + juce::String (i));
        auto child = tree.getChildWithName (name);
        // A missing child is created and appended. The point then keeps its current values as
        // fallbacks, and the shared tree gains a slot for it.
        if (! child.isValid())
        {
            child = juce::ValueTree (name);
            tree.appendChild (child, nullptr);
        }

        auto& p = *points.getUnchecked (i);
        p.x = readUnit (child, "x", p.x);
        p.y = readUnit (child, "y", p.y);
        p.active = readStoredNumber (child, "active", p.active ? 1.0 : 0.0) != 0.0;
        p.curve_x = readUnit (child, "curve_x", p.curve_x);
        p.curve_y = readUnit (child, "curve_y", p.curve_y);
        p.curveType = readStoredInt (child, "curveType", p.curveType);
    }

    // Runs while pointLock is still held (it is re-entrant), so the loaded points are sorted
    // before any other thread can evaluate them.
    rebuildPath (0.0f, 1.0f);
}

void Curve::saveState (juce::ValueTree tree)
{
    const juce::ScopedLock sl (pointLock);

    // Existing children are dropped first, so no "pt<i>" left over from a longer curve survives.
    tree.removeAllChildren (nullptr);
    tree.setProperty ("numPts", points.size(), nullptr);
    tree.setProperty ("windowLength", windowLength, nullptr);

    for (int i = 0; i < points.size(); ++i)
    {
        const auto& p = *points.getUnchecked (i);
        juce::ValueTree child ("pt" + juce::String (i));
        child.setProperty ("x", p.x, nullptr);
        child.setProperty ("y", p.y, nullptr);
        child.setProperty ("active", p.active, nullptr);
        child.setProperty ("curve_x", p.curve_x, nullptr);
        child.setProperty ("curve_y", p.curve_y, nullptr);
        child.setProperty ("curveType", p.curveType, nullptr);
        tree.appendChild (child, nullptr);
    }
}

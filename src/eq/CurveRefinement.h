#pragma once

/** One steep segment of a band's response curve, found by sampling between two
    neighbouring grid points. Written by the response-curve computation on the
    message thread; plain data, copied by value. */
struct CurveRefinement
{
    int index = 0;             ///< Grid index j of the segment's upper end (segment j - 1 to j).
    float minMagnitude = 0.0f; ///< Smallest linear magnitude found in the segment.
    float maxMagnitude = 0.0f; ///< Largest linear magnitude found in the segment.
    float minFrequency = 0.0f; ///< Where minMagnitude was found, Hz.
    float maxFrequency = 0.0f; ///< Where maxMagnitude was found, Hz.
};

#pragma once

#include <array>
#include <vector>

/** One band-limited step residual for one band-limit level: `values` holds
    `length` floats starting at 1 and falling to 0 (the last tenth faded). */
struct MinBlepTable
{
    std::vector<float> values;
    int length = 0;
};

/** Number of band-limit levels, matching the wavetable levels 0..10. */
constexpr int numMinBlepLevels = 11;

/** Builds the eleven per-level residuals when the process has none yet
    (cutoffs 0.9, 0.45, 0.225, 0.112, 0.056, 0.028, 0.014, 0.007, 0.0035,
    0.00175 and 0.000875 of Nyquist, generators oversampled by 4), fading the
    last tenth of each to 0. Thread-safe; the first call allocates about
    172000 floats and takes a few milliseconds, later calls do nothing.
    Not for the audio thread. */
void buildMinBlepTables();

/** The per-level residuals, built on first use (see `buildMinBlepTables`).
    Kept until process exit; read-only and lock-free after the first call. */
const std::array<MinBlepTable, numMinBlepLevels>& getMinBlepTables();

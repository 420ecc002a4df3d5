/*
 * Builds one faded step residual per band-limit level, once per process, through a function-local
 * static. Each comes from a generator with oversampling 4, resampled to that level's cutoff.
 * buildMinBlepTables only forces that first build.
 */
#include "modulation/MinBlepTables.h"

#include "modulation/MinBlepGenerator.h"

namespace
{
constexpr float levelCutoffs[numMinBlepLevels] = { 0.9f,   0.45f,  0.225f,  0.112f,   0.056f,   0.028f,
                                                   0.014f, 0.007f, 0.0035f, 0.00175f, 0.000875f };

std::array<MinBlepTable, numMinBlepLevels> makeTables()
{
    std::array<MinBlepTable, numMinBlepLevels> tables;

    for (int level = 0; level < numMinBlepLevels; ++level)
    {
        MinBlepGenerator generator;
        // Set before setCutoff, because the resampled length is masterLength / (cutoff x 0.5 x
        // oversampling): at level 0 that is 161 / (0.9 x 0.5 x 4) = 89.4, so 89 values.
        generator.oversampling = 4.0f;
        generator.setCutoff (levelCutoffs[level]);

        const int d = generator.result.getNumSamples();
        const auto* source = generator.result.getReadPointer (0);
        auto& table = tables[(size_t) level];
        table.values.assign (source, source + d);
        table.length = d;

        // Fade the last tenth so the residual ends at (almost) zero instead of
        // being cut off wherever the resampled tail happens to stand.
        const int b = (int) (0.9f * (float) d);
        // For d = 89, b = 80, so values 80..88 are scaled by 1, 8/9 ... 1/9.
        for (int j = b; j < d; ++j)
            table.values[(size_t) j] *= 1.0f - (float) (j - b) / (float) (d - b);
    }
    return tables;
}
} // namespace

const std::array<MinBlepTable, numMinBlepLevels>& getMinBlepTables()
{
    static const std::array<MinBlepTable, numMinBlepLevels> tables = makeTables();
    return tables;
}

void buildMinBlepTables()
{
    (void) getMinBlepTables();
}

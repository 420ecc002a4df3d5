#include "shared/StoredValues.h"

#include <cmath>

double readStoredNumber (const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
{
    const auto& v = tree.getProperty (key);

    if (v.isString())
    {
        const auto text = v.toString().trim();
        if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
            return fallback;

        const auto result = text.getDoubleValue();
        return std::isfinite (result) ? result : fallback;
    }

    if (! (v.isDouble() || v.isInt() || v.isInt64() || v.isBool()))
        return fallback;

    const auto result = (double) v;
    return std::isfinite (result) ? result : fallback;
}

float readStoredFloat (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    const auto result = (float) readStoredNumber (tree, key, (double) fallback);
    return std::isfinite (result) ? result : fallback;
}

#include "shared/StoredValues.h"

#include <cmath>

bool isStoredNumber (const juce::var& v)
{
    if (v.isString())
    {
        const auto text = v.toString().trim();
        return text.isNotEmpty() && text.containsOnly ("0123456789+-.eE") && std::isfinite (text.getDoubleValue());
    }

    return (v.isDouble() || v.isInt() || v.isInt64() || v.isBool()) && std::isfinite ((double) v);
}

double readStoredNumber (const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
{
    const auto& v = tree.getProperty (key);
    if (! isStoredNumber (v))
        return fallback;

    return v.isString() ? v.toString().trim().getDoubleValue() : (double) v;
}

float readStoredFloat (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    const auto result = (float) readStoredNumber (tree, key, (double) fallback);
    return std::isfinite (result) ? result : fallback;
}

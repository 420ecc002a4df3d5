#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Numbers read from stored state: presets, host chunks and settings files come
    from outside and are not trusted. A property counts only when it is a number
    (or a bool), or a string made of nothing but a number, and the value is
    finite; otherwise the caller's fallback is returned. Any thread. */
double readStoredNumber (const juce::ValueTree& tree, const juce::Identifier& key, double fallback);

/** True when `v` is a stored number by the rule above. */
bool isStoredNumber (const juce::var& v);

/** The same, for a value kept as float: a stored number too large for a float
    counts as missing as well. */
float readStoredFloat (const juce::ValueTree& tree, const juce::Identifier& key, float fallback);

#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <limits>

/** Numbers read from stored state: presets, host chunks, settings files and
    the service's replies come from outside and are not trusted. A property
    counts only when it is a number (or a bool), or a string that is wholly a
    decimal number ("12", "-3.5", "0.00", "1e3"), and the value is finite;
    otherwise the caller's fallback is returned. Any thread. */
double readStoredNumber (const juce::ValueTree& tree, const juce::Identifier& key, double fallback);

/** True when `v` is a stored number by the rule above. */
bool isStoredNumber (const juce::var& v);

/** The same, for a value kept as float: a stored number too large for a float
    counts as missing as well. */
float readStoredFloat (const juce::ValueTree& tree, const juce::Identifier& key, float fallback);

/** False only for a double that no float equals. A value kept as a float is
    written as exactly that float, so such a double where one was written is
    damage (24 with its exponent's top bit lost is 1.3e-307, which reads as
    0). Text, ints and bools are true: a text's writer may have rounded it. */
bool isFloatExact (const juce::var& v);

/** A stored whole number. The value is returned only when the property exists,
    holds an int, an int64, a double or a string that is wholly a decimal
    number, is finite, has no fraction and lies within [minValue, maxValue];
    anything else (missing, a bool, an array, text such as "12abc", 2.5, NaN,
    a value out of range) gives `fallback`. Any thread; does not allocate for
    non-string values. */
int readStoredInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback,
                   int minValue = std::numeric_limits<int>::min(),
                   int maxValue = std::numeric_limits<int>::max());

/** As readStoredInt, but a whole number outside [minValue, maxValue] is
    brought to the nearer end instead of giving the fallback: for counts and
    indices that are kept within a list's limits. Missing, non-numeric or
    fractional values still give `fallback`. */
int readStoredIntClamped (const juce::ValueTree& tree, const juce::Identifier& key, int fallback,
                          int minValue, int maxValue);

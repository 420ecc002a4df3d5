/*
 * Checks the stored-value readers against trees that hold a single "value" property. readStoredInt
 * returns a stored whole number only when it fits int and the given bounds, and returns the
 * fallback otherwise. readStoredIntClamped moves an out-of-range whole number to the nearer bound.
 * isStoredNumber accepts text that is exactly one decimal number, and isFloatExact accepts a
 * double only when a float could hold that exact value. Each table row builds a fresh tree through
 * treeHolding and compares the reader's result with the row's expected value.
 */
#include "shared/StoredValues.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
const juce::Identifier key ("value");

// A void var leaves the property absent, so the "missing" case reads a tree that has no such
// property at all, not one that holds a void.
juce::ValueTree treeHolding (const juce::var& v)
{
    juce::ValueTree tree ("Node");
    if (! v.isVoid())
        tree.setProperty (key, v, nullptr);
    return tree;
}
} // namespace

TEST (StoredValues, StoredIntTakesOnlyWholeNumbersInRange)
{
    // The fallback differs from every stored number in the table, so a rejected value can't pass
    // by matching a real read.
    constexpr int fallback = -99;
    constexpr int intMax = std::numeric_limits<int>::max();
    constexpr int intMin = std::numeric_limits<int>::min();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* label;
        juce::var stored;
        int minValue, maxValue;
        int expected;
    };

    // Each row gives the stored var, the inclusive bounds passed in, and the expected result. That
    // result is the stored number when it is whole, fits int and lies within the bounds; otherwise
    // it is the fallback. For example, (int64) intMax + 1 = 2147483648 is whole but past int, so
    // it falls back. Text is trimmed and may spell a whole double ("7.0" gives 7). Trailing junk,
    // signs inside the digits, empty text, bools and arrays all fall back.
    const Case cases[] = {
        { "missing", juce::var(), intMin, intMax, fallback },
        { "int", -7, intMin, intMax, -7 },
        { "int64 at the int limit", (juce::int64) intMin, intMin, intMax, intMin },
        { "int64 over the int range", (juce::int64) intMax + 1, intMin, intMax, fallback },
        { "whole double", 12.0, intMin, intMax, 12 },
        { "double with a fraction", 2.7, intMin, intMax, fallback },
        { "double just past the int range", 2147483648.0, intMin, intMax, fallback },
        { "NaN", nan, intMin, intMax, fallback },
        { "infinity", -inf, intMin, intMax, fallback },
        { "numeric string with spaces", " 42 ", intMin, intMax, 42 },
        { "whole number written as a double", "7.0", intMin, intMax, 7 },
        { "string with a fraction", "0.5", intMin, intMax, fallback },
        { "string past the int range", "2147483648", intMin, intMax, fallback },
        { "number followed by junk", "12abc", intMin, intMax, fallback },
        { "signs inside the digits", "1-2", intMin, intMax, fallback },
        { "empty string", "", intMin, intMax, fallback },
        { "bool", true, intMin, intMax, fallback },
        { "array", juce::Array<juce::var> { 3 }, intMin, intMax, fallback },
        { "inside the given range", 2, 0, 2, 2 },
        { "outside the given range", 3, 0, 2, fallback },
        { "string outside the given range", "-1", 0, 2, fallback },
    };

    for (const auto& c : cases)
    {
        // Tags any failure inside the loop with the case's label.
        SCOPED_TRACE (c.label);
        EXPECT_EQ (readStoredInt (treeHolding (c.stored), key, fallback, c.minValue, c.maxValue), c.expected);
    }

    // With only three arguments the default bounds apply, and a default-constructed ValueTree is
    // invalid, so the read must give the fallback.
    EXPECT_EQ (readStoredInt (juce::ValueTree(), key, fallback), fallback) << "an invalid tree holds nothing";
}

TEST (StoredValues, ClampedIntBringsWholeNumbersToTheNearerEnd)
{
    // The bounds are 1 to 16 and the fallback is -1. 1e12 and "300" clamp to 16 and -(2^40) clamps
    // to 1. A fraction, non-numeric text or a bool still gives the fallback instead of being
    // clamped.
    const struct { juce::var stored; int expected; } cases[] = {
        { 1.0e12, 16 },
        { (juce::int64) -1 << 40, 1 },
        { "300", 16 },
        { 5, 5 },
        { 2.5, -1 },
        { "lots", -1 },
        { false, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readStoredIntClamped (treeHolding (c.stored), key, -1, 1, 16), c.expected) << c.stored.toString();
}

TEST (StoredValues, NumberTextMustBeOneNumber)
{
    // A sign, an exponent, and a leading or trailing decimal point are all accepted. A lone sign
    // or point, missing mantissa or exponent digits, two points, "inf" and hex text are rejected.
    for (const auto* text : { "3", "-0.25", "+1e3", ".5", "5." })
        EXPECT_TRUE (isStoredNumber (juce::var (text))) << text;

    for (const auto* text : { "1-2", ".", "-", "e5", "1e", "1.2.3", "inf", "0x10" })
        EXPECT_FALSE (isStoredNumber (juce::var (text))) << text;
}

TEST (StoredValues, ADoubleWhereAFloatWasWrittenIsAFloat)
{
    // (double) 0.1f and the float subnormal 1.0e-40f, widened to double, count as float-exact, as
    // do 24.0 and -0.0. Ints, numeric text and bools pass as well.
    for (const auto& v : { juce::var ((double) 0.1f), juce::var (24.0), juce::var ((double) 1.0e-40f), juce::var (-0.0),
                           juce::var (7), juce::var ("0.1"), juce::var (true) })
        EXPECT_TRUE (isFloatExact (v)) << v.toString();

    // 0.1 as a double, 24 with its exponent's top bit lost, one past a
    // float's last digit, past a float's largest.
    for (const double d : { 0.1, 1.335044315104321e-307, 1234.5002441406252, 1.0e39 })
        EXPECT_FALSE (isFloatExact (juce::var (d))) << d;
}

#include "shared/StoredValues.h"

#include <cmath>
#include <optional>

namespace
{
/** True when `text` (already trimmed) is one decimal number: an optional sign,
    digits with at most one decimal point (at least one digit in all), and an
    optional exponent with digits. "1-2", "." or "e5" are not numbers. */
bool isNumberText (const juce::String& text)
{
    auto p = text.getCharPointer();

    if (*p == '+' || *p == '-')
        ++p;

    int digits = 0;
    bool point = false;

    for (;; ++p)
    {
        const auto c = *p;

        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && ! point)
            point = true;
        else
            break;
    }

    if (digits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        int exponentDigits = 0;

        for (; *p >= '0' && *p <= '9'; ++p)
            ++exponentDigits;

        if (exponentDigits == 0)
            return false;
    }

    return p.isEmpty();
}
} // namespace

bool isStoredNumber (const juce::var& v)
{
    if (v.isString())
    {
        const auto text = v.toString().trim();
        return isNumberText (text) && std::isfinite (text.getDoubleValue());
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

bool isFloatExact (const juce::var& v)
{
    if (! v.isDouble())
        return true;

    const auto d = (double) v;
    return (double) (float) d == d;
}

namespace
{
/** The whole number `v` holds by the stored-int rule, or nothing: an int, an
    int64, a double or a number text, finite and without a fraction. A bool is
    a flag, not a count or an id, and never counts. Every int64 a caller can
    accept is exact as a double. */
std::optional<double> storedWholeNumber (const juce::var* v)
{
    if (v == nullptr)
        return std::nullopt;

    double d;

    if (v->isInt() || v->isInt64())
        d = (double) (juce::int64) *v;
    else if (v->isDouble())
        d = (double) *v;
    else if (v->isString() && isStoredNumber (*v))
        d = v->toString().trim().getDoubleValue();
    else
        return std::nullopt;

    if (! std::isfinite (d) || d != std::floor (d))
        return std::nullopt;

    return d;
}
} // namespace

int readStoredInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback, int minValue, int maxValue)
{
    const auto whole = storedWholeNumber (tree.getPropertyPointer (key));

    if (! whole || *whole < (double) minValue || *whole > (double) maxValue)
        return fallback;

    return (int) *whole;
}

int readStoredIntClamped (const juce::ValueTree& tree, const juce::Identifier& key, int fallback, int minValue, int maxValue)
{
    jassert (minValue <= maxValue);
    const auto whole = storedWholeNumber (tree.getPropertyPointer (key));

    if (! whole)
        return fallback;

    return (int) juce::jlimit ((double) minValue, (double) maxValue, *whole);
}

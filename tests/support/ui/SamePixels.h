#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstring>

namespace orvane::test
{
/** Adds a failure naming `name` and the first pixel (row by row) where
    `actual` differs from `expected` in any bit; both of one size and format. */
inline void expectSamePixels (const juce::Image& expected, const juce::Image& actual, const char* name)
{
    const juce::Image::BitmapData a (expected, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (actual, juce::Image::BitmapData::readOnly);
    ASSERT_TRUE (a.width == b.width && a.height == b.height && a.pixelFormat == b.pixelFormat) << name;

    for (int y = 0; y < a.height; ++y)
        if (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) (a.width * a.pixelStride)) != 0)
            for (int x = 0; x < a.width; ++x)
                if (std::memcmp (a.getPixelPointer (x, y), b.getPixelPointer (x, y), (size_t) a.pixelStride) != 0)
                {
                    ADD_FAILURE() << name << ": first difference at (" << x << ", " << y << "): expected "
                                  << a.getPixelColour (x, y).toDisplayString (true) << ", drawn "
                                  << b.getPixelColour (x, y).toDisplayString (true);
                    return;
                }
}
} // namespace orvane::test

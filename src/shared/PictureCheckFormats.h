// The checks of each picture format behind PictureCheck; only its own files
// include this.

#pragma once

#include "shared/PictureCheck.h"

namespace PictureCheck::detail
{
/** Checks a PNG; when `essentials` is given and the PNG is well formed, it
    receives the same picture with only the chunks that shape its pixels
    (IHDR, the palette and transparency it needs, IDAT, IEND). */
Result checkPng (const juce::uint8* data, size_t size, Info& info, juce::MemoryBlock* essentials);

Result checkJpeg (const juce::uint8* data, size_t size, Info& info);

/** Checks a GIF, whose first image's data is decoded to check it; when
    `picture` is given and the GIF is well formed, it receives that image. */
Result checkGif (const juce::uint8* data, size_t size, Info& info, juce::Image* picture);

inline juce::uint32 readBig16 (const juce::uint8* p) noexcept
{
    return (juce::uint32) p[0] << 8 | p[1];
}

inline juce::uint32 readBig32 (const juce::uint8* p) noexcept
{
    return (juce::uint32) p[0] << 24 | (juce::uint32) p[1] << 16 | (juce::uint32) p[2] << 8 | p[3];
}

inline juce::uint32 readLittle16 (const juce::uint8* p) noexcept
{
    return (juce::uint32) p[1] << 8 | p[0];
}

/** Whether a picture of this size is within the bounds. */
inline bool isWithinBounds (juce::int64 width, juce::int64 height) noexcept
{
    return width <= maxSide && height <= maxSide && width * height <= maxPixels;
}
} // namespace PictureCheck::detail

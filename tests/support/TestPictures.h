#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace orvane::test
{
/** Pictures for the tests of everything that shows pictures from outside:
    whole ones made with JUCE's encoders (GIF, which JUCE cannot write, with a
    small encoder here), and damaged copies of them. */
namespace pictures
{
    /** A w x h opaque picture: its left half `left`, its right half `right`. */
    juce::Image twoColours (int w, int h, juce::Colour left, juce::Colour right);

    juce::MemoryBlock pngOf (const juce::Image& image);
    juce::MemoryBlock jpegOf (const juce::Image& image);

    /** A GIF89a of an image of at most 256 colours, with a global colour
        table and LZW data in sub-blocks; rows in interlaced order when asked. */
    juce::MemoryBlock gifOf (const juce::Image& image, bool interlaced = false);

    /** One file of the table below. */
    struct Sample
    {
        const char* name;      ///< also a safe file name without extension
        const char* extension; ///< ".png", ".jpg" or ".gif"
        juce::MemoryBlock bytes;
        bool shows;            ///< a whole picture, which must show
    };

    /** Whole pictures of `w` x `h` in `left` and `right` (PNG, JPEG, GIF, an
        interlaced GIF) and damaged ones: PNGs cut at several points, with a
        bad checksum, a header claiming 60000 x 60000, image data that does
        not inflate; JPEGs cut in half or without their end, or claiming a huge
        size; GIFs cut, without a trailer or with too little data; an empty
        file, random bytes, a web page. */
    std::vector<Sample> wholeAndDamaged (int w, int h, juce::Colour left, juce::Colour right);

    /** Whether `image` is `w` x `h` with `left` at the left and `right` at the
        right (within a JPEG's error). */
    bool showsTwoColours (const juce::Image& image, int w, int h, juce::Colour left, juce::Colour right);

    /** The mean of red, green and blue over `area` of `image` (in the
        image's own coordinates), 0 to 255; 0 for an empty area. */
    double meanLevel (const juce::Image& image, juce::Rectangle<int> area);
} // namespace pictures
} // namespace orvane::test

// PictureCheck for GIF: the blocks walked to the trailer, and the first
// image's compressed data decoded here, within bounds. JUCE's own GIF reader
// is not used: when the data of an image runs out before its last pixel (or
// its end code comes early) it reads past its buffers.

#include "shared/PictureCheckFormats.h"

#include <array>
#include <cstring>
#include <vector>

namespace PictureCheck::detail
{
namespace
{
using juce::uint8;
using juce::uint32;

constexpr int maxCodes = 4096;

/** Steps over a chain of data sub-blocks (each a length byte and that many
    bytes, ended by a zero length); false when the data ends first. When
    `collected` is given, the sub-blocks' bytes are appended to it. */
bool readSubBlocks (const uint8* data, size_t size, size_t& pos, std::vector<uint8>* collected)
{
    for (;;)
    {
        if (pos >= size)
            return false;
        const size_t length = data[pos++];
        if (length == 0)
            return true;
        if (length > size - pos)
            return false;
        if (collected != nullptr)
            collected->insert (collected->end(), data + pos, data + pos + length);
        pos += length;
    }
}

/** Reads codes of a growing width from the least significant bit up. */
class CodeReader
{
public:
    explicit CodeReader (const std::vector<uint8>& d) : bytes (d) {}

    /** The next code of `width` bits, or -1 when the data has run out. */
    int read (int width)
    {
        while (bitCount < width)
        {
            if (next >= bytes.size())
                return -1;
            buffer |= (uint32) bytes[next++] << bitCount;
            bitCount += 8;
        }
        const int code = (int) (buffer & ((1u << width) - 1));
        buffer >>= width;
        bitCount -= width;
        return code;
    }

private:
    const std::vector<uint8>& bytes;
    size_t next = 0;
    uint32 buffer = 0;
    int bitCount = 0;
};

/** GIF's variant of LZW: decodes `pixelCount` colour indices (each below
    `colours`) into `indices`; false when the data holds fewer, names a code
    not yet defined or an index outside the colour table. */
bool decodeIndices (const std::vector<uint8>& compressed, int minimumCodeSize, size_t pixelCount, int colours,
                    std::vector<uint8>& indices)
{
    const int clearCode = 1 << minimumCodeSize, endCode = clearCode + 1;
    std::array<juce::int16, maxCodes> prefix {};
    std::array<uint8, maxCodes> suffix {}, first {};
    std::array<uint8, maxCodes> stack {};

    for (int i = 0; i < clearCode; ++i)
    {
        prefix[(size_t) i] = -1;
        suffix[(size_t) i] = first[(size_t) i] = (uint8) i;
    }

    CodeReader reader (compressed);
    int width = minimumCodeSize + 1, nextCode = clearCode + 2, previous = -1;
    indices.clear();
    indices.reserve (pixelCount);

    while (indices.size() < pixelCount)
    {
        const int code = reader.read (width);
        if (code < 0 || code == endCode)
            return false; // the data ends before the last pixel

        if (code == clearCode)
        {
            width = minimumCodeSize + 1;
            nextCode = clearCode + 2;
            previous = -1;
            continue;
        }

        if (previous < 0 ? code >= clearCode : code > nextCode)
            return false;

        // The string of the code; a code not yet defined (the one being
        // defined now) is the previous string and its own first colour.
        int length = 0, walk = code;
        if (code == nextCode)
        {
            stack[(size_t) length++] = first[(size_t) previous];
            walk = previous;
        }
        for (; walk >= 0; walk = prefix[(size_t) walk])
            stack[(size_t) length++] = suffix[(size_t) walk];

        while (length > 0 && indices.size() < pixelCount)
        {
            const auto index = stack[(size_t) --length];
            if (index >= colours)
                return false;
            indices.push_back (index);
        }

        if (previous >= 0 && nextCode < maxCodes)
        {
            prefix[(size_t) nextCode] = (juce::int16) previous;
            suffix[(size_t) nextCode] = first[(size_t) (code == nextCode ? previous : code)];
            first[(size_t) nextCode] = first[(size_t) previous];
            if (++nextCode == (1 << width) && width < 12)
                ++width;
        }
        previous = code;
    }
    return true;
}

/** The image made from decoded colour indices, rows in interlaced order
    when `interlaced`. */
juce::Image makeImage (const std::vector<uint8>& indices, int width, int height, bool interlaced, const uint8* table,
                       int transparent)
{
    juce::Image image (transparent >= 0 ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    std::array<juce::PixelARGB, 256> palette;
    for (int i = 0; i < 256; ++i)
    {
        palette[(size_t) i].setARGB (i == transparent ? 0 : 0xff, table[3 * i], table[3 * i + 1], table[3 * i + 2]);
        palette[(size_t) i].premultiply();
    }

    static constexpr int passStart[4] = { 0, 4, 2, 1 }, passStep[4] = { 8, 8, 4, 2 };
    int pass = 0, y = 0;

    for (int row = 0; row < height; ++row)
    {
        auto* line = pixels.getLinePointer (y);
        const auto* source = indices.data() + (size_t) row * (size_t) width;

        for (int x = 0; x < width; ++x)
        {
            auto* p = line + x * pixels.pixelStride;
            if (transparent >= 0)
                reinterpret_cast<juce::PixelARGB*> (p)->set (palette[source[x]]);
            else
                reinterpret_cast<juce::PixelRGB*> (p)->set (palette[source[x]]);
        }

        if (! interlaced)
        {
            ++y;
            continue;
        }
        for (y += passStep[pass]; y >= height && pass < 3;)
            y = passStart[++pass];
    }
    return image;
}

struct FirstImage
{
    int width = 0, height = 0, codeSize = 0;
    bool interlaced = false;
    std::array<uint8, 768> colours {};
    int colourCount = 0;
    int transparent = -1;
    std::vector<uint8> compressed;
};

/** Reads an image descriptor at `pos` (after its 0x2c); the first image's
    size, colours and data go to `image`, later images are only stepped over. */
Result readImage (const uint8* data, size_t size, size_t& pos, FirstImage* image, const uint8* globalColours,
                  int globalCount)
{
    if (size - pos < 9)
        return Result::malformed;

    const int width = (int) readLittle16 (data + pos + 4), height = (int) readLittle16 (data + pos + 6);
    const int flags = data[pos + 8];
    pos += 9;

    if (width == 0 || height == 0)
        return Result::malformed;
    if (! isWithinBounds (width, height))
        return Result::refused;

    const uint8* colours = globalColours;
    int colourCount = globalCount;
    if ((flags & 0x80) != 0)
    {
        colourCount = 2 << (flags & 7);
        if (size - pos < (size_t) colourCount * 3)
            return Result::malformed;
        colours = data + pos;
        pos += (size_t) colourCount * 3;
    }

    if (pos >= size || colours == nullptr)
        return Result::malformed;
    const int codeSize = data[pos++];
    if (codeSize < 2 || codeSize > 8)
        return Result::malformed;

    if (image == nullptr)
        return readSubBlocks (data, size, pos, nullptr) ? Result::wellFormed : Result::malformed;

    image->width = width;
    image->height = height;
    image->codeSize = codeSize;
    image->interlaced = (flags & 0x40) != 0;
    image->colourCount = colourCount;
    std::memcpy (image->colours.data(), colours, (size_t) colourCount * 3);
    return readSubBlocks (data, size, pos, &image->compressed) ? Result::wellFormed : Result::malformed;
}

/** Walks the blocks after the logical screen (and its colour table) to the
    trailer, which must end the data; fills `first` from the first image. */
Result readBlocks (const uint8* data, size_t size, size_t pos, const uint8* globalColours, int globalCount,
                   FirstImage& first)
{
    bool haveImage = false;
    int transparent = -1;

    for (;;)
    {
        if (pos >= size)
            return Result::malformed;

        const uint8 introducer = data[pos++];

        if (introducer == 0x3b) // trailer
            return haveImage && pos == size ? Result::wellFormed : Result::malformed;

        if (introducer == 0x21) // extension: a label, then sub-blocks
        {
            if (pos >= size)
                return Result::malformed;
            const uint8 label = data[pos++];

            // The graphic control block before the first image names its
            // transparent colour.
            if (label == 0xf9 && ! haveImage && pos + 5 < size && data[pos] == 4 && (data[pos + 1] & 1) != 0)
                transparent = data[pos + 4];

            if (! readSubBlocks (data, size, pos, nullptr))
                return Result::malformed;
            continue;
        }

        if (introducer != 0x2c)
            return Result::malformed;

        if (const auto r = readImage (data, size, pos, haveImage ? nullptr : &first, globalColours, globalCount);
            r != Result::wellFormed)
            return r;

        if (! haveImage)
            first.transparent = transparent < first.colourCount ? transparent : -1;
        haveImage = true;
    }
}
} // namespace

Result checkGif (const uint8* data, size_t size, Info& info, juce::Image* picture)
{
    if (size < 13 || (std::memcmp (data, "GIF87a", 6) != 0 && std::memcmp (data, "GIF89a", 6) != 0))
        return Result::malformed;

    const int screenWidth = (int) readLittle16 (data + 6), screenHeight = (int) readLittle16 (data + 8);
    const int flags = data[10];
    if (screenWidth == 0 || screenHeight == 0)
        return Result::malformed;
    if (screenWidth > maxSide || screenHeight > maxSide)
        return Result::refused;

    size_t pos = 13;
    const uint8* globalColours = nullptr;
    int globalCount = 0;
    if ((flags & 0x80) != 0)
    {
        globalCount = 2 << (flags & 7);
        if (size - pos < (size_t) globalCount * 3)
            return Result::malformed;
        globalColours = data + pos;
        pos += (size_t) globalCount * 3;
    }

    FirstImage first;
    if (const auto r = readBlocks (data, size, pos, globalColours, globalCount, first); r != Result::wellFormed)
        return r;

    std::vector<uint8> indices;
    if (! decodeIndices (first.compressed, first.codeSize, (size_t) first.width * (size_t) first.height,
                         first.colourCount, indices))
        return Result::malformed;

    info = { Format::gif, first.width, first.height };
    if (picture != nullptr)
        *picture = makeImage (indices, first.width, first.height, first.interlaced, first.colours.data(), first.transparent);
    return Result::wellFormed;
}
} // namespace PictureCheck::detail

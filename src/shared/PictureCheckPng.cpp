// PictureCheck for PNG: every chunk whole and its checksum right, the header's
// shape valid and bounded, and the image data inflating to exactly the rows it
// must hold, so that libpng never meets an error (whose handler, as JUCE sets
// it up over the system's libpng, would end the process).

#include "shared/PictureCheckFormats.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <vector>

namespace PictureCheck::detail
{
namespace
{
using juce::uint8;
using juce::uint32;
using juce::uint64;

constexpr uint8 signature[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

constexpr uint32 chunkName (const char (&name)[5]) noexcept
{
    return (uint32) (uint8) name[0] << 24 | (uint32) (uint8) name[1] << 16 | (uint32) (uint8) name[2] << 8
           | (uint32) (uint8) name[3];
}

constexpr uint32 ihdr = chunkName ("IHDR"), plte = chunkName ("PLTE"), trns = chunkName ("tRNS"),
                 idat = chunkName ("IDAT"), iend = chunkName ("IEND");

/** libpng refuses any chunk longer than this (its default allocation limit),
    unless it is image data within libpng's estimate of the whole image. */
constexpr uint64 libpngChunkLimit = 8000000;

struct Chunk
{
    uint32 name = 0;
    const uint8* start = nullptr; ///< the chunk from its length field to its checksum
    uint32 length = 0;            ///< of its data

    const uint8* data() const noexcept { return start + 8; }
    size_t totalSize() const noexcept { return (size_t) length + 12; }
    bool isCritical() const noexcept { return (start[4] & 0x20) == 0; }
};

struct Header
{
    uint32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    bool interlaced = false;

    int channels() const noexcept
    {
        switch (colourType)
        {
            case 0: return 1;
            case 2: return 3;
            case 3: return 1;
            case 4: return 2;
            case 6: return 4;
            default: return 0;
        }
    }

    bool isPalette() const noexcept { return colourType == 3; }
};

bool isValidDepth (int colourType, int depth) noexcept
{
    switch (colourType)
    {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6: return depth == 8 || depth == 16;
        default: return false;
    }
}

bool isLetter (uint8 c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/** Splits the bytes after the signature into whole chunks with right
    checksums, ending with IEND at the end of the data. */
Result readChunks (const uint8* data, size_t size, std::vector<Chunk>& chunks)
{
    size_t pos = sizeof (signature);

    for (;;)
    {
        if (size - pos < 12)
            return Result::malformed;

        Chunk chunk;
        chunk.start = data + pos;
        chunk.length = readBig32 (chunk.start);
        chunk.name = readBig32 (chunk.start + 4);

        if (chunk.length > 0x7fffffffu || chunk.length > size - pos - 12)
            return Result::malformed;

        for (int i = 4; i < 8; ++i)
            if (! isLetter (chunk.start[i]))
                return Result::malformed;

        const auto crc = crc32 (0, chunk.start + 4, (uInt) chunk.length + 4);
        if ((uint32) crc != readBig32 (chunk.data() + chunk.length))
            return Result::malformed;

        chunks.push_back (chunk);
        pos += chunk.totalSize();

        if (chunk.name == iend)
            return pos == size && chunk.length == 0 ? Result::wellFormed : Result::malformed;
    }
}

Result readHeader (const Chunk& chunk, Header& header)
{
    if (chunk.name != ihdr || chunk.length != 13)
        return Result::malformed;

    const auto* d = chunk.data();
    header.width = readBig32 (d);
    header.height = readBig32 (d + 4);
    header.bitDepth = d[8];
    header.colourType = d[9];
    header.interlaced = d[12] == 1;

    if (header.width == 0 || header.height == 0 || header.width > 0x7fffffffu || header.height > 0x7fffffffu
        || ! isValidDepth (header.colourType, header.bitDepth) || d[10] != 0 || d[11] != 0 || d[12] > 1)
        return Result::malformed;

    return isWithinBounds (header.width, header.height) ? Result::wellFormed : Result::refused;
}

/** libpng's estimate of the longest image data chunk it takes. */
uint64 imageDataLimit (const Header& h) noexcept
{
    const uint64 rowFactor = (uint64) h.width * (uint64) h.channels() * (h.bitDepth > 8 ? 2u : 1u) + 1u
                             + (h.interlaced ? 6u : 0u);
    const uint64 whole = (uint64) h.height * rowFactor;
    const uint64 cappedRow = juce::jmin (rowFactor, (uint64) 32566);
    return juce::jmax (libpngChunkLimit, juce::jmin (whole + 6 + 5 * (whole / cappedRow + 1), (uint64) 0x7fffffffu));
}

/** Follows the inflated image data row by row: each row starts with a filter
    type (0 to 4), and the rows of the seven interlace passes (or the one
    plain pass) must be filled exactly. */
class RowChecker
{
public:
    explicit RowChecker (const Header& h)
    {
        static constexpr uint32 xStart[7] = { 0, 4, 0, 2, 0, 1, 0 }, xStep[7] = { 8, 8, 4, 4, 2, 2, 1 };
        static constexpr uint32 yStart[7] = { 0, 0, 4, 0, 2, 0, 1 }, yStep[7] = { 8, 8, 8, 4, 4, 2, 2 };
        const uint64 bitsPerPixel = (uint64) h.channels() * (uint64) h.bitDepth;

        const auto addPass = [&] (uint64 width, uint64 height)
        {
            if (width > 0 && height > 0)
                passes.push_back ({ height, 1 + (width * bitsPerPixel + 7) / 8 });
        };

        if (! h.interlaced)
            addPass (h.width, h.height);
        else
            for (int p = 0; p < 7; ++p)
                addPass (h.width > xStart[p] ? (h.width - xStart[p] + xStep[p] - 1) / xStep[p] : 0,
                         h.height > yStart[p] ? (h.height - yStart[p] + yStep[p] - 1) / yStep[p] : 0);
    }

    /** False when the bytes hold a bad filter type or more than the rows need. */
    bool consume (const uint8* p, size_t n)
    {
        while (n > 0)
        {
            if (pass >= passes.size())
                return false;

            const auto& current = passes[pass];
            if (offsetInRow == 0 && *p > 4)
                return false;

            const auto take = (size_t) juce::jmin ((uint64) n, current.rowLength - offsetInRow);
            p += take;
            n -= take;
            offsetInRow += take;

            if (offsetInRow == current.rowLength)
            {
                offsetInRow = 0;
                if (++row == current.rows)
                {
                    row = 0;
                    ++pass;
                }
            }
        }
        return true;
    }

    bool isComplete() const noexcept { return pass >= passes.size(); }

private:
    struct Pass
    {
        uint64 rows, rowLength;
    };

    std::vector<Pass> passes;
    size_t pass = 0;
    uint64 row = 0, offsetInRow = 0;
};

/** Inflates the image data as libpng does (the window size its zlib header
    names) and checks the rows; the stream must end exactly with the data. */
Result inflateImageData (const Header& header, const std::vector<const Chunk*>& imageData)
{
    z_stream stream {};
    if (inflateInit2 (&stream, 0) != Z_OK)
        return Result::malformed;

    RowChecker rows (header);
    std::array<uint8, 65536> out;
    bool ended = false, fine = true;

    for (const auto* chunk : imageData)
    {
        stream.next_in = const_cast<Bytef*> (chunk->data());
        stream.avail_in = chunk->length;
        bool pending = false; // output zlib still holds after filling the buffer

        while (stream.avail_in > 0 || pending)
        {
            if (ended)
            {
                fine = false; // data after the end of the compressed stream
                break;
            }

            stream.next_out = out.data();
            stream.avail_out = (uInt) out.size();
            const int result = inflate (&stream, Z_NO_FLUSH);
            const auto produced = out.size() - stream.avail_out;

            // Z_BUF_ERROR: nothing more to do with this input (none is left).
            const bool stalled = result == Z_BUF_ERROR && produced == 0 && stream.avail_in == 0;
            fine = (result == Z_OK || result == Z_STREAM_END || stalled) && rows.consume (out.data(), produced);
            ended = result == Z_STREAM_END;
            pending = result == Z_OK && stream.avail_out == 0;

            if (! fine || stalled)
                break;
        }

        if (! fine)
            break;
    }

    inflateEnd (&stream);
    return fine && ended && rows.isComplete() ? Result::wellFormed : Result::malformed;
}

/** Whether a transparency chunk of `length` bytes fits the colour type. */
bool isUsableTransparency (const Header& h, uint32 length, uint32 paletteEntries) noexcept
{
    switch (h.colourType)
    {
        case 0: return length == 2;
        case 2: return length == 6;
        case 3: return length >= 1 && length <= paletteEntries;
        default: return false;
    }
}

struct Essentials
{
    const Chunk* header = nullptr;
    const Chunk* palette = nullptr;
    const Chunk* transparency = nullptr;
    std::vector<const Chunk*> imageData;
    const Chunk* end = nullptr;
};

/** Checks the order and content of the chunks after IHDR and picks those
    that shape the pixels; everything else is left out of what is decoded. */
Result sortChunks (const Header& header, const std::vector<Chunk>& chunks, Essentials& kept)
{
    bool imageDataEnded = false;
    uint32 paletteEntries = 0;
    const auto limit = imageDataLimit (header);

    for (size_t i = 1; i < chunks.size(); ++i)
    {
        const auto& c = chunks[i];
        const bool afterImageData = ! kept.imageData.empty();

        if (afterImageData && c.name != idat)
            imageDataEnded = true;

        if (c.name == ihdr)
            return Result::malformed;

        if (c.name == plte)
        {
            if (afterImageData || paletteEntries > 0 || c.length == 0 || c.length % 3 != 0 || c.length > 768)
                return Result::malformed;
            paletteEntries = c.length / 3;
            if (header.isPalette())
                kept.palette = &c;
        }
        else if (c.name == trns)
        {
            if (! afterImageData && kept.transparency == nullptr && isUsableTransparency (header, c.length, paletteEntries))
                kept.transparency = &c;
        }
        else if (c.name == idat)
        {
            if (imageDataEnded || (header.isPalette() && kept.palette == nullptr))
                return Result::malformed;
            if (c.length > limit)
                return Result::refused;
            kept.imageData.push_back (&c);
        }
        else if (c.name == iend)
        {
            kept.end = &c;
        }
        else if (c.isCritical())
        {
            return Result::refused; // a critical chunk libpng does not know
        }
    }

    return kept.imageData.empty() || kept.end == nullptr ? Result::malformed : Result::wellFormed;
}
} // namespace

Result checkPng (const uint8* data, size_t size, Info& info, juce::MemoryBlock* essentials)
{
    if (size < sizeof (signature) || std::memcmp (data, signature, sizeof (signature)) != 0)
        return Result::malformed;

    std::vector<Chunk> chunks;
    if (const auto r = readChunks (data, size, chunks); r != Result::wellFormed)
        return r;

    Header header;
    if (const auto r = readHeader (chunks.front(), header); r != Result::wellFormed)
        return r;

    Essentials kept;
    kept.header = &chunks.front();
    if (const auto r = sortChunks (header, chunks, kept); r != Result::wellFormed)
        return r;

    if (const auto r = inflateImageData (header, kept.imageData); r != Result::wellFormed)
        return r;

    info = { Format::png, (int) header.width, (int) header.height };

    if (essentials != nullptr)
    {
        essentials->reset();
        essentials->append (signature, sizeof (signature));
        for (const auto* c : { kept.header, kept.palette, kept.transparency })
            if (c != nullptr)
                essentials->append (c->start, c->totalSize());
        for (const auto* c : kept.imageData)
            essentials->append (c->start, c->totalSize());
        essentials->append (kept.end->start, kept.end->totalSize());
    }
    return Result::wellFormed;
}
} // namespace PictureCheck::detail

/*
 * Builds picture files for tests of image loading. A two-colour image is encoded with JUCE's PNG
 * and JPEG writers and with a GIF89a writer here, whose LZW stage feeds codes through BitPacker.
 * wholeAndDamaged then makes damaged copies, either by cutting bytes off or by rewriting fields it
 * finds by walking PNG chunks, JPEG markers or the GIF header. PNG edits go through findChunk,
 * writeBig32 and fixChunkCrc, so the copy keeps valid checksums and carries only the fault that
 * was meant. showsTwoColours and meanLevel check what a loader produced.
 */
#include "support/TestPictures.h"

#include <zlib.h>

#include <map>

namespace orvane::test::pictures
{
namespace
{
juce::MemoryBlock firstBytes (const juce::MemoryBlock& bytes, size_t count)
{
    // Asking for more bytes than there are gives the whole block, and a count of 0 gives an empty
    // one.
    return { bytes.getData(), juce::jmin (count, bytes.getSize()) };
}

juce::uint8* at (juce::MemoryBlock& bytes, size_t offset)
{
    // Writes through the returned pointer change the block's own bytes, and callers must keep the
    // offset inside the block.
    return static_cast<juce::uint8*> (bytes.getData()) + offset;
}

void writeBig32 (juce::uint8* p, juce::uint32 v)
{
    // Big-endian, as PNG stores lengths and sizes: 300 gives the bytes 00 00 01 2c.
    p[0] = (juce::uint8) (v >> 24);
    p[1] = (juce::uint8) (v >> 16);
    p[2] = (juce::uint8) (v >> 8);
    p[3] = (juce::uint8) v;
}

/** The offset of the first PNG chunk named `name` (at its length field). */
size_t findChunk (const juce::MemoryBlock& png, const char* name)
{
    // Chunks start after the 8-byte signature, and each one takes its data length plus 12 bytes
    // (length, type, checksum); a chunk is read only while its 12 fixed bytes fit.
    for (size_t pos = 8; pos + 12 <= png.getSize();)
    {
        const auto* p = static_cast<const juce::uint8*> (png.getData()) + pos;
        const auto length = (size_t) p[0] << 24 | (size_t) p[1] << 16 | (size_t) p[2] << 8 | p[3];
        if (std::memcmp (p + 4, name, 4) == 0)
            return pos;
        pos += length + 12;
    }
    // 0 means not found: it is the signature's offset and never a chunk's.
    return 0;
}

/** Puts the right checksum on the chunk at `offset`. */
void fixChunkCrc (juce::MemoryBlock& png, size_t offset)
{
    auto* p = at (png, offset);
    const auto length = (juce::uint32) p[0] << 24 | (juce::uint32) p[1] << 16 | (juce::uint32) p[2] << 8 | p[3];
    // The checksum covers the type and the data (length + 4 bytes) and sits right after the data,
    // 8 + length bytes into the chunk.
    writeBig32 (p + 8 + length, (juce::uint32) crc32 (0, p + 4, length + 4));
}

/** A copy of `png` whose header claims `w` x `h`, with a right checksum. */
juce::MemoryBlock pngClaiming (juce::MemoryBlock png, juce::uint32 w, juce::uint32 h)
{
    const auto header = findChunk (png, "IHDR");
    // IHDR data begins 8 bytes into the chunk, with the width at +8 and the height at +12.
    writeBig32 (at (png, header + 8), w);
    writeBig32 (at (png, header + 12), h);
    fixChunkCrc (png, header);
    return png;
}

/** A copy of `png` whose image data is damaged, checksum and all right. */
juce::MemoryBlock pngWithBadImageData (juce::MemoryBlock png)
{
    const auto data = findChunk (png, "IDAT");
    const auto length = (size_t) at (png, data)[2] << 8 | at (png, data)[3];
    // Starting at 2 leaves the two-byte zlib header whole, so the stream is still recognised,
    // while flipping every third byte after it keeps the deflate data from inflating.
    for (size_t i = 2; i < length; i += 3)
        *at (png, data + 8 + i) ^= 0x5a;
    // A new checksum keeps the chunk itself valid, so the failure can only come from inflating the
    // data.
    fixChunkCrc (png, data);
    return png;
}

/** A copy of `png` with a text chunk after its header. */
juce::MemoryBlock pngWithText (const juce::MemoryBlock& png)
{
    // The chunk has 9 data bytes: the keyword, a zero separator and the text. The 4 type bytes
    // plus these 9 make the 13 bytes copied.
    juce::MemoryBlock chunk (12 + 9, true);
    writeBig32 (at (chunk, 0), 9);
    std::memcpy (at (chunk, 4), "tEXtTitle\0Orv", 13);
    fixChunkCrc (chunk, 0);

    // PNG puts IHDR first with 13 data bytes, so with its 12 fixed bytes the chunk ends 25 bytes
    // after its start.
    const auto afterHeader = findChunk (png, "IHDR") + 25;
    juce::MemoryBlock result (png.getData(), afterHeader);
    result.append (chunk.getData(), chunk.getSize());
    result.append (static_cast<const char*> (png.getData()) + afterHeader, png.getSize() - afterHeader);
    return result;
}

/** A copy of `jpeg` whose frame claims `w` x `h`. */
juce::MemoryBlock jpegClaiming (juce::MemoryBlock jpeg, int w, int h)
{
    // The search starts after the 2-byte start-of-image marker, and the condition pos + 9 < size
    // keeps p[8] inside the block.
    for (size_t pos = 2; pos + 9 < jpeg.getSize(); ++pos)
    {
        auto* p = at (jpeg, pos);
        // These are baseline, extended and progressive frame headers. After the marker come a
        // 2-byte length and 1 precision byte, then height and width, both big-endian. Only the
        // first header found is changed, and with none the copy is unchanged.
        if (p[0] == 0xff && (p[1] == 0xc0 || p[1] == 0xc1 || p[1] == 0xc2))
        {
            p[5] = (juce::uint8) (h >> 8);
            p[6] = (juce::uint8) h;
            p[7] = (juce::uint8) (w >> 8);
            p[8] = (juce::uint8) w;
            break;
        }
    }
    return jpeg;
}

/** A copy of `gif` whose first image descriptor claims `w` x `h`. */
juce::MemoryBlock gifClaiming (juce::MemoryBlock gif, int w, int h)
{
    const auto* d = static_cast<const juce::uint8*> (gif.getData());
    // Byte 10 is the screen descriptor's packed field. Bit 0x80 says a global colour table
    // follows, with 2^(N+1) entries of 3 bytes for N in the low 3 bits; N = 0 gives 6 bytes.
    const size_t table = (d[10] & 0x80) != 0 ? 3u * (2u << (d[10] & 7)) : 0u;
    // 13 is the 6-byte signature plus the 7-byte screen descriptor. The image descriptor must
    // follow the table directly, as in gifOf's output, which has no extension blocks.
    auto* descriptor = at (gif, 13 + table);
    jassert (descriptor[0] == 0x2c);
    // After the 0x2c separator and the 2-byte left and top come the width and height, both
    // little-endian.
    descriptor[5] = (juce::uint8) w;
    descriptor[6] = (juce::uint8) (w >> 8);
    descriptor[7] = (juce::uint8) h;
    descriptor[8] = (juce::uint8) (h >> 8);
    return gif;
}

/** Packs codes of varying widths, least significant bit first. */
struct BitPacker
{
    // buffer holds bits not yet written and count says how many; between calls count stays below
    // 8.
    juce::MemoryBlock bytes;
    juce::uint32 buffer = 0;
    int count = 0;

    void write (int code, int width)
    {
        // A new code goes above the pending bits; with count below 8 and widths up to 12, the sum
        // fits in 32 bits.
        buffer |= (juce::uint32) code << count;
        count += width;
        for (; count >= 8; count -= 8, buffer >>= 8)
            bytes.append (&buffer, 1);
    }

    void flush()
    {
        // The last partial byte goes out with its unused high bits set to zero.
        if (count > 0)
            bytes.append (&buffer, 1);
        count = 0;
        buffer = 0;
    }
};

/** GIF's LZW over colour indices, with the decoder's code width rule. */
juce::MemoryBlock lzw (const std::vector<juce::uint8>& indices, int minimumCodeSize)
{
    // With minimumCodeSize 2, clear is 4 and end is 5; codes start 3 bits wide and the first free
    // code is 6.
    const int clear = 1 << minimumCodeSize, end = clear + 1;
    BitPacker out;
    // Maps (code of the string so far, next index) to the code of the string extended by that
    // index.
    std::map<std::pair<int, int>, int> table;
    int width = minimumCodeSize + 1, next = clear + 2;

    out.write (clear, width);
    // indices must not be empty.
    int prefix = indices.front();

    const auto emit = [&] (int code)
    {
        out.write (code, width);
        // The width grows once the next free code no longer fits, checked before this step's table
        // entry is added; width 3 with next at 8 becomes width 4.
        if (next >= (1 << width) && width < 12)
            ++width;
    };

    for (size_t i = 1; i < indices.size(); ++i)
    {
        const int k = indices[i];
        // While the extended string is already known, it keeps growing; otherwise the code of the
        // longest known string is emitted.
        if (auto found = table.find ({ prefix, k }); found != table.end())
        {
            prefix = found->second;
            continue;
        }

        emit (prefix);
        // At 4095 the table stops growing: a clear code resets the table and the width, so codes
        // never need more than 12 bits.
        if (next >= 4095)
        {
            out.write (clear, width);
            table.clear();
            width = minimumCodeSize + 1;
            next = clear + 2;
        }
        else
        {
            table[{ prefix, k }] = next++;
        }
        prefix = k;
    }
    // The string still pending at the end goes out, followed by the end code.
    emit (prefix);
    out.write (end, width);
    out.flush();
    return out.bytes;
}
} // namespace

juce::Image twoColours (int w, int h, juce::Colour left, juce::Colour right)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    g.setColour (left);
    // Odd widths give the extra column to the right half: w = 5 gives 2 columns on the left and 3
    // on the right.
    g.fillRect (0, 0, w / 2, h);
    g.setColour (right);
    g.fillRect (w / 2, 0, w - w / 2, h);
    return image;
}

juce::MemoryBlock pngOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock jpegOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock gifOf (const juce::Image& image, bool interlaced)
{
    std::vector<juce::PixelARGB> palette;
    std::vector<juce::uint8> indices;
    const int w = image.getWidth(), h = image.getHeight();

    std::vector<int> rows;
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
    {
        // Interlaced passes take every 8th row from 0, every 8th row from 4, every 4th row from 2
        // and every 2nd row from 1; h = 5 gives rows 0, 4, 2, 1, 3. Pixel indices follow this row
        // order, which is the order the LZW data holds them in.
        static constexpr int start[4] = { 0, 4, 2, 1 }, step[4] = { 8, 8, 4, 2 };
        for (int y = interlaced ? start[pass] : 0; y < h; y += interlaced ? step[pass] : 1)
            rows.push_back (y);
    }

    for (int y : rows)
        for (int x = 0; x < w; ++x)
        {
            const auto c = image.getPixelAt (x, y).getPixelARGB();
            size_t i = 0;
            // The palette keeps colours in order of first appearance, matched on exact ARGB. Each
            // index is stored as a byte, so at most 256 colours fit.
            while (i < palette.size() && palette[i].getNativeARGB() != c.getNativeARGB())
                ++i;
            if (i == palette.size())
                palette.push_back (c);
            jassert (i < 256);
            indices.push_back ((juce::uint8) i);
        }

    int bits = 1;
    // This finds the smallest bits, at least 1, with 2^bits entries for the palette: 2 colours
    // give 1 and 3 colours give 2.
    while ((1u << bits) < palette.size())
        ++bits;
    const int minimumCodeSize = juce::jmax (2, bits);

    juce::MemoryOutputStream out;
    out.write ("GIF89a", 6);
    // JUCE writes these shorts little-endian, which is the order GIF stores them in.
    out.writeShort ((short) w);
    out.writeShort ((short) h);
    // Sets the global table flag with size field bits - 1, meaning 2^bits entries; the next two
    // bytes, background index and aspect ratio, are both 0.
    out.writeByte ((char) (0x80 | (bits - 1)));
    out.writeByte (0);
    out.writeByte (0);
    for (int i = 0; i < (1 << bits); ++i)
    {
        // Unused entries pad the table out to its declared size.
        const auto c = i < (int) palette.size() ? palette[(size_t) i] : juce::PixelARGB();
        out.writeByte ((char) c.getRed());
        out.writeByte ((char) c.getGreen());
        out.writeByte ((char) c.getBlue());
    }

    // The image descriptor sits at 0, 0 and covers the whole screen; 0x40 marks interlaced rows,
    // and there is no local table.
    out.writeByte (0x2c);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort ((short) w);
    out.writeShort ((short) h);
    out.writeByte (interlaced ? 0x40 : 0);
    out.writeByte ((char) minimumCodeSize);

    const auto data = lzw (indices, minimumCodeSize);
    // The data goes in sub-blocks of at most 255 bytes, each after its length byte. 600 bytes give
    // blocks of 255, 255 and 90; then a zero-length block ends the data and 0x3b ends the file.
    for (size_t pos = 0; pos < data.getSize(); pos += 255)
    {
        const auto n = juce::jmin ((size_t) 255, data.getSize() - pos);
        out.writeByte ((char) n);
        out.write (static_cast<const char*> (data.getData()) + pos, n);
    }
    out.writeByte (0);
    out.writeByte (0x3b);
    return out.getMemoryBlock();
}

std::vector<Sample> wholeAndDamaged (int w, int h, juce::Colour left, juce::Colour right)
{
    const auto image = twoColours (w, h, left, right);
    const auto png = pngOf (image), jpeg = jpegOf (image), gif = gifOf (image), interlacedGif = gifOf (image, true);
    const auto pngSize = png.getSize(), jpegSize = jpeg.getSize(), gifSize = gif.getSize();

    juce::MemoryBlock badCrc (png);
    *at (badCrc, findChunk (png, "IDAT") + 10) ^= 0x01;

    // A fixed seed gives the same noise on each run.
    juce::Random random (42);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    // Keeps the signature and the start of IHDR (its length and type), then adds 512 random bytes.
    juce::MemoryBlock noisePng (png.getData(), 16);
    noisePng.append (noise.getData(), 512);

    std::vector<Sample> samples;
    const auto add = [&] (const char* name, const char* extension, juce::MemoryBlock bytes, bool shows)
    { samples.push_back ({ name, extension, std::move (bytes), shows }); };

    add ("whole", ".png", png, true);
    add ("png-with-text", ".png", pngWithText (png), true);
    add ("whole", ".jpg", jpeg, true);
    add ("whole", ".gif", gif, true);
    add ("interlaced", ".gif", interlacedGif, true);

    add ("png-cut-in-signature", ".png", firstBytes (png, 5), false);
    add ("png-cut-in-header", ".png", firstBytes (png, 20), false);
    add ("png-cut-in-half", ".png", firstBytes (png, pngSize / 2), false);
    // IEND has no data, so cutting 12 bytes drops exactly that chunk.
    add ("png-cut-before-end", ".png", firstBytes (png, pngSize - 12), false);
    add ("png-cut-by-one", ".png", firstBytes (png, pngSize - 1), false);
    add ("png-bad-checksum", ".png", badCrc, false);
    add ("png-huge", ".png", pngClaiming (png, 60000, 60000), false);
    add ("png-empty-size", ".png", pngClaiming (png, 0, (juce::uint32) h), false);
    add ("png-taller-than-data", ".png", pngClaiming (png, (juce::uint32) w, (juce::uint32) h * 2), false);
    add ("png-bad-image-data", ".png", pngWithBadImageData (png), false);
    add ("png-then-noise", ".png", noisePng, false);

    add ("jpeg-cut-in-half", ".jpg", firstBytes (jpeg, jpegSize / 2), false);
    // A JPEG's last two bytes are its end-of-image marker.
    add ("jpeg-without-end", ".jpg", firstBytes (jpeg, jpegSize - 2), false);
    add ("jpeg-huge", ".jpg", jpegClaiming (jpeg, 60000, 60000), false);
    add ("jpeg-claiming-more", ".jpg", jpegClaiming (jpeg, 4000, 3000), false);

    add ("gif-cut-in-half", ".gif", firstBytes (gif, gifSize / 2), false);
    // Drops the 0x3b trailer, which gifOf writes last.
    add ("gif-without-trailer", ".gif", firstBytes (gif, gifSize - 1), false);
    add ("gif-taller-than-data", ".gif", gifClaiming (gif, w, h * 2), false);
    add ("gif-huge", ".gif", gifClaiming (gif, 60000, 60000), false);

    add ("empty", ".png", juce::MemoryBlock(), false);
    add ("noise", ".jpg", noise, false);
    // 31 is the length of the text, without its terminating zero.
    add ("web-page", ".gif", juce::MemoryBlock ("<html><body>Moved</body></html>", 31), false);
    return samples;
}

bool showsTwoColours (const juce::Image& image, int w, int h, juce::Colour left, juce::Colour right)
{
    if (! image.isValid() || image.getWidth() != w || image.getHeight() != h)
        return false;

    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        // A tolerance of under 24 per channel allows for JPEG's error: (200, 0, 0) matches (180,
        // 10, 5).
        return std::abs (a.getRed() - b.getRed()) < 24 && std::abs (a.getGreen() - b.getGreen()) < 24
               && std::abs (a.getBlue() - b.getBlue()) < 24;
    };
    // Samples the centres of both halves, the bottom row of the left half and the top-right
    // corner, so the last rows are checked as well as the middle.
    return near (image.getPixelAt (w / 4, h / 2), left) && near (image.getPixelAt (3 * w / 4, h / 2), right)
           && near (image.getPixelAt (w / 4, h - 1), left) && near (image.getPixelAt (w - 1, 0), right);
}

double meanLevel (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Each pixel contributes the mean of its channels: (30, 60, 90) gives 60.
            sum += (p.getRed() + p.getGreen() + p.getBlue()) / 3.0;
            ++count;
        }
    // An empty area gives 0 instead of a division by zero.
    return count > 0 ? sum / count : 0.0;
}
} // namespace orvane::test::pictures

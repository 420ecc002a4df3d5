// The picture check in front of the decoders: whole PNG, JPEG and GIF
// pictures (also interlaced, progressive, grey) pass and decode to what was
// encoded; cut, damaged, empty, random and oversized ones are refused before
// any decoder sees them, at every point a file can be cut.

#include "shared/PictureCheck.h"
#include "support/TestEnvironment.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <zlib.h>

namespace
{
namespace pictures = orvane::test::pictures;
using PictureCheck::Result;

// Test pictures are painted in these two colours, and the decoded pictures are later checked for
// the same pair.
const auto left = juce::Colours::orange;
const auto right = juce::Colours::darkblue;

// Writes one PNG chunk: the data length as a big-endian 32-bit integer, then the four-letter type
// and the data, then a CRC-32 over type and data together, which is why those two are first joined
// in one block.
void appendChunk (juce::MemoryOutputStream& out, const char* name, const juce::MemoryBlock& data)
{
    out.writeIntBigEndian ((int) data.getSize());
    juce::MemoryBlock typed (name, 4);
    typed.append (data.getData(), data.getSize());
    out.write (typed.getData(), typed.getSize());
    out.writeIntBigEndian ((int) crc32 (0, static_cast<const Bytef*> (typed.getData()), (uInt) typed.getSize()));
}

/** An interlaced 8-bit RGB PNG of `image` (JUCE writes only plain ones). */
juce::MemoryBlock interlacedPng (const juce::Image& image)
{
    // Start and step of each of the seven interlacing passes: pass p takes columns xStart[p],
    // xStart[p] + xStep[p], and so on, of rows yStart[p], yStart[p] + yStep[p], and so on.
    static constexpr int xStart[7] = { 0, 4, 0, 2, 0, 1, 0 }, xStep[7] = { 8, 8, 4, 4, 2, 2, 1 };
    static constexpr int yStart[7] = { 0, 0, 4, 0, 2, 0, 1 }, yStep[7] = { 8, 8, 8, 4, 4, 2, 2 };
    const int w = image.getWidth(), h = image.getHeight();

    juce::MemoryOutputStream raw;
    for (int pass = 0; pass < 7; ++pass)
        for (int y = yStart[pass]; y < h; y += yStep[pass])
        {
            // A pass whose first column lies past the width has no pixels in any row, so it writes
            // neither rows nor filter bytes; in a 1x1 picture only pass 0 writes anything, since
            // every other pass starts past column 0 or row 0.
            if (xStart[pass] >= w)
                break;
            // Each row opens with filter type 0, so the pixel bytes after it are stored unchanged.
            raw.writeByte (0);
            for (int x = xStart[pass]; x < w; x += xStep[pass])
            {
                const auto c = image.getPixelAt (x, y);
                raw.writeByte ((char) c.getRed());
                raw.writeByte ((char) c.getGreen());
                raw.writeByte ((char) c.getBlue());
            }
        }

    // compressBound gives room for the worst case; compress2 at level 9 writes the real size back
    // into packedSize, which then trims the block.
    uLongf packedSize = compressBound ((uLong) raw.getDataSize());
    juce::MemoryBlock packed (packedSize);
    compress2 (static_cast<Bytef*> (packed.getData()), &packedSize, static_cast<const Bytef*> (raw.getData()),
               (uLong) raw.getDataSize(), 9);
    packed.setSize (packedSize);

    juce::MemoryOutputStream header;
    // After width and height come five one-byte fields: bit depth, colour type, compression,
    // filter and interlace method, set here for the 8-bit RGB interlaced form.
    header.writeIntBigEndian (w);
    header.writeIntBigEndian (h);
    for (char b : { 8, 2, 0, 0, 1 })
        header.writeByte (b);

    juce::MemoryOutputStream png;
    png.write ("\x89PNG\r\n\x1a\n", 8);
    appendChunk (png, "IHDR", header.getMemoryBlock());
    appendChunk (png, "IDAT", packed);
    // Chunks follow the order the format requires: header, then data, then an end chunk with no
    // data.
    appendChunk (png, "IEND", {});
    return png.getMemoryBlock();
}

/** A JPEG of `image` from libjpeg's own encoder: progressive and/or grey. */
juce::MemoryBlock libjpegOf (const juce::Image& image, bool progressive, bool grey)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr error {};
    cinfo.err = jpeg_std_error (&error);
    jpeg_create_compress (&cinfo);

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The encoder allocates the output buffer itself and reports its address and length through
    // buffer and size.
    jpeg_mem_dest (&cinfo, &buffer, &size);
    cinfo.image_width = (JDIMENSION) image.getWidth();
    cinfo.image_height = (JDIMENSION) image.getHeight();
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults (&cinfo);
    if (progressive)
        jpeg_simple_progression (&cinfo);
    jpeg_start_compress (&cinfo, TRUE);

    // Sized for three samples per pixel, which also covers the single sample of a grey row.
    std::vector<JSAMPLE> row ((size_t) image.getWidth() * 3);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, (int) cinfo.next_scanline);
            if (grey)
                row[(size_t) x] = c.getBrightness() > 0.5f ? 255 : 0;
            else
            {
                row[(size_t) x * 3] = c.getRed();
                row[(size_t) x * 3 + 1] = c.getGreen();
                row[(size_t) x * 3 + 2] = c.getBlue();
            }
        }
        // One scanline is written per call and next_scanline advances with it, which ends the loop
        // after the last row.
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines (&cinfo, rows, 1);
    }
    jpeg_finish_compress (&cinfo);
    jpeg_destroy_compress (&cinfo);

    // The block takes its own copy before the encoder's buffer, allocated by libjpeg with malloc,
    // is released with free.
    juce::MemoryBlock result (buffer, size);
    free (buffer);
    return result;
}

Result checkOf (const juce::MemoryBlock& bytes)
{
    return PictureCheck::check (bytes.getData(), bytes.getSize());
}
} // namespace

TEST (PictureCheck, WholePicturesPassAndDamagedOnesAreRefusedBeforeDecoding)
{
    const auto folder = orvane::test::getTestRoot().getChildFile ("picture-check");
    folder.createDirectory();

    for (const auto& s : pictures::wholeAndDamaged (64, 48, left, right))
    {
        const juce::String name = juce::String (s.name) + s.extension;
        PictureCheck::Info info;
        const auto result = PictureCheck::check (s.bytes.getData(), s.bytes.getSize(), &info);
        // Each sample states whether it should show; one meant to show must come out wellFormed,
        // and a damaged one must not.
        EXPECT_EQ (result == Result::wellFormed, s.shows) << name;
        // A name containing "huge" marks an oversized picture, which must be reported as refused
        // specifically.
        if (name.contains ("huge"))
        {
            EXPECT_EQ (result, Result::refused) << name;
        }

        const auto decoded = PictureCheck::decode (s.bytes.getData(), s.bytes.getSize());
        EXPECT_EQ (decoded.isValid(), s.shows) << name;

        const auto file = folder.getChildFile (name);
        file.replaceWithData (s.bytes.getData(), s.bytes.getSize());
        // Read back from disk, the same bytes must give loadFile the same outcome as check and
        // decode.
        const auto loaded = PictureCheck::loadFile (file);
        EXPECT_EQ (loaded.isValid(), s.shows) << name;

        if (s.shows)
        {
            // check fills info with the dimensions it found, and every whole sample here is 64 by
            // 48.
            EXPECT_EQ (info.width, 64) << name;
            EXPECT_EQ (info.height, 48) << name;
            EXPECT_TRUE (pictures::showsTwoColours (decoded, 64, 48, left, right)) << name;
            EXPECT_TRUE (pictures::showsTwoColours (loaded, 64, 48, left, right)) << name;
        }
    }
    // A missing file and a directory both give an invalid image.
    EXPECT_FALSE (PictureCheck::loadFile (folder.getChildFile ("missing.png")).isValid());
    EXPECT_FALSE (PictureCheck::loadFile (folder).isValid());
    folder.deleteRecursively();
}

TEST (PictureCheck, OtherShapesOfWholePicturesPass)
{
    const auto image = pictures::twoColours (37, 29, left, right);
    juce::Image withAlpha (juce::Image::ARGB, 20, 10, true);
    // The new image starts fully transparent; filling the left half makes it opaque, so after
    // decoding (5, 5) must read alpha 255 and (15, 5) alpha 0.
    juce::Graphics (withAlpha).fillRect (0, 0, 10, 10);

    struct Case { const char* name; juce::MemoryBlock bytes; PictureCheck::Format format; int w, h; };
    const Case cases[] = {
        { "interlaced png", interlacedPng (image), PictureCheck::Format::png, 37, 29 },
        { "interlaced png of one pixel", interlacedPng (pictures::twoColours (1, 1, left, left)), PictureCheck::Format::png, 1, 1 },
        { "png with alpha", pictures::pngOf (withAlpha), PictureCheck::Format::png, 20, 10 },
        { "progressive jpeg", libjpegOf (image, true, false), PictureCheck::Format::jpeg, 37, 29 },
        { "grey jpeg", libjpegOf (image, false, true), PictureCheck::Format::jpeg, 37, 29 },
        { "grey progressive jpeg", libjpegOf (image, true, true), PictureCheck::Format::jpeg, 37, 29 },
        { "gif of one pixel", pictures::gifOf (pictures::twoColours (1, 1, left, left)), PictureCheck::Format::gif, 1, 1 },
    };
    for (const auto& c : cases)
    {
        PictureCheck::Info info;
        ASSERT_EQ (PictureCheck::check (c.bytes.getData(), c.bytes.getSize(), &info), Result::wellFormed) << c.name;
        EXPECT_EQ (info.format, c.format) << c.name;
        const auto decoded = PictureCheck::decode (c.bytes.getData(), c.bytes.getSize());
        ASSERT_TRUE (decoded.isValid()) << c.name;
        EXPECT_EQ (decoded.getWidth(), c.w) << c.name;
        EXPECT_EQ (decoded.getHeight(), c.h) << c.name;
    }

    // The interlaced case is checked for colours too, since its rows are rebuilt from seven passes
    // and a matching size alone would not show that they were.
    const auto interlaced = PictureCheck::decode (cases[0].bytes.getData(), cases[0].bytes.getSize());
    EXPECT_TRUE (pictures::showsTwoColours (interlaced, 37, 29, left, right));
    const auto png = PictureCheck::decode (cases[2].bytes.getData(), cases[2].bytes.getSize());
    EXPECT_EQ (png.getPixelAt (15, 5).getAlpha(), 0);
    EXPECT_EQ (png.getPixelAt (5, 5).getAlpha(), 255);
}

TEST (PictureCheck, APictureCutAtAnyPointIsRefused)
{
    const auto image = pictures::twoColours (24, 16, left, right);
    const std::pair<const char*, juce::MemoryBlock> wholes[] = {
        { "png", pictures::pngOf (image) },
        { "interlaced png", interlacedPng (image) },
        { "jpeg", pictures::jpegOf (image) },
        { "progressive jpeg", libjpegOf (image, true, false) },
        { "gif", pictures::gifOf (image) },
    };
    for (const auto& [name, bytes] : wholes)
    {
        ASSERT_EQ (checkOf (bytes), Result::wellFormed) << name;
        // Every prefix shorter than the whole, from zero bytes up to one byte short, must be
        // refused by check and fail to decode.
        for (size_t cut = 0; cut < bytes.getSize(); ++cut)
        {
            ASSERT_NE (PictureCheck::check (bytes.getData(), cut), Result::wellFormed) << name << " cut at " << (int) cut;
            ASSERT_FALSE (PictureCheck::decode (bytes.getData(), cut).isValid()) << name << " cut at " << (int) cut;
        }
    }
}

TEST (PictureCheck, AFileClaimsAPictureByItsSignatureOrElseItsExtension)
{
    struct Case { const char* head; const char* extension; bool claims; };
    const Case cases[] = {
        { "\x89PNG", ".txt", true }, { "\xff\xd8\xff\xe0", ".png", true }, { "GIF8", "", true },
        { "abcd", ".PNG", true },    { "abcd", ".jpeg", true },             { "abcd", ".Gif", true },
        { "abcd", ".txt", false },   { "abcd", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PictureCheck::claimsPicture (c.head, 4, c.extension), c.claims) << c.head << c.extension;
}

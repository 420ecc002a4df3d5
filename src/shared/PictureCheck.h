#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

/** A bounded check in front of the picture decoders, for pictures that come
    from the network or from a user's files (pack artwork, news pictures,
    profile pictures).

    JUCE 7.0.5 as Debian builds it decodes PNG with the system's libpng, whose
    error handler returns into a stack frame that has already gone: any libpng
    error (a file cut off, a bad checksum, an odd chunk) ends the process. Its
    JPEG reader lets libjpeg carry on after a fatal error, and shows a file cut
    in half in part. Its GIF reader reads past its buffers when the data runs
    out before the last pixel. None of them bounds a picture's size.

    `check` reads the bytes once and passes only a complete picture of bounded
    size that the decoders take without error:
    - PNG: the signature; every chunk whole, its name made of letters and its
      checksum right; IHDR first, with a valid colour type and bit depth and
      bounded dimensions; a palette where one is needed; consecutive IDAT
      chunks whose compressed data inflates to exactly the rows the header
      asks for, each with a valid filter; IEND last.
    - JPEG: SOI; every marker segment whole and valid (quantisation and
      Huffman tables, one baseline, extended or progressive Huffman frame with
      one or three components, scans that use defined tables and cover every
      component); EOI at the end, after the scans' data.
    - GIF: the header and logical screen; every block, extension and colour
      table whole; the first image's descriptor bounded and its compressed
      data decoding to all of its pixels; the trailer at the end.
    The pixel count is bounded before anything is decoded. Arithmetic-coded,
    lossless and hierarchical JPEGs, and PNGs with unknown critical chunks,
    are refused.

    `decode` decodes only what `check` passes: PNG (with only the chunks that
    shape its pixels) and JPEG through JUCE's decoders, GIF (its first image)
    through a bounded decoder of its own.

    Any thread; allocates. */
namespace PictureCheck
{
    enum class Format
    {
        png,
        jpeg,
        gif
    };

    enum class Result
    {
        wellFormed,  ///< safe to decode
        malformed,   ///< cut off, damaged, empty or no picture at all
        refused      ///< larger than allowed, or a kind the decoders cannot take
    };

    /** What `check` found in a well-formed picture. */
    struct Info
    {
        Format format = Format::png;
        int width = 0;
        int height = 0;
    };

    /** The largest side, the most pixels and the largest file accepted. */
    constexpr int maxSide = 16384;
    constexpr juce::int64 maxPixels = 36000000;
    constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

    /** Checks `size` bytes at `data`; fills `info` when they are well formed. */
    Result check (const void* data, size_t size, Info* info = nullptr);

    /** The picture in `size` bytes at `data`, or an invalid image when
        `check` does not pass them. */
    juce::Image decode (const void* data, size_t size);

    /** The picture in `file` (read only when it is at most maxFileBytes
        long), or an invalid image. */
    juce::Image loadFile (const juce::File& file);

    /** `check` of the file's content; a missing, unreadable or too large file
        is malformed or refused. */
    Result checkFile (const juce::File& file, Info* info = nullptr);

    /** Whether a file of this first bytes (at least 4 of them are looked at)
        or, failing a known signature, this extension (".png", ".jpg", ".jpeg",
        ".gif", any case) claims to be a picture of a format checked here. */
    bool claimsPicture (const void* head, size_t size, const juce::String& extension);
} // namespace PictureCheck

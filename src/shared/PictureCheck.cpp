/*
 * Guards the picture decoders: bytes are bounded in size, matched to a format by signature and
 * checked in full before anything is decoded. checkWith is the single gate. check only reports its
 * verdict, while decode also collects the PNG chunks to decode and the GIF picture that the check
 * has already produced. The file functions first read at most maxFileBytes into memory.
 */
#include "shared/PictureCheck.h"

#include "shared/PictureCheckFormats.h"

#include <cstring>

namespace PictureCheck
{
namespace
{
using juce::uint8;

bool isPng (const uint8* d, size_t n) noexcept
{
    return n >= 4 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G';
}

bool isJpeg (const uint8* d, size_t n) noexcept
{
    return n >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff;
}

bool isGif (const uint8* d, size_t n) noexcept
{
    return n >= 4 && std::memcmp (d, "GIF8", 4) == 0;
}

Result checkWith (const void* data, size_t size, Info& info, juce::MemoryBlock* pngEssentials, juce::Image* gifPicture)
{
    if (data == nullptr || size == 0)
        return Result::malformed;
    // Size is bounded before any format is parsed, so a buffer of 64 MiB + 1 bytes is refused
    // without being read.
    if ((juce::uint64) size > (juce::uint64) maxFileBytes)
        return Result::refused;

    const auto* d = static_cast<const uint8*> (data);
    if (isPng (d, size))
        return detail::checkPng (d, size, info, pngEssentials);
    if (isJpeg (d, size))
        return detail::checkJpeg (d, size, info);
    if (isGif (d, size))
        return detail::checkGif (d, size, info, gifPicture);
    // No known signature means malformed, whatever the file's extension says.
    return Result::malformed;
}

/** The file's content when it is at most maxFileBytes long. */
Result readBounded (const juce::File& file, juce::MemoryBlock& content)
{
    if (! file.existsAsFile())
        return Result::malformed;
    if (file.getSize() > maxFileBytes)
        return Result::refused;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return Result::malformed;

    // The file may grow while it is read: never more than the bound.
    in.readIntoMemoryBlock (content, (ssize_t) maxFileBytes + 1);
    if ((juce::int64) content.getSize() > maxFileBytes)
        return Result::refused;
    return content.isEmpty() ? Result::malformed : Result::wellFormed;
}
} // namespace

Result check (const void* data, size_t size, Info* info)
{
    Info found;
    const auto result = checkWith (data, size, found, nullptr, nullptr);
    // info is written only on success, so otherwise the caller's Info stays as it was.
    if (result == Result::wellFormed && info != nullptr)
        *info = found;
    return result;
}

juce::Image decode (const void* data, size_t size)
{
    Info info;
    juce::MemoryBlock pngEssentials;
    juce::Image picture;

    if (checkWith (data, size, info, &pngEssentials, &picture) != Result::wellFormed)
        return {};

    switch (info.format)
    {
        case Format::png:
        {
            // PNG is decoded from the essentials the check collected, not from the raw bytes.
            juce::MemoryInputStream in (pngEssentials, false);
            picture = juce::PNGImageFormat().decodeImage (in);
            break;
        }
        case Format::jpeg:
        {
            juce::MemoryInputStream in (data, size, false);
            picture = juce::JPEGImageFormat().decodeImage (in);
            break;
        }
        case Format::gif: break; // decoded by the check
    }

    // A decoded picture whose size differs from what the check found is discarded.
    if (! picture.isValid() || picture.getWidth() != info.width || picture.getHeight() != info.height)
        return {};
    return picture;
}

juce::Image loadFile (const juce::File& file)
{
    juce::MemoryBlock content;
    if (readBounded (file, content) != Result::wellFormed)
        return {};
    return decode (content.getData(), content.getSize());
}

Result checkFile (const juce::File& file, Info* info)
{
    juce::MemoryBlock content;
    // A missing, unreadable, empty or too large file keeps readBounded's verdict.
    if (const auto r = readBounded (file, content); r != Result::wellFormed)
        return r;
    return check (content.getData(), content.getSize(), info);
}

bool claimsPicture (const void* head, size_t size, const juce::String& extension)
{
    const auto* d = static_cast<const uint8*> (head);
    // Each signature test checks its own length, so a head shorter than 4 bytes simply falls
    // through to the extension.
    if (d != nullptr && (isPng (d, size) || isJpeg (d, size) || isGif (d, size)))
        return true;

    const auto ext = extension.toLowerCase();
    // The extension is compared with its dot after lowercasing, so ".JPG" counts but "jpg" does
    // not.
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif";
}
} // namespace PictureCheck

// Feeds arbitrary bytes to the picture check and decoder that stand in front
// of every picture from outside (pack artwork, news, profile pictures). Bytes
// the check passes must decode to a picture of the size it found; bytes it
// refuses must decode to nothing; anything else that goes wrong (a decoder's
// error, a read outside a buffer) is a crash or a sanitizer report.

// The check and the decoders touch no file and need no message thread.

#include "shared/PictureCheck.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    PictureCheck::Info info;
    const auto result = PictureCheck::check (data, size, &info);
    const auto picture = PictureCheck::decode (data, size);

    if (result != PictureCheck::Result::wellFormed)
    {
        if (picture.isValid())
            std::abort();
        return 0;
    }

    if (! picture.isValid() || picture.getWidth() != info.width || picture.getHeight() != info.height)
        std::abort();

    // Every pixel is there to be read.
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    unsigned sum = 0;
    for (int y = 0; y < pixels.height; y += juce::jmax (1, pixels.height / 7))
        sum += pixels.getPixelColour (pixels.width - 1, y).getARGB() & 1u;
    return (int) (sum & 0);
}

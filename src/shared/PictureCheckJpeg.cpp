// PictureCheck for JPEG: a walk over the marker segments that passes only what
// libjpeg decodes without a fatal error. JUCE's error handler returns from
// libjpeg's fatal errors and lets it carry on in a broken state, so every
// condition libjpeg refuses is refused here first: tables out of range or
// undefined, a frame it cannot convert to RGB, sampling it cannot scale, scan
// parameters out of order, markers it does not know.

#include "shared/PictureCheckFormats.h"

#include <algorithm>
#include <vector>

namespace PictureCheck::detail
{
namespace
{
using juce::uint8;
using juce::uint32;
using juce::uint64;

/** More scans than this make decoding slow for no picture worth having. */
constexpr int maxScans = 100;

/** libjpeg's limit for the blocks of one interleaved scan's unit. */
constexpr int maxBlocksInUnit = 10;

struct Component
{
    int id = 0, h = 1, v = 1, quantTable = 0;
    bool scanned = false;   ///< in any scan (sequential: exactly one)
    bool hasDcFirst = false; ///< progressive: in a first DC scan
};

class JpegWalker
{
public:
    JpegWalker (const uint8* d, size_t n) : data (d), size (n) {}

    Result run (Info& info);

private:
    Result readSegment (uint8 marker, const uint8* seg, size_t length);
    Result readFrame (uint8 marker, const uint8* seg, size_t length);
    Result readHuffmanTables (const uint8* seg, size_t length);
    Result readQuantTables (const uint8* seg, size_t length);
    Result readScan (const uint8* seg, size_t length);
    Result checkScanParameters (int ss, int se, int ah, int al, int count) const;
    bool skipEntropyData();
    bool isComplete() const;
    uint64 blocksOfFirstComponent() const;

    const uint8* data;
    size_t size;
    size_t pos = 2;

    bool haveFrame = false, progressive = false, singleScanTaken = false;
    int width = 0, height = 0, maxH = 1, maxV = 1, scans = 0;
    std::vector<Component> components;
    bool quantDefined[4] {}, dcDefined[4] {}, acDefined[4] {};
    uint64 entropyBytes = 0;
    std::vector<int> scanComponents;
};

Result JpegWalker::run (Info& info)
{
    if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
        return Result::malformed;

    for (;;)
    {
        // A marker: 0xff, any fill bytes 0xff, then its code.
        if (pos >= size || data[pos] != 0xff)
            return Result::malformed;
        while (pos < size && data[pos] == 0xff)
            ++pos;
        if (pos >= size)
            return Result::malformed;

        const uint8 marker = data[pos++];

        if (marker == 0xd9) // EOI
        {
            if (pos != size || ! isComplete())
                return Result::malformed;
            info = { Format::jpeg, width, height };
            return Result::wellFormed;
        }

        if (size - pos < 2)
            return Result::malformed;
        const auto length = (size_t) readBig16 (data + pos);
        if (length < 2 || length > size - pos)
            return Result::malformed;

        const auto* seg = data + pos + 2;
        pos += length;

        if (const auto r = readSegment (marker, seg, length - 2); r != Result::wellFormed)
            return r;

        if (marker == 0xda && ! skipEntropyData())
            return Result::malformed;
    }
}

Result JpegWalker::readSegment (uint8 marker, const uint8* seg, size_t length)
{
    switch (marker)
    {
        case 0xc0: // baseline, extended and progressive Huffman frames
        case 0xc1:
        case 0xc2: return readFrame (marker, seg, length);
        case 0xc4: return readHuffmanTables (seg, length);
        case 0xdb: return readQuantTables (seg, length);
        case 0xdd: return length == 2 ? Result::wellFormed : Result::malformed; // restart interval
        case 0xda: return readScan (seg, length);
        case 0xfe: return Result::wellFormed; // comment
        default: break;
    }

    if (marker >= 0xe0 && marker <= 0xef) // application data
        return Result::wellFormed;

    // Lossless, hierarchical and arithmetic-coded frames are not taken.
    if (marker == 0xc3 || (marker >= 0xc5 && marker <= 0xc7) || (marker >= 0xc9 && marker <= 0xcb)
        || (marker >= 0xcd && marker <= 0xcf))
        return Result::refused;

    return Result::malformed;
}

Result JpegWalker::readFrame (uint8 marker, const uint8* seg, size_t length)
{
    if (haveFrame || length < 6)
        return Result::malformed;

    const int count = seg[5];
    if (length != 6 + 3 * (size_t) count || seg[0] != 8)
        return Result::malformed;

    haveFrame = true;
    progressive = marker == 0xc2;
    height = (int) readBig16 (seg + 1);
    width = (int) readBig16 (seg + 3);

    if (width == 0 || height == 0) // a height given later (DNL) is not taken
        return Result::malformed;

    // Grey and three-component (YCbCr or RGB) pictures convert to RGB.
    if (count != 1 && count != 3)
        return Result::refused;

    for (int i = 0; i < count; ++i)
    {
        Component c;
        c.id = seg[6 + 3 * i];
        c.h = seg[7 + 3 * i] >> 4;
        c.v = seg[7 + 3 * i] & 15;
        c.quantTable = seg[8 + 3 * i];

        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quantTable > 3)
            return Result::malformed;
        for (const auto& other : components)
            if (other.id == c.id)
                return Result::malformed;

        maxH = juce::jmax (maxH, c.h);
        maxV = juce::jmax (maxV, c.v);
        components.push_back (c);
    }

    // libjpeg scales a component only by whole factors.
    for (const auto& c : components)
        if (maxH % c.h != 0 || maxV % c.v != 0)
            return Result::refused;

    return isWithinBounds (width, height) ? Result::wellFormed : Result::refused;
}

Result JpegWalker::readHuffmanTables (const uint8* seg, size_t length)
{
    size_t at = 0;

    while (at < length)
    {
        if (length - at < 17)
            return Result::malformed;

        const int tableClass = seg[at] >> 4, index = seg[at] & 15;
        if (tableClass > 1 || index > 3)
            return Result::malformed;

        // The code lengths must fit the code space, as libjpeg checks them:
        // after the codes of each length the next code must still have that
        // length (an all-ones code is not allowed).
        uint32 total = 0, code = 0;
        for (int bits = 1; bits <= 16; ++bits)
        {
            const uint32 count = seg[at + (size_t) bits];
            total += count;
            code += count;
            if (count > 0 && code >= (1u << bits))
                return Result::malformed;
            code <<= 1;
        }

        if (total > 256 || total > length - at - 17)
            return Result::malformed;

        // Differences of DC coefficients take categories 0 to 15 only.
        if (tableClass == 0)
            for (uint32 i = 0; i < total; ++i)
                if (seg[at + 17 + i] > 15)
                    return Result::malformed;

        (tableClass == 0 ? dcDefined : acDefined)[index] = true;
        at += 17 + total;
    }
    return Result::wellFormed;
}

Result JpegWalker::readQuantTables (const uint8* seg, size_t length)
{
    size_t at = 0;

    while (at < length)
    {
        const int precision = seg[at] >> 4, index = seg[at] & 15;
        if (precision > 1 || index > 3)
            return Result::malformed;

        const size_t tableSize = 1 + 64 * (size_t) (precision + 1);
        if (length - at < tableSize)
            return Result::malformed;

        quantDefined[index] = true;
        at += tableSize;
    }
    return Result::wellFormed;
}

Result JpegWalker::checkScanParameters (int ss, int se, int ah, int al, int count) const
{
    if (! progressive)
        return ss == 0 && se == 63 && ah == 0 && al == 0 ? Result::wellFormed : Result::malformed;

    // libjpeg's progression rules (a DC band, or one component's AC band;
    // a refinement one bit below the previous pass).
    const bool dcBand = ss == 0;
    bool bad = dcBand ? se != 0 : (ss > se || se > 63 || count != 1);
    bad = bad || (ah != 0 && al != ah - 1) || al > 13;
    return bad ? Result::malformed : Result::wellFormed;
}

Result JpegWalker::readScan (const uint8* seg, size_t length)
{
    if (! haveFrame || singleScanTaken || length < 1)
        return Result::malformed;

    const int count = seg[0];
    if (count < 1 || count > 4 || count > (int) components.size() || length != 4 + 2 * (size_t) count)
        return Result::malformed;

    const int ss = seg[1 + 2 * count], se = seg[2 + 2 * count];
    const int ah = seg[3 + 2 * count] >> 4, al = seg[3 + 2 * count] & 15;
    if (const auto r = checkScanParameters (ss, se, ah, al, count); r != Result::wellFormed)
        return r;

    if (++scans > maxScans)
        return Result::refused;

    scanComponents.clear();
    int blocksInUnit = 0;

    for (int i = 0; i < count; ++i)
    {
        const int id = seg[1 + 2 * i], dcTable = seg[2 + 2 * i] >> 4, acTable = seg[2 + 2 * i] & 15;

        int index = -1;
        for (int c = 0; c < (int) components.size(); ++c)
            if (components[(size_t) c].id == id)
                index = c;

        // In frame order, each once.
        if (index < 0 || (! scanComponents.empty() && index <= scanComponents.back()))
            return Result::malformed;
        scanComponents.push_back (index);

        auto& c = components[(size_t) index];
        const bool needsDc = progressive ? (ss == 0 && ah == 0) : true;
        const bool needsAc = progressive ? ss > 0 : true;

        if (dcTable > 3 || acTable > 3 || ! quantDefined[c.quantTable] || (needsDc && ! dcDefined[dcTable])
            || (needsAc && ! acDefined[acTable]) || (! progressive && c.scanned))
            return Result::malformed;

        c.scanned = true;
        c.hasDcFirst = c.hasDcFirst || (ss == 0 && ah == 0);
        blocksInUnit += c.h * c.v;
    }

    if (count > 1 && blocksInUnit > maxBlocksInUnit)
        return Result::malformed;

    // A sequential scan of every component is the only scan libjpeg reads.
    singleScanTaken = ! progressive && scans == 1 && count == (int) components.size();
    return Result::wellFormed;
}

/** Steps over a scan's coded data up to the next marker that is not a
    restart marker; false when the data ends first. */
bool JpegWalker::skipEntropyData()
{
    const auto start = pos;

    while (pos < size)
    {
        if (data[pos] != 0xff)
        {
            ++pos;
            continue;
        }

        auto next = pos + 1;
        while (next < size && data[next] == 0xff)
            ++next;
        if (next >= size)
            return false;

        if (data[next] == 0 || (data[next] >= 0xd0 && data[next] <= 0xd7))
        {
            pos = next + 1; // a stuffed 0xff, or a restart marker
            continue;
        }

        entropyBytes += pos - start;
        return true;
    }
    return false;
}

uint64 JpegWalker::blocksOfFirstComponent() const
{
    const auto& c = components.front();
    const auto w = ((uint64) width * (uint64) c.h + (uint64) maxH - 1) / (uint64) maxH;
    const auto h = ((uint64) height * (uint64) c.v + (uint64) maxV - 1) / (uint64) maxV;
    return ((w + 7) / 8) * ((h + 7) / 8);
}

bool JpegWalker::isComplete() const
{
    if (! haveFrame || scans == 0)
        return false;

    for (const auto& c : components)
        if (! c.scanned || (progressive && ! c.hasDcFirst))
            return false;

    // Every block of a scan takes at least one bit: data far too short for
    // the frame's size is a header claiming a picture that is not there.
    return entropyBytes * 8 >= blocksOfFirstComponent();
}
} // namespace

Result checkJpeg (const uint8* data, size_t size, Info& info)
{
    return JpegWalker (data, size).run (info);
}
} // namespace PictureCheck::detail

#include "shared/SafeValueTreeReader.h"

namespace
{
// Type markers of juce::var's binary form (juce_Variant.cpp).
enum VarMarker
{
    markerInt       = 1,
    markerBoolTrue  = 2,
    markerBoolFalse = 3,
    markerDouble    = 4,
    markerString    = 5,
    markerInt64     = 6,
    markerArray     = 7,
    markerBinary    = 8,
    markerUndefined = 9
};

/** A cursor over bytes already in memory. Every read checks what is left, and
    the first failure sticks, so callers test `failed` once after a step. */
class Cursor
{
public:
    Cursor (const juce::uint8* start, size_t size, const SafeValueTreeReader::Limits& l)
        : data (start), end (start + size), limits (l) {}

    bool failed = false;

    size_t remaining() const noexcept { return (size_t) (end - data); }

    bool fail() noexcept
    {
        failed = true;
        return false;
    }

    juce::uint8 readByte() noexcept
    {
        if (remaining() < 1)
        {
            fail();
            return 0;
        }

        return *data++;
    }

    /** OutputStream::writeCompressedInt form: a size byte (bit 7 = negative,
        low bits = number of little-endian bytes, at most 4) then the bytes. */
    int readCompressedInt() noexcept
    {
        const auto sizeByte = readByte();

        if (failed || sizeByte == 0)
            return 0;

        const int numBytes = sizeByte & 0x7f;

        if (numBytes > 4 || remaining() < (size_t) numBytes)
        {
            fail();
            return 0;
        }

        juce::uint32 value = 0;

        for (int i = 0; i < numBytes; ++i)
            value |= (juce::uint32) data[i] << (8 * i);

        data += numBytes;

        if (value > (juce::uint32) std::numeric_limits<int>::max())
        {
            fail();
            return 0;
        }

        return (sizeByte & 0x80) != 0 ? -(int) value : (int) value;
    }

    /** A count that must be 0 or more and can't claim more items than there
        are bytes left (each item takes at least `minBytesPerItem`). */
    int readCount (int maxAllowed, size_t minBytesPerItem) noexcept
    {
        const int count = readCompressedInt();

        if (failed || count < 0 || count > maxAllowed
            || (size_t) count > remaining() / juce::jmax ((size_t) 1, minBytesPerItem))
        {
            fail();
            return 0;
        }

        return count;
    }

    /** A zero-terminated UTF-8 string. A missing terminator or invalid UTF-8
        fails. */
    juce::String readString() noexcept
    {
        const auto* terminator = static_cast<const juce::uint8*> (std::memchr (data, 0, remaining()));

        if (terminator == nullptr)
        {
            fail();
            return {};
        }

        const auto length = (size_t) (terminator - data);
        const auto* text = reinterpret_cast<const char*> (data);
        data = terminator + 1;
        return makeString (text, length);
    }

    juce::String makeString (const char* text, size_t length) noexcept
    {
        if (length == 0)
            return {};

        if (! juce::CharPointer_UTF8::isValidString (text, (int) length))
        {
            fail();
            return {};
        }

        return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + length));
    }

    const juce::uint8* take (size_t numBytes) noexcept
    {
        if (remaining() < numBytes)
        {
            fail();
            return nullptr;
        }

        const auto* start = data;
        data += numBytes;
        return start;
    }

    /** A number's payload: `numBytes` counts the marker too. */
    juce::var readNumber (juce::uint8 marker, size_t numBytes)
    {
        const size_t size = marker == markerInt ? 4 : 8;

        // JUCE writes numbers with their exact size: any other size
        // is a damaged size field, and reading on from the claimed end
        // would take the following entries apart.
        if (numBytes != size + 1)
            return fail(), juce::var();

        const auto* bytes = take (size);

        if (marker == markerInt)
            return (int) juce::ByteOrder::littleEndianInt (bytes);

        if (marker == markerInt64)
            return (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes);

        double d;
        const auto bits = juce::ByteOrder::littleEndianInt64 (bytes);
        std::memcpy (&d, &bits, sizeof (d));
        return d;
    }

    /** A string's payload: the text and its terminator, which is its last byte. */
    juce::var readString (size_t size)
    {
        const auto* text = reinterpret_cast<const char*> (take (size));

        if (failed)
            return {};

        const auto* terminator = static_cast<const char*> (std::memchr (text, 0, size));

        if (terminator == nullptr || (size_t) (terminator - text) != size - 1)
            return fail(), juce::var();

        return makeString (text, size - 1);
    }

    /** An array's elements, which fill its value (ending at `valueEnd`) exactly. */
    juce::var readArray (int depth, const juce::uint8* valueEnd)
    {
        // Each element takes at least one byte (an empty value).
        const int count = readCount (limits.maxArrayElements, 1);

        if (failed)
            return {};

        juce::Array<juce::var> elements;

        for (int i = 0; i < count && ! failed; ++i)
            elements.add (readVar (depth + 1));

        if (failed)
            return {};

        if (data != valueEnd)
            return fail(), juce::var();

        return juce::var (std::move (elements));
    }

    juce::var readVar (int depth)
    {
        if (depth > limits.maxDepth)
        {
            fail();
            return {};
        }

        const int numBytes = readCompressedInt();

        if (failed || numBytes < 0 || (size_t) numBytes > remaining())
        {
            fail();
            return {};
        }

        if (numBytes == 0)
            return {};

        const auto* valueEnd = data + numBytes;
        const auto marker = readByte();
        juce::var result;

        switch (marker)
        {
            case markerInt:
            case markerInt64:
            case markerDouble: result = readNumber (marker, (size_t) numBytes); break;

            case markerBoolTrue:
            case markerBoolFalse:
                if (numBytes != 1)
                    return fail(), juce::var();

                result = marker == markerBoolTrue;
                break;

            case markerString: result = readString ((size_t) numBytes - 1); break;

            case markerBinary:
            {
                const auto size = (size_t) numBytes - 1;
                const auto* bytes = take (size);

                if (failed)
                    return {};

                result = juce::MemoryBlock (bytes, size);
                break;
            }

            case markerArray: result = readArray (depth, valueEnd); break;

            case markerUndefined: break;

            default:
                // JUCE skips values it does not know, and so do we; its
                // writer never gives one.
                if (limits.exactlyWhatJuceWrites)
                    return fail(), juce::var();

                break;
        }

        if (failed || data > valueEnd)
            return fail(), juce::var();

        data = valueEnd;
        return result;
    }

    /** Whether a name or type is one JUCE's writer could have given: not
        empty, and (when only that is taken) free of control characters. A
        value whose size byte was damaged to 0 leaves its own bytes, which
        start with a size or type marker below 0x20, to be read as the next
        name. */
    bool isWrittenName (const juce::String& name) const noexcept
    {
        if (name.isEmpty())
            return false;

        if (! limits.exactlyWhatJuceWrites)
            return true;

        for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 0x20 || *p == 0x7f)
                return false;

        return true;
    }

    juce::ValueTree readTree (int depth)
    {
        if (depth > limits.maxDepth || ++numTrees > limits.maxTotalTrees)
            return fail(), juce::ValueTree();

        const auto type = readString();

        if (failed || ! isWrittenName (type))
            return fail(), juce::ValueTree();

        juce::ValueTree tree (type);

        // A property is at least a one-character name, its terminator and an
        // empty value: 3 bytes.
        const int numProperties = readCount (limits.maxPropertiesPerTree, 3);

        for (int i = 0; i < numProperties && ! failed; ++i)
        {
            const auto name = readString();

            if (! isWrittenName (name))
                return fail(), juce::ValueTree();

            // JUCE's writer gives each name of a tree once (its properties
            // are a set); a second one is a damaged name.
            if (limits.exactlyWhatJuceWrites && tree.hasProperty (name))
                return fail(), juce::ValueTree();

            auto value = readVar (1);

            if (! failed)
                tree.setProperty (name, std::move (value), nullptr);
        }

        if (failed)
            return {};

        // A child is at least a one-character type, its terminator and two
        // zero counts: 4 bytes.
        const int numChildren = readCount (limits.maxChildrenPerTree, 4);

        for (int i = 0; i < numChildren && ! failed; ++i)
        {
            auto child = readTree (depth + 1);

            if (! failed)
                tree.appendChild (child, nullptr);
        }

        if (failed)
            return {};

        return tree;
    }

private:
    const juce::uint8* data;
    const juce::uint8* const end;
    const SafeValueTreeReader::Limits& limits;
    int numTrees = 0;
};
} // namespace

juce::ValueTree SafeValueTreeReader::readFromData (const void* data, size_t numBytes, const Limits& limits)
{
    if (data == nullptr || numBytes == 0 || (juce::int64) numBytes > limits.maxBytes)
        return {};

    Cursor cursor (static_cast<const juce::uint8*> (data), numBytes, limits);
    auto tree = cursor.readTree (1);

    if (limits.exactlyWhatJuceWrites && cursor.remaining() != 0)
        return {};

    return cursor.failed ? juce::ValueTree() : tree;
}

juce::ValueTree SafeValueTreeReader::readFromStream (juce::InputStream& input, const Limits& limits)
{
    const auto knownLength = input.getNumBytesRemaining();

    if (knownLength > limits.maxBytes)
        return {};

    // Read in chunks up to one byte past the limit, so that a stream of
    // unknown length can't make us hold more than the limit allows.
    juce::MemoryBlock buffer;
    juce::MemoryOutputStream out (buffer, false);
    const auto maxToRead = limits.maxBytes + 1;
    out.writeFromInputStream (input, maxToRead);
    out.flush();

    if ((juce::int64) out.getDataSize() > limits.maxBytes)
        return {};

    return readFromData (out.getData(), out.getDataSize(), limits);
}

juce::ValueTree SafeValueTreeReader::readFromFile (const juce::File& file, const Limits& limits)
{
    if (! file.existsAsFile() || file.getSize() > limits.maxBytes)
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    return readFromStream (in, limits);
}

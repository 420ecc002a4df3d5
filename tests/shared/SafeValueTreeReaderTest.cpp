/*
 * Checks SafeValueTreeReader against the binary form that juce::ValueTree::writeToStream produces.
 * A rich tree from makeRichTree is serialised with toBytes and read back through read, then
 * truncated, randomly damaged, replaced by hand-written streams from craft, and read under
 * tightened Limits. The crafted streams run as parameterised cases under an AllocationCounter, so
 * a stream claiming a huge count must be refused cheaply. Later tests show streams that JUCE's
 * reader and the default reader accept but exactlyWhatJuceWrites refuses, and that readFromFile
 * leaves a file it refuses unchanged.
 */
#include "shared/SafeValueTreeReader.h"

#include "support/AllocationCounter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// Builds one tree holding ints, a 64-bit int, a double, both bools, multi-byte UTF-8 text, an
// empty string, a binary blob, a nested array and two levels of children, so the round-trip,
// truncation and damage tests all pass through these encodings.
juce::ValueTree makeRichTree()
{
    juce::ValueTree root ("Root");
    root.setProperty ("int", 42, nullptr);
    // 1 << 40 does not fit in 32 bits, so this value must keep its int64 kind; isInt64 checks that
    // below.
    root.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("double", -3.25, nullptr);
    root.setProperty ("yes", true, nullptr);
    root.setProperty ("no", false, nullptr);
    root.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("na\xc3\xafve \xe2\x82\xac")), nullptr);
    root.setProperty ("empty", juce::String(), nullptr);
    // The zero byte in the middle means the blob cannot end at a terminator and has to round-trip
    // by its stored size.
    root.setProperty ("blob", juce::MemoryBlock ("\x01\x00\x02", 3), nullptr);

    // An array inside an array makes the reader recurse through array elements;
    // result["array"][0].isArray() checks the inner one survived.
    juce::Array<juce::var> inner { 1, "two", 3.0 };
    juce::Array<juce::var> outer { juce::var (inner), false };
    root.setProperty ("array", outer, nullptr);

    juce::ValueTree child ("Child");
    child.setProperty ("name", "a", nullptr);
    child.appendChild (juce::ValueTree ("Grandchild"), nullptr);
    root.appendChild (child, nullptr);
    root.appendChild (juce::ValueTree ("Second"), nullptr);
    return root;
}

// Uses JUCE's own writer, so each test starts from bytes in exactly the format the reader must
// accept.
juce::MemoryBlock toBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// Reads with default Limits, which later tests compare against Limits with a single field changed.
juce::ValueTree read (const juce::MemoryBlock& block)
{
    return SafeValueTreeReader::readFromData (block.getData(), block.getSize());
}

TEST (SafeValueTreeReader, ReadsWhatJuceWrites)
{
    const auto tree = makeRichTree();
    const auto bytes = toBytes (tree);
    const auto result = read (bytes);

    ASSERT_TRUE (result.isValid());
    // Matching both the source tree and JUCE's own reading of the same bytes shows that the two
    // readers agree on well-formed input.
    EXPECT_TRUE (result.isEquivalentTo (tree)) << result.toXmlString();
    EXPECT_TRUE (result.isEquivalentTo (juce::ValueTree::readFromData (bytes.getData(), bytes.getSize())));

    // Kinds survive, not just values.
    EXPECT_TRUE (result["int64"].isInt64());
    EXPECT_TRUE (result["blob"].isBinaryData());
    EXPECT_TRUE (result["array"][0].isArray());

    // Bytes after the root are ignored, as JUCE does.
    auto withTrailer = bytes;
    // The default reader stops at the end of the root and ignores what follows; the exact form
    // below refuses this same case.
    withTrailer.append ("junk", 4);
    EXPECT_TRUE (read (withTrailer).isEquivalentTo (tree));
}

TEST (SafeValueTreeReader, EveryTruncationIsRefused)
{
    const auto bytes = toBytes (makeRichTree());

    // Every prefix from zero bytes up to one byte short must fail; the full length is left out
    // because ReadsWhatJuceWrites already accepts it.
    for (size_t length = 0; length < bytes.getSize(); ++length)
        EXPECT_FALSE (SafeValueTreeReader::readFromData (bytes.getData(), length).isValid()) << "length " << length;
}

TEST (SafeValueTreeReader, RandomDamageNeverCrashes)
{
    const auto original = toBytes (makeRichTree());
    juce::Random random (1234);

    // The fixed seed 1234 gives the same 2000 damaged streams on every run, so a failure
    // reproduces.
    for (int round = 0; round < 2000; ++round)
    {
        auto damaged = original;
        auto* data = static_cast<juce::uint8*> (damaged.getData());

        // One to four bytes are overwritten at random offsets; offsets may repeat and a new value
        // may equal the old one, so some rounds leave the stream intact.
        for (int i = 0, n = 1 + random.nextInt (4); i < n; ++i)
            data[random.nextInt ((int) damaged.getSize())] = (juce::uint8) random.nextInt (256);

        const auto result = read (damaged);

        // Damage can still produce a valid tree, so the only rule checked on acceptance is a
        // non-empty type; getting here without a crash is the main point.
        if (result.isValid())
        {
            EXPECT_FALSE (result.getType().toString().isEmpty());
        }
    }
}

/** A hand-written stream: root type, then raw bytes for the rest. */
juce::MemoryBlock craft (std::function<void (juce::MemoryOutputStream&)> body)
{
    // writeString writes the text plus a terminating zero; the body then supplies the property
    // count, properties and children as raw bytes.
    juce::MemoryOutputStream out;
    out.writeString ("Root");
    body (out);
    return out.getMemoryBlock();
}

struct CraftedCase
{
    // Used only as a label; the test names come from the case index through the generator at the
    // end of the instantiation.
    const char* what;
    std::function<void (juce::MemoryOutputStream&)> body;
};

class CraftedStream : public ::testing::TestWithParam<CraftedCase> {};

TEST_P (CraftedStream, IsRefusedWithoutHugeWork)
{
    const auto bytes = craft (GetParam().body);

    // JUCE's own reader would reserve or loop over the claimed counts; the
    // bounded reader refuses after a handful of allocations.
    orvane::test::AllocationCounter allocations;
    const auto result = read (bytes);
    // The count is taken straight after read, so it covers only the allocations made while
    // reading.
    const auto count = allocations.getCount();

    EXPECT_FALSE (result.isValid());
    // A reader that reserved or built entries for a claimed 2^31 count would go far past 50
    // allocations, or run out of memory first.
    EXPECT_LT (count, 50u);
}

// Each body follows the root type with a property count, then each property's name, a
// compressed-int value size, a kind byte and a payload, then the child count and children; an int
// property has size 5, one kind byte plus the four bytes of writeInt.
INSTANTIATE_TEST_SUITE_P (
    SafeValueTreeReader, CraftedStream,
    ::testing::Values (
        CraftedCase { "child count 2^31 - 1",
                      [] (auto& out) { out.writeCompressedInt (0); out.writeCompressedInt (0x7fffffff); } },
        CraftedCase { "child count of 2^31 (size byte 4, top bit set)",
                      [] (auto& out) { out.writeCompressedInt (0); out.writeByte (4); out.writeInt ((int) 0x80000000u); } },
        CraftedCase { "property count 2^31 - 1",
                      [] (auto& out) { out.writeCompressedInt (0x7fffffff); } },
        CraftedCase { "negative property count",
                      [] (auto& out) { out.writeCompressedInt (-5); out.writeCompressedInt (0); } },
        CraftedCase { "compressed int of 9 bytes",
                      [] (auto& out) { out.writeByte (9); out.writeInt64 (1); } },
        CraftedCase { "string value claiming 2 GB",
                      [] (auto& out) { out.writeCompressedInt (1); out.writeString ("p"); out.writeCompressedInt (0x7fffffff); out.writeByte (5); out.writeString ("x"); out.writeCompressedInt (0); } },
        CraftedCase { "array claiming 2^31 elements",
                      [] (auto& out) { out.writeCompressedInt (1); out.writeString ("p"); out.writeCompressedInt (6); out.writeByte (7); out.writeCompressedInt (0x7fffffff); out.writeCompressedInt (0); } },
        CraftedCase { "int value shorter than an int",
                      [] (auto& out) { out.writeCompressedInt (1); out.writeString ("p"); out.writeCompressedInt (2); out.writeByte (1); out.writeByte (0); out.writeCompressedInt (0); } },
        CraftedCase { "empty property name",
                      [] (auto& out) { out.writeCompressedInt (1); out.writeString (""); out.writeCompressedInt (0); out.writeCompressedInt (0); } },
        CraftedCase { "child with empty type",
                      [] (auto& out) { out.writeCompressedInt (0); out.writeCompressedInt (1); out.writeString (""); out.writeCompressedInt (0); out.writeCompressedInt (0); } },
        CraftedCase { "invalid UTF-8 in a name",
                      [] (auto& out) { out.writeCompressedInt (1); out.writeByte ((char) 0xff); out.writeByte ((char) 0xfe); out.writeByte (0); out.writeCompressedInt (0); out.writeCompressedInt (0); } },
        CraftedCase { "int value longer than an int (a damaged size field that would swallow what follows)",
                      [] (auto& out) { out.writeCompressedInt (1); out.writeString ("p"); out.writeCompressedInt (14); out.writeByte (1); out.writeInt (7);
                                       // 14 is p's own 5 bytes plus q's 9 (2-byte name, 2-byte
                                       // compressed size, kind byte, 4-byte int), so p's value
                                       // would swallow q whole.
                                       out.writeString ("q"); out.writeCompressedInt (5); out.writeByte (1); out.writeInt (8); out.writeCompressedInt (0); } },
        CraftedCase { "double value of 12 bytes",
                      [] (auto& out) { out.writeCompressedInt (1); out.writeString ("p"); out.writeCompressedInt (13); out.writeByte (4); out.writeDouble (1.0); out.writeInt (0); out.writeCompressedInt (0); } },
        CraftedCase { "bool value with a payload",
                      [] (auto& out) { out.writeCompressedInt (1); out.writeString ("p"); out.writeCompressedInt (3); out.writeByte (2); out.writeByte (0); out.writeByte (0); out.writeCompressedInt (0); } },
        CraftedCase { "text whose terminator is not its last byte",
                      [] (auto& out) { out.writeCompressedInt (1); out.writeString ("p"); out.writeCompressedInt (5); out.writeByte (5); out.writeString ("a"); out.writeByte ('b'); out.writeByte (0); out.writeCompressedInt (0); } },
        CraftedCase { "text without a terminator",
                      [] (auto& out) { out.writeCompressedInt (1); out.writeString ("p"); out.writeCompressedInt (3); out.writeByte (5); out.writeByte ('a'); out.writeByte ('b'); out.writeCompressedInt (0); } },
        CraftedCase { "array whose elements do not fill it",
                      [] (auto& out) { out.writeCompressedInt (1); out.writeString ("p"); out.writeCompressedInt (6); out.writeByte (7); out.writeCompressedInt (1); out.writeCompressedInt (0); out.writeByte (0); out.writeByte (0); out.writeCompressedInt (0); } },
        CraftedCase { "children missing at the end",
                      [] (auto& out) { out.writeCompressedInt (0); out.writeCompressedInt (3); out.writeString ("A"); out.writeCompressedInt (0); out.writeCompressedInt (0); } }),
    [] (const auto& p) { return "case" + std::to_string (p.index); });

TEST (SafeValueTreeReader, LimitsBoundDepthSizeAndCounts)
{
    // 100 nested trees: beyond the default depth of 64.
    juce::ValueTree root ("Level");
    // ValueTree is a shared handle, so reassigning current walks down the chain while root still
    // holds all of it.
    auto current = root;

    for (int i = 0; i < 100; ++i)
    {
        juce::ValueTree next ("Level");
        current.appendChild (next, nullptr);
        current = next;
    }

    // The stream nests 101 trees, counting the root.
    const auto deep = toBytes (root);
    EXPECT_FALSE (read (deep).isValid());

    SafeValueTreeReader::Limits generous;
    generous.maxDepth = 200;
    // The same bytes read once maxDepth is raised to 200, so depth alone caused the refusal above.
    EXPECT_TRUE (SafeValueTreeReader::readFromData (deep.getData(), deep.getSize(), generous).isEquivalentTo (root));

    const auto bytes = toBytes (makeRichTree());

    SafeValueTreeReader::Limits small;
    // One byte below the stream's real size; for example, a 300-byte stream gets maxBytes 299 and
    // must be refused, not read as a prefix.
    small.maxBytes = (juce::int64) bytes.getSize() - 1;
    EXPECT_FALSE (SafeValueTreeReader::readFromData (bytes.getData(), bytes.getSize(), small).isValid());

    // The false flag makes the stream refer to the block without copying it; readFromStream must
    // enforce the same maxBytes.
    juce::MemoryInputStream stream (bytes, false);
    EXPECT_FALSE (SafeValueTreeReader::readFromStream (stream, small).isValid());

    SafeValueTreeReader::Limits fewChildren;
    // The rich root has two children, Child and Second, so a limit of one refuses it.
    fewChildren.maxChildrenPerTree = 1;
    EXPECT_FALSE (SafeValueTreeReader::readFromData (bytes.getData(), bytes.getSize(), fewChildren).isValid());

    SafeValueTreeReader::Limits fewTrees;
    // The rich tree holds four trees (Root, Child, Grandchild, Second), one more than this limit
    // allows.
    fewTrees.maxTotalTrees = 3;
    EXPECT_FALSE (SafeValueTreeReader::readFromData (bytes.getData(), bytes.getSize(), fewTrees).isValid());
}

TEST (SafeValueTreeReader, TheExactFormRefusesWhatJucesWriterNeverGivesThoughJucesReaderTakesIt)
{
    SafeValueTreeReader::Limits exact;
    // All other fields keep their defaults, so exactness is the only difference from read.
    exact.exactlyWhatJuceWrites = true;
    const auto readExact = [&exact] (const juce::MemoryBlock& b)
    { return SafeValueTreeReader::readFromData (b.getData(), b.getSize(), exact); };

    const auto rich = makeRichTree();
    EXPECT_TRUE (readExact (toBytes (rich)).isEquivalentTo (rich));

    // Two flags as a state writes them: "a", its value's size (a compressed
    // int: size byte, then 1), the bool's marker, then "b" the same way.
    const juce::ValueTree flags ("Root", { { "a", true }, { "b", true } });
    const auto flagBytes = toBytes (flags);
    const auto* begin = static_cast<const char*> (flagBytes.getData());
    // std::find takes the first 'a' byte as the property name; +2 skips the name and its
    // terminator, so aValue is the offset of that value's size byte, aValue + 1 its size and
    // aValue + 2 the bool marker.
    const auto aValue = (size_t) (std::find (begin, begin + flagBytes.getSize(), 'a') - begin) + 2;
    // Each call changes one byte of a fresh copy, so flagBytes stays intact for the next case.
    const auto damaged = [&flagBytes] (size_t offset, juce::uint8 value)
    {
        auto bytes = flagBytes;
        static_cast<juce::uint8*> (bytes.getData())[offset] = value;
        return bytes;
    };

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
    } cases[] = {
        { "bytes after the root tree (a child count that lost a bit leaves them)",
          [&flagBytes]
          {
              auto bytes = flagBytes;
              // Two stray bytes after a complete root: read takes them as it takes the trailer in
              // ReadsWhatJuceWrites.
              bytes.append ("\x01\x02", 2);
              return bytes;
          }() },
        { "a property named twice (a name that lost a bit became its neighbour's)", craft (
                                                                                        [] (auto& out)
                                                                                        {
                                                                                            // Two properties both named p, holding the ints 1
                                                                                            // and 2, each written with size 5.
                                                                                            out.writeCompressedInt (2);
                                                                                            for (int value : { 1, 2 })
                                                                                            {
                                                                                                out.writeString ("p");
                                                                                                out.writeCompressedInt (
                                                                                                    5);
                                                                                                out.writeByte (1);
                                                                                                out.writeInt (value);
                                                                                            }
                                                                                            out.writeCompressedInt (0);
                                                                                        }) },
        { "a value size of 0 leaving the value's own bytes to be read as the next name", damaged (aValue + 1, 0) },
        { "a kind marker no value has", damaged (aValue + 2, 0x0a) },
        { "a child type holding a control character", craft (
                                                          [] (auto& out)
                                                          {
                                                              out.writeCompressedInt (0);
                                                              out.writeCompressedInt (1);
                                                              // The literal is split after the escape because a
                                                              // hex escape would otherwise take the following 'C'
                                                              // as another hex digit.
                                                              out.writeString ("\x01"
                                                                               "Child");
                                                              out.writeCompressedInt (0);
                                                              out.writeCompressedInt (0);
                                                          }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The default reader must accept each case, as JUCE's reader on the next line does, while
        // the exact form refuses all of them.
        EXPECT_TRUE (read (c.bytes).isValid()) << "taken as JUCE's reader takes it";
        EXPECT_TRUE (juce::ValueTree::readFromData (c.bytes.getData(), c.bytes.getSize()).isValid());
        EXPECT_FALSE (readExact (c.bytes).isValid());
    }
}

TEST (SafeValueTreeReader, FilesAreReadButNeverChanged)
{
    const auto folder = orvane::test::getTestRoot().getChildFile ("reader");
    folder.createDirectory();

    const auto good = folder.getChildFile ("good");
    const auto tree = makeRichTree();
    {
        juce::FileOutputStream out (good);
        // FileOutputStream appends to an existing file, so rewinding and truncating leaves only
        // this tree even if an earlier run left bytes behind.
        out.setPosition (0);
        out.truncate();
        tree.writeToStream (out);
    }
    EXPECT_TRUE (SafeValueTreeReader::readFromFile (good).isEquivalentTo (tree));

    const auto bad = folder.getChildFile ("bad");
    bad.replaceWithText ("not a tree at all");
    EXPECT_FALSE (SafeValueTreeReader::readFromFile (bad).isValid());
    // A refused file must still hold its original text afterwards.
    EXPECT_EQ (bad.loadFileAsString(), "not a tree at all");

    // A missing file and a directory both give an invalid tree rather than an exception or crash.
    EXPECT_FALSE (SafeValueTreeReader::readFromFile (folder.getChildFile ("missing")).isValid());
    EXPECT_FALSE (SafeValueTreeReader::readFromFile (folder).isValid());
}
} // namespace

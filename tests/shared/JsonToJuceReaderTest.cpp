/*
 * Checks JsonToJuceReader::parse, which turns JSON text into a juce::ValueTree the caller
 * supplies: members and array items that are themselves objects or arrays become child trees, and
 * scalars become properties. The tests fix the ordering and the var kinds produced, accept blank
 * input, and set limits on nesting depth and entry count. Text that is refused must leave the
 * caller's tree exactly as it was.
 */
#include "shared/JsonToJuceReader.h"

#include <gtest/gtest.h>

namespace
{
// Wraps `inner` in `depth` levels of brackets; nested (2, "7") gives "[[7]]".
juce::String nested (int depth, const juce::String& inner = {})
{
    return juce::String::repeatedString ("[", depth) + inner + juce::String::repeatedString ("]", depth);
}

// A flat array of `count` ones; arrayOf (3) gives "[1,1,1]".
juce::String arrayOf (int count)
{
    juce::StringArray items;
    for (int i = 0; i < count; ++i)
        items.add ("1");
    return "[" + items.joinIntoString (",") + "]";
}

juce::StringArray propertyNames (const juce::ValueTree& tree)
{
    juce::StringArray names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());
    return names;
}

juce::StringArray childTypes (const juce::ValueTree& tree)
{
    juce::StringArray types;
    for (const auto& child : tree)
        types.add (child.getType().toString());
    return types;
}
} // namespace

TEST (JsonToJuceReader, ObjectMembersArriveLastToFirstWithTheirKinds)
{
    juce::ValueTree tree ("response");
    JsonToJuceReader reader;

    ASSERT_TRUE (reader.parse (R"({"a":1,"b":{"x":"y"},"c":[1,2],"big":12345678901,"d":2.5,"t":true,"s":"text","n":null})",
                               tree));

    // Children and properties both come in the reverse of the text's order.
    EXPECT_EQ (childTypes (tree), juce::StringArray ({ "c", "b" }));
    // A child's type is its member name; 12345678901 does not fit 32 bits and is held as int64
    // while 1 stays int, and null still creates a property, holding a void var.
    EXPECT_EQ (propertyNames (tree), juce::StringArray ({ "n", "s", "t", "d", "big", "a" }));

    EXPECT_TRUE (tree["a"].isInt());
    EXPECT_TRUE (tree["big"].isInt64());
    EXPECT_EQ ((juce::int64) tree["big"], 12345678901LL);
    EXPECT_TRUE (tree["d"].isDouble());
    EXPECT_TRUE (tree["t"].isBool());
    EXPECT_TRUE (tree["s"].isString());
    EXPECT_TRUE (tree.hasProperty ("n"));
    EXPECT_TRUE (tree["n"].isVoid());

    EXPECT_EQ (tree.getChildWithName ("b")["x"].toString(), "y");
}

TEST (JsonToJuceReader, ArraysKeepTheirOrderAndTurnScalarsIntoIndexedTexts)
{
    juce::ValueTree scalars ("response");
    ASSERT_TRUE (JsonToJuceReader().parse ("[1, 2.5, true]", scalars));
    // Scalars inside an array become string properties named by their index, so both 1 and true
    // read back as the text "1".
    EXPECT_EQ (propertyNames (scalars), juce::StringArray ({ "0", "1", "2" }));
    EXPECT_TRUE (scalars["0"].isString());
    EXPECT_EQ (scalars["0"].toString(), "1");
    EXPECT_EQ (scalars["2"].toString(), "1"); // a boolean var's text

    juce::ValueTree mixed ("response");
    ASSERT_TRUE (JsonToJuceReader().parse (R"([{"k":1},[3]])", mixed));
    // Array items that are objects or arrays become children typed "object" and "array", kept in
    // the text's order.
    EXPECT_EQ (childTypes (mixed), juce::StringArray ({ "object", "array" }));
    EXPECT_EQ (mixed.getChild (1)["0"].toString(), "3");

    // A whole reply that is an array of objects fills the caller's tree.
    juce::ValueTree list ("response");
    ASSERT_TRUE (JsonToJuceReader().parse (R"([{"id":1},{"id":2},{"id":3}])", list));
    ASSERT_EQ (list.getNumChildren(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (list.getChild (i).getType().toString(), "object");
        EXPECT_EQ ((int) list.getChild (i)["id"], i + 1);
    }

    // A pack reply as the service sends it: names arrive as "0", "1".
    juce::ValueTree pack ("response");
    ASSERT_TRUE (JsonToJuceReader().parse (R"({"id":3,"name":"Starter","presets":["Warm Pad","Air"]})", pack));
    EXPECT_EQ (pack.getChildWithName ("presets")["1"].toString(), "Air");
}

TEST (JsonToJuceReader, BlankTextSucceedsWithNothingConverted)
{
    for (auto* text : { "", "   ", "\r\n\t" })
    {
        juce::ValueTree tree ("response");
        // Text that is empty or only whitespace counts as success and adds nothing to the tree.
        EXPECT_TRUE (JsonToJuceReader().parse (text, tree)) << text;
        EXPECT_EQ (tree.getNumProperties(), 0);
        EXPECT_EQ (tree.getNumChildren(), 0);
    }
}

TEST (JsonToJuceReader, RefusedTextLeavesTheTreeAsItWas)
{
    const juce::String refused[] = {
        "<html><body>502 Bad Gateway</body></html>",
        "Internal Server Error",
        "{",
        R"({"a":1)",
        R"({"a":1,"b":[1,2)",
        R"({"a":})",
        "[1,,2",
        nested (JsonToJuceReader::maxDepth + 1),
        nested (10000),
        "{\"a\":" + nested (9999) + "}",
        arrayOf (JsonToJuceReader::maxEntries + 1),
    };

    for (const auto& text : refused)
    {
        juce::ValueTree tree ("response");
        tree.setProperty ("kept", 1, nullptr);
        tree.appendChild (juce::ValueTree ("keptChild"), nullptr);

        // Whatever the reason for refusal (not JSON, cut off, a missing value, or past the depth
        // or entry limits), the tree keeps its one property and one child.
        EXPECT_FALSE (JsonToJuceReader().parse (text, tree)) << text.substring (0, 60);
        EXPECT_EQ (propertyNames (tree), juce::StringArray ({ "kept" }));
        EXPECT_EQ (childTypes (tree), juce::StringArray ({ "keptChild" }));
    }
}

TEST (JsonToJuceReader, BoundsAreInclusiveAndIgnoreBracketsInsideStrings)
{
    juce::ValueTree deep ("response");
    // Exactly maxDepth levels and exactly maxEntries items are accepted; one more of either is
    // refused in the previous test.
    EXPECT_TRUE (JsonToJuceReader().parse (nested (JsonToJuceReader::maxDepth, "7"), deep));

    juce::ValueTree wide ("response");
    EXPECT_TRUE (JsonToJuceReader().parse (arrayOf (JsonToJuceReader::maxEntries), wide));
    EXPECT_EQ (wide.getNumProperties(), JsonToJuceReader::maxEntries);

    // Brackets, commas and escaped quotes inside a string are text.
    const auto text = "{\"s\":\"" + juce::String::repeatedString ("[{,\\\"", 20000) + "\"}";
    juce::ValueTree tree ("response");
    EXPECT_TRUE (JsonToJuceReader().parse (text, tree));
    EXPECT_EQ (tree["s"].toString().length(), 20000 * 4);
}

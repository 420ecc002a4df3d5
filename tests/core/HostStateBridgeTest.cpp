#include "core/HostStateBridge.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// The host-state bridge on its own, with a stand-in processor: what it
// writes comes back whole, and a chunk that is not this processor's is
// refused before the processor hears of it.

namespace
{
/** A stand-in processor: a preset record and a state node it writes, and the
    chunks it was handed. */
struct StandIn
{
    juce::Identifier nodeType { "Tidewick" };
    juce::ValueTree record { "meta" };
    juce::ValueTree node { "Tidewick" };
    std::vector<juce::ValueTree> taken;

    HostStateBridge::Collaborators make()
    {
        HostStateBridge::Collaborators c;
        c.getStateNodeType = [this] { return nodeType; };
        c.isStoredParameter = [] (const juce::Identifier& type)
        { return type == juce::Identifier ("intPlugEnabled") || type == juce::Identifier ("Gain"); };
        c.writeChunk = [this] (juce::ValueTree& root)
        {
            root.copyPropertiesFrom (record, nullptr);
            root.appendChild (node.createCopy(), nullptr);
        };
        c.takeChunk = [this] (const juce::ValueTree& root) { taken.push_back (root.createCopy()); };
        return c;
    }
};

juce::MemoryBlock bytesOf (const juce::ValueTree& root)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    root.writeToStream (out);
    out.flush();
    return block;
}

juce::String hexOf (const juce::ValueTree& tree)
{
    const auto bytes = bytesOf (tree);
    return juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0);
}

/** A node as the processor writes it: parameters, strips, a slot with a
    link, the session. */
juce::ValueTree soundNode (const juce::Identifier& type)
{
    juce::ValueTree node (type);
    node.setProperty ("numOfMods", 2, nullptr);
    node.setProperty ("loaded_preset", "Warm", nullptr);
    node.appendChild (juce::ValueTree ("Gain", { { "value", 0.3 }, { "units", "dB" } }), nullptr);
    node.appendChild (juce::ValueTree ("intPlugEnabled", { { "value", 1 } }), nullptr);
    node.appendChild (juce::ValueTree ("inNode", { { "gain", 0.5 } }), nullptr);
    node.appendChild (juce::ValueTree ("outNode"), nullptr);
    node.appendChild (juce::ValueTree ("session", { { "zoom", 2 } }), nullptr);

    juce::ValueTree mod ("mod1", { { "modType", 2 } });
    juce::ValueTree links ("modLinks");
    links.appendChild (juce::ValueTree ("link", { { "paramIndex", 0 }, { "scalar", 0.25 } }), nullptr);
    mod.appendChild (links, nullptr);
    node.appendChild (mod, nullptr);
    return node;
}

juce::ValueTree soundRoot (const juce::Identifier& type)
{
    juce::ValueTree root ("state", { { "name", "Warm" }, { "plugin_version", "1.2" } });
    root.appendChild (juce::ValueTree ("asset", { { "id", 5 } }), nullptr);
    root.appendChild (soundNode (type), nullptr);
    return root;
}

void deliver (HostStateBridge& bridge, const juce::MemoryBlock& chunk)
{
    bridge.setStateInformation (chunk.getData(), (int) chunk.getSize());
}
} // namespace

//==============================================================================
TEST (HostStateBridge, SaveThenLoadHandsBackWhatWasWrittenBitForBit)
{
    StandIn source;
    source.record.setProperty ("name", "Warm", nullptr);
    source.node = soundNode (source.nodeType);
    HostStateBridge saver (source.make());

    juce::MemoryBlock chunk;
    chunk.fillWith (0xee); // replaced, not appended to
    chunk.setSize (7);
    saver.getStateInformation (chunk);

    StandIn target;
    HostStateBridge loader (target.make());
    deliver (loader, chunk);

    ASSERT_EQ (target.taken.size(), 1u);
    const auto& root = target.taken.front();
    EXPECT_TRUE (root.hasType ("state"));
    EXPECT_EQ (root["name"].toString(), "Warm");
    EXPECT_TRUE (root.getChildWithName (source.nodeType).isEquivalentTo (source.node));

    // Writing the taken chunk again gives the same bytes: the bridge adds
    // and drops nothing.
    EXPECT_EQ (bytesOf (root), chunk);
}

TEST (HostStateBridge, SoundChunkFormsAreTaken)
{
    const struct
    {
        const char* name;
        juce::Identifier nodeType;
        std::function<juce::ValueTree()> makeRoot;
    } cases[] = {
        { "the current form", "Tidewick", [] { return soundRoot ("Tidewick"); } },
        { "a node under the product's former name", "Tidewick", [] { return soundRoot ("Selvane"); } },
        { "the older hexadecimal text form", "Tidewick",
          [] {
              return juce::ValueTree ("state", { { "state", hexOf (soundNode ("Tidewick")) } });
          } },
        { "no node at all (the previous one is applied again)", "Tidewick",
          [] {
              return juce::ValueTree ("state", { { "name", "Warm" } });
          } },
        { "another product's node beside no node of ours (the previous one is applied again)", "Tidewick",
          [] { return soundRoot ("Other"); } },
        { "stored numbers as decimal text", "Tidewick",
          []
          {
              auto root = soundRoot ("Tidewick");
              root.getChild (1).setProperty ("numOfMods", "3", nullptr);
              return root;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StandIn target;
        target.nodeType = c.nodeType;
        HostStateBridge bridge (target.make());

        const auto root = c.makeRoot();
        deliver (bridge, bytesOf (root));

        ASSERT_EQ (target.taken.size(), 1u);
        EXPECT_TRUE (target.taken.front().isEquivalentTo (root));
    }
}

TEST (HostStateBridge, DamagedOrForeignChunksAreRefusedWhole)
{
    const auto withNode = [] (std::function<void (juce::ValueTree & node)> edit)
    {
        return [edit]
        {
            auto root = soundRoot ("Tidewick");
            auto node = root.getChildWithName ("Tidewick");
            edit (node);
            return bytesOf (root);
        };
    };

    const struct
    {
        const char* name;
        std::function<juce::MemoryBlock()> makeChunk;
    } cases[] = {
        { "empty", [] { return juce::MemoryBlock(); } },
        { "not a tree", [] { return juce::MemoryBlock ("garbage bytes", 13); } },
        { "cut short",
          []
          {
              auto bytes = bytesOf (soundRoot ("Tidewick"));
              bytes.setSize (bytes.getSize() / 2);
              return bytes;
          } },
        { "another product's parameters in the older text form",
          []
          {
              juce::ValueTree node ("Other");
              node.appendChild (juce::ValueTree ("Volume", { { "value", 1 } }), nullptr);
              return bytesOf (juce::ValueTree ("state", { { "state", hexOf (node) } }));
          } },
        { "a parameter this processor never writes",
          withNode (
              [] (auto& node) {
                  node.appendChild (juce::ValueTree ("Volume", { { "value", 1 } }), nullptr);
              }) },
        { "a key a parameter never writes",
          withNode ([] (auto& node) { node.getChildWithName ("Gain").setProperty ("colour", 3, nullptr); }) },
        { "text where a parameter value belongs",
          withNode ([] (auto& node) { node.getChildWithName ("Gain").setProperty ("value", "loud", nullptr); }) },
        { "a value that is not finite",
          withNode ([] (auto& node)
                    { node.getChildWithName ("Gain").setProperty ("value", std::nan (""), nullptr); }) },
        { "a child below a parameter",
          withNode ([] (auto& node) { node.getChildWithName ("Gain").appendChild (juce::ValueTree ("x"), nullptr); }) },
        { "a slot count that is not a number",
          withNode ([] (auto& node) { node.setProperty ("numOfMods", "many", nullptr); }) },
        { "a preset name that is not text",
          withNode ([] (auto& node) { node.setProperty ("loaded_preset", 12, nullptr); }) },
        { "a modulator type that is not a number",
          withNode ([] (auto& node) { node.getChildWithName ("mod1").setProperty ("modType", "lfo", nullptr); }) },
        { "a link target that is not a number",
          withNode (
              [] (auto& node)
              { node.getChildWithName ("mod1").getChild (0).getChild (0).setProperty ("paramIndex", "x", nullptr); }) },
        { "a binary value",
          withNode ([] (auto& node) { node.setProperty ("blob", juce::var (juce::MemoryBlock (4)), nullptr); }) },
        { "a binary value in the asset",
          []
          {
              auto root = soundRoot ("Tidewick");
              root.getChildWithName ("asset").setProperty ("blob", juce::var (juce::MemoryBlock (4)), nullptr);
              return bytesOf (root);
          } },
        { "hexadecimal text that holds no tree",
          [] {
              return bytesOf (juce::ValueTree ("state", { { "state", "0badc0de" } }));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StandIn target;
        HostStateBridge bridge (target.make());

        const auto chunk = c.makeChunk();
        deliver (bridge, chunk);
        bridge.setStateInformation (nullptr, 10);
        bridge.setStateInformation (chunk.getData(), 0);

        EXPECT_TRUE (target.taken.empty());
    }
}

//==============================================================================
TEST (HostStateBridge, TheNewestHandedOverNodeStaysPendingUntilItsJobFinishes)
{
    StandIn standIn;
    HostStateBridge bridge (standIn.make());
    const juce::ValueTree previous ("Tidewick", { { "which", "previous" } });
    const juce::ValueTree first ("Tidewick", { { "which", "first" } });
    const juce::ValueTree second ("Tidewick", { { "which", "second" } });

    EXPECT_FALSE (bridge.isStatePending());
    EXPECT_FALSE (bridge.getPendingNode (previous).isValid());
    EXPECT_FALSE (bridge.startNewestHandOver().has_value());

    // Two hand-overs before a job starts: only the newest is started, once.
    bridge.handOver (first, true);
    bridge.handOver (second, true);
    EXPECT_TRUE (bridge.isStatePending());
    EXPECT_EQ (bridge.getPendingNode (previous), second);

    const auto job = bridge.startNewestHandOver();
    ASSERT_TRUE (job.has_value());
    EXPECT_TRUE (job->hasNode);
    EXPECT_EQ (job->node, second);
    EXPECT_FALSE (bridge.startNewestHandOver().has_value());

    // A hand-over without a node stands for the previous state.
    bridge.handOver ({}, false);
    EXPECT_EQ (bridge.getPendingNode (previous), previous);

    // The older job finishing leaves the newer hand-over pending.
    bridge.finishHandOver (job->generation);
    EXPECT_TRUE (bridge.isStatePending());

    const auto next = bridge.startNewestHandOver();
    ASSERT_TRUE (next.has_value());
    EXPECT_FALSE (next->hasNode);
    EXPECT_GT (next->generation, job->generation);

    bridge.finishHandOver (next->generation);
    EXPECT_FALSE (bridge.isStatePending());
    EXPECT_FALSE (bridge.getPendingNode (previous).isValid());
    EXPECT_FALSE (bridge.startNewestHandOver().has_value());
}

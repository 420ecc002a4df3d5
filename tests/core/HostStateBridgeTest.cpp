/*
 * Tests HostStateBridge, which turns a processor's state into the host's chunk and reads it back.
 * The first half uses StandIn collaborators. writeChunk fills the root from a record and a node,
 * and takeChunk keeps a copy of every root the bridge accepts, so an empty taken list means a
 * chunk was refused. These tests cover round trips, the accepted chunk forms, damaged and foreign
 * chunks, checks on ranges, skews and product settings, JUCE's VST3 trailer, and the generations
 * of hand-overs. The second half builds real MidiParam, ChannelStrip and HostParameter objects and
 * modulator lists in Parts, and routes chunks through writeStateInto and LoadStateNode. It checks
 * what applyStateNode restores and what the host is shown while a state waits to be applied.
 */
#include "core/HostStateBridge.h"

#include "core/ChannelStrip.h"
#include "core/SimpleLimiter.h"
#include "modulation/ModulationFunctions.h"
#include "parameters/HostParameter.h"
#include "parameters/MidiParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

// The host-state bridge on its own, with a stand-in processor: what it
// writes comes back whole, and a chunk that is not this processor's is
// refused before the processor hears of it.

namespace
{
/** A stand-in processor: a preset record and a state node it writes, and the
    chunks it was handed. Its "Mix" and its strips' parameters keep their own
    skews through a restore, its "Gain" takes the stored one; its own part
    holds a limiter's settings. */
struct StandIn
{
    juce::Identifier nodeType { "Tidewick" };
    juce::ValueTree record { "meta" };
    juce::ValueTree node { "Tidewick" };
    // Every root the bridge passed to takeChunk, copied; a fresh StandIn per case keeps the count
    // to that case's deliveries.
    std::vector<juce::ValueTree> taken;

    // Volume's fixed skew in the strips; tests write this same value into Volume ranges, so only a
    // different value is refused.
    static constexpr float volumeSkew = 2.9515774f;

    HostStateBridge::Collaborators make()
    {
        HostStateBridge::Collaborators c;
        c.getStateNodeType = [this] { return nodeType; };
        // Only these three parameter children are allowed at node level; a "Volume" there counts
        // as a parameter this processor never writes.
        c.isStoredParameter = [] (const juce::Identifier& type)
        {
            return type == juce::Identifier ("intPlugEnabled") || type == juce::Identifier ("Gain")
                   || type == juce::Identifier ("Mix");
        };
        c.isStoredStripParameter = [] (const juce::Identifier& type)
        { return type == juce::Identifier ("Volume") || type == juce::Identifier ("Pan"); };
        // "Mix" must carry skew 1. Every other node parameter returns nullopt, so its stored skew
        // is taken as it is.
        c.getFixedSkew = [] (const juce::Identifier& type)
        { return type == juce::Identifier ("Mix") ? std::optional<float> (1.0f) : std::nullopt; };
        // Pan and any other strip parameter get skew 1; only Volume gets volumeSkew.
        c.getFixedStripSkew = [] (const juce::Identifier& type)
        { return type == juce::Identifier ("Volume") ? volumeSkew : 1.0f; };
        // These are the product's own node keys. A misspelt key such as "productValeu" is refused,
        // while numOfMods and loaded_preset pass without being in this list.
        c.isStoredNodeProperty = [] (const juce::Identifier& key)
        {
            return key == juce::Identifier ("productValue") || key == juce::Identifier ("limThreshold")
                   || key == juce::Identifier ("limAtt") || key == juce::Identifier ("limRel");
        };
        // Lets SimpleLimiter decide whether the threshold, attack and release values are ones its
        // panel can set.
        c.isSoundProductPart = [] (const juce::ValueTree& stateNode)
        { return SimpleLimiter::holdsSettingsThePanelSets (stateNode); };
        c.writeChunk = [this] (juce::ValueTree& root)
        {
            // The root gets the record's properties and a copy of the node, so the chunk carries
            // the name beside the node.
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
    // The false argument makes the stream overwrite the block rather than append. Flushing before
    // the return leaves every written byte in the block.
    juce::MemoryOutputStream out (block, false);
    root.writeToStream (out);
    out.flush();
    return block;
}

juce::String hexOf (const juce::ValueTree& tree)
{
    const auto bytes = bytesOf (tree);
    // The hex text has no separators (group size 0); the older chunk form stores it in a "state"
    // property.
    return juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0);
}

/** A node as the processor writes it: parameters, strips, a slot with a
    link, the session. */
juce::ValueTree soundNode (const juce::Identifier& type)
{
    juce::ValueTree node (type);
    node.setProperty ("numOfMods", 2, nullptr);
    node.setProperty ("loaded_preset", "Warm", nullptr);
    node.appendChild (juce::ValueTree ("Gain", { { "value", 0.3f }, { "units", "dB" } }), nullptr);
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
    // The asset is the first child and the node the second, which is why tests reach the node with
    // getChild (1).
    juce::ValueTree root ("state", { { "name", "Warm" }, { "plugin_version", "1.2" } });
    root.appendChild (juce::ValueTree ("asset", { { "id", 5 } }), nullptr);
    root.appendChild (soundNode (type), nullptr);
    return root;
}

void deliver (HostStateBridge& bridge, const juce::MemoryBlock& chunk)
{
    bridge.setStateInformation (chunk.getData(), (int) chunk.getSize());
}

/** Gives a parameter child the ranges a parameter writes: -24..24 dB (its
    middle at -6 dB with the skew 0.5), the current range as the editor
    narrowed it. */
void writeRanges (juce::ValueTree param, double skew = 0.5)
{
    param.setProperty ("UnQ_Prop_MaxRange_min", -24.0, nullptr)
        .setProperty ("UnQ_Prop_MaxRange_max", 24.0, nullptr)
        .setProperty ("UnQ_Prop_MaxRange_skew", skew, nullptr)
        .setProperty ("UnQ_Prop_CurrentRange_min", -12.0, nullptr)
        .setProperty ("UnQ_Prop_CurrentRange_max", 12.0, nullptr)
        .setProperty ("QIndex", 0, nullptr)
        .setProperty ("pitch_QIndex", 1, nullptr)
        .setProperty ("value", 3.0, nullptr);
    param.getOrCreateChildWithName ("Automator", nullptr);
}

/** JUCE's VST3 trailer: a zero field, the private part, its size, the text. */
juce::MemoryBlock juceTrailer (const juce::MemoryBlock& privatePart, const char* text = "JUCEPrivateData")
{
    // Layout: an 8-byte zero, the private part, its size as 8 bytes, then the text. With an empty
    // private part, the size field starts at byte 8.
    juce::MemoryOutputStream out;
    out.writeInt64 (0);
    out.write (privatePart.getData(), privatePart.getSize());
    out.writeInt64 ((juce::int64) privatePart.getSize());
    out << text;
    return out.getMemoryBlock();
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
    // The block is filled with 0xee and shrunk to 7 bytes, so any leftover bytes would make the
    // final comparison fail.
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

// Each form is accepted and handed to takeChunk unchanged, as isEquivalentTo checks; even the hex
// form and the node under the former name arrive as delivered.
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
              // numOfMods as the text "3" instead of a number.
              root.getChild (1).setProperty ("numOfMods", "3", nullptr);
              return root;
          } },
        { "a node without a parameter a later version added (it keeps its default)", "Tidewick",
          []
          {
              auto root = soundRoot ("Tidewick");
              auto node = root.getChildWithName ("Tidewick");
              node.removeChild (node.getChildWithName ("Gain"), nullptr);
              return root;
          } },
        { "ranges as a parameter writes them, the current range narrowed in the editor", "Tidewick",
          []
          {
              auto root = soundRoot ("Tidewick");
              auto node = root.getChildWithName ("Tidewick");
              writeRanges (node.getChildWithName ("Gain"));
              auto volume = node.getChildWithName ("inNode").getOrCreateChildWithName ("Volume", nullptr);
              writeRanges (volume, StandIn::volumeSkew);
              // Volume's current range is widened to the full maximum end (24), while Gain keeps
              // the narrowed range writeRanges gives it.
              volume.setProperty ("UnQ_Prop_CurrentRange_max", 24.0, nullptr);
              node.setProperty ("productValue", 17, nullptr);
              return root;
          } },
        { "a value in beat steps, beyond the unquantised range", "Tidewick",
          []
          {
              auto root = soundRoot ("Tidewick");
              auto gain = root.getChildWithName ("Tidewick").getChildWithName ("Gain");
              writeRanges (gain);
              // With QIndex 3 the value 64 is accepted even though it lies outside -24..24.
              gain.setProperty ("QIndex", 3, nullptr).setProperty ("value", 64.0, nullptr);
              return root;
          } },
        // The stored value is the host's view: a host's automation sets it
        // anywhere in the maximum range (the sound takes the nearer end of
        // the current range), an inverted parameter stores it mirrored.
        { "a value outside the current range the editor narrowed, inside the maximum range", "Tidewick",
          []
          {
              auto root = soundRoot ("Tidewick");
              auto node = root.getChildWithName ("Tidewick");
              writeRanges (node.getChildWithName ("Gain"));
              node.getChildWithName ("Gain").setProperty ("value", -23.5, nullptr);
              auto volume = node.getChildWithName ("inNode").getOrCreateChildWithName ("Volume", nullptr);
              writeRanges (volume, StandIn::volumeSkew);
              volume.setProperty ("value", 20.0, nullptr);
              return root;
          } },
        { "a value at its range's end as a float rounds it", "Tidewick",
          []
          {
              auto root = soundRoot ("Tidewick");
              auto gain = root.getChildWithName ("Tidewick").getChildWithName ("Gain");
              writeRanges (gain);
              // One float step below -24 is accepted as the rounding of a value stored at the
              // range's start.
              gain.setProperty ("value", (double) std::nextafter (-24.0f, -25.0f), nullptr);
              return root;
          } },
        { "the limiter's settings at the ends of its panel's ranges", "Tidewick",
          []
          {
              auto root = soundRoot ("Tidewick");
              root.getChildWithName ("Tidewick")
                  .setProperty ("limThreshold", -12.0, nullptr)
                  .setProperty ("limAtt", 0.8f, nullptr)
                  .setProperty ("limRel", 3840000.0, nullptr);
              return root;
          } },
    };

    // A new StandIn and bridge per case, so a delivery in one case cannot change another case's
    // result.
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
    // Returns a chunk maker: a valid sound root whose node the given edit damages, written out as
    // bytes.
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
        { "bytes left over after the tree",
          []
          {
              auto bytes = bytesOf (soundRoot ("Tidewick"));
              // Five bytes, "Gain" and its terminating nul, follow the tree's own bytes.
              bytes.append ("Gain", 5);
              return bytes;
          } },
        { "a parameter twice (a damaged name became another parameter's)",
          withNode ([] (auto& node) { node.appendChild (node.getChildWithName ("Gain").createCopy(), nullptr); }) },
        { "a strip parameter twice",
          withNode (
              [] (auto& node)
              {
                  auto strip = node.getChildWithName ("inNode");
                  strip.appendChild (juce::ValueTree ("Volume", { { "value", 0.0 } }), nullptr);
                  strip.appendChild (juce::ValueTree ("Volume", { { "value", -6.0 } }), nullptr);
              }) },
        { "a strip child the strips never write",
          withNode ([] (auto& node)
                    { node.getChildWithName ("inNode").appendChild (juce::ValueTree ("Gain"), nullptr); }) },
        { "a parameter with two automators", withNode (
                                                 [] (auto& node)
                                                 {
                                                     auto gain = node.getChildWithName ("Gain");
                                                     gain.appendChild (juce::ValueTree ("Automator"), nullptr);
                                                     gain.appendChild (juce::ValueTree ("Automator"), nullptr);
                                                 }) },
        { "a slot with two link lists",
          withNode ([] (auto& node)
                    { node.getChildWithName ("mod1").appendChild (juce::ValueTree ("modLinks"), nullptr); }) },
        { "two nodes of the processor",
          []
          {
              auto root = soundRoot ("Tidewick");
              root.appendChild (soundNode ("Tidewick"), nullptr);
              return bytesOf (root);
          } },
        { "a node property the product never writes (a damaged name)",
          withNode ([] (auto& node) { node.setProperty ("productValeu", 17, nullptr); }) },
        { "a slot count beyond the list's limit",
          withNode ([] (auto& node)
                    { node.setProperty ("numOfMods", HostStateBridge::maxModulatorsPerList + 1, nullptr); }) },
        { "a negative slot count", withNode ([] (auto& node) { node.setProperty ("numOfMetaMods", -1, nullptr); }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StandIn target;
        HostStateBridge bridge (target.make());

        const auto chunk = c.makeChunk();
        deliver (bridge, chunk);
        // A null pointer with a size, and a zero size with real data, are also delivered; neither
        // may reach takeChunk.
        bridge.setStateInformation (nullptr, 10);
        bridge.setStateInformation (chunk.getData(), 0);

        EXPECT_TRUE (target.taken.empty());
    }
}

// Each case damages one range property of a parameter written by writeRanges. Every case is tried
// on a node parameter, a strip parameter with its own skew, and a modulator parameter, and each
// must be refused.
TEST (HostStateBridge, RangesNoParameterHoldsAreRefusedWholeWhereverAParameterIsStored)
{
    const struct
    {
        const char* what;
        std::function<void (juce::ValueTree& param)> edit;
    } cases[] = {
        { "a skew of 0", [] (auto& p) { p.setProperty ("UnQ_Prop_MaxRange_skew", 0.0, nullptr); } },
        { "a negative skew", [] (auto& p) { p.setProperty ("UnQ_Prop_MaxRange_skew", -0.5, nullptr); } },
        { "an absurd skew (2.95 with an exponent bit flipped)",
          [] (auto& p) { p.setProperty ("UnQ_Prop_MaxRange_skew", 193434.578125, nullptr); } },
        { "a skew past a float", [] (auto& p) { p.setProperty ("UnQ_Prop_MaxRange_skew", 1.0e39, nullptr); } },
        { "an absurdly small skew", [] (auto& p) { p.setProperty ("UnQ_Prop_MaxRange_skew", 1.0e-5f, nullptr); } },
        { "a maximum range ending where it starts",
          [] (auto& p) { p.setProperty ("UnQ_Prop_MaxRange_max", -24.0, nullptr); } },
        { "a maximum range end past a float",
          [] (auto& p) { p.setProperty ("UnQ_Prop_MaxRange_max", 1.0e39, nullptr); } },
        { "a current range starting below the maximum range",
          [] (auto& p) { p.setProperty ("UnQ_Prop_CurrentRange_min", -30.0, nullptr); } },
        { "a current range ending above the maximum range",
          [] (auto& p) { p.setProperty ("UnQ_Prop_CurrentRange_max", 24.5, nullptr); } },
        { "a reversed current range",
          [] (auto& p)
          {
              p.setProperty ("UnQ_Prop_CurrentRange_min", 12.0, nullptr)
                  .setProperty ("UnQ_Prop_CurrentRange_max", -12.0, nullptr);
          } },
        { "a current range ending nearer its start than the editor's thumbs go (a tenth, through the skew)",
          [] (auto& p)
          {
              p.setProperty ("UnQ_Prop_CurrentRange_min", -24.0, nullptr)
                  .setProperty ("UnQ_Prop_CurrentRange_max", -23.9f, nullptr);
          } },
        { "a current range starting nearer the end than the editor's thumbs go",
          [] (auto& p)
          {
              p.setProperty ("UnQ_Prop_CurrentRange_min", 23.95f, nullptr)
                  .setProperty ("UnQ_Prop_CurrentRange_max", 24.0, nullptr);
          } },
        { "a reversed beat range",
          [] (auto& p)
          {
              p.setProperty ("Beat_Prop_CurrentRange_min", 1.0, nullptr)
                  .setProperty ("Beat_Prop_CurrentRange_max", 0.5, nullptr);
          } },
        { "a value beyond its range", [] (auto& p) { p.setProperty ("value", 30.0, nullptr); } },
        { "a value just below its range, past a float's rounding",
          [] (auto& p) { p.setProperty ("value", -24.001f, nullptr); } },
        // A parameter writes its floats: a double no float equals is damage,
        // in range or not (24 with its exponent's top bit lost).
        { "a current range end no float equals",
          [] (auto& p) { p.setProperty ("UnQ_Prop_CurrentRange_max", 1.335044315104321e-307, nullptr); } },
        { "a value no float equals, inside its range",
          [] (auto& p) { p.setProperty ("value", 3.0000000000000004, nullptr); } },
        { "a quantisation step no parameter knows", [] (auto& p) { p.setProperty ("QIndex", 12, nullptr); } },
        { "a pitch step no parameter knows", [] (auto& p) { p.setProperty ("pitch_QIndex", 0x1000, nullptr); } },
    };

    // A node parameter, a strip's (with its own skew) and a modulator's.
    const std::pair<std::function<juce::ValueTree (juce::ValueTree&)>, double> places[] = {
        { [] (juce::ValueTree& node) { return node.getChildWithName ("Gain"); }, 0.5 },
        { [] (juce::ValueTree& node)
          { return node.getChildWithName ("inNode").getOrCreateChildWithName ("Volume", nullptr); },
          StandIn::volumeSkew },
        { [] (juce::ValueTree& node)
          { return node.getChildWithName ("mod1").getOrCreateChildWithName ("Rate", nullptr); },
          0.5 },
    };

    for (size_t place = 0; place < std::size (places); ++place)
    {
        const auto rootWith = [&] (const std::function<void (juce::ValueTree&)>& edit)
        {
            auto root = soundRoot ("Tidewick");
            auto node = root.getChildWithName ("Tidewick");
            auto param = places[place].first (node);
            writeRanges (param, places[place].second);
            edit (param);
            return root;
        };

        StandIn sound;
        HostStateBridge soundBridge (sound.make());
        // A control delivery first: the unedited ranges are accepted at this place, so every
        // refusal below comes from its case's edit alone.
        deliver (soundBridge, bytesOf (rootWith ([] (auto&) {})));
        ASSERT_EQ (sound.taken.size(), 1u) << "place " << place;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.what) + ", place " + std::to_string (place));
            StandIn target;
            HostStateBridge bridge (target.make());
            deliver (bridge, bytesOf (rootWith (c.edit)));
            EXPECT_TRUE (target.taken.empty());
        }
    }
}

TEST (HostStateBridge, AParameterWhoseRestoreKeepsItsSkewStoresNoOtherSkew)
{
    // "Mix" and the strips' parameters keep their own skew through a restore
    // (a Pan whose skew 1 lost a bit to 1/256 would take its middle hard
    // right); "Gain" takes the stored one, as an EQ band's follows its
    // topology.
    const struct
    {
        const char* what;
        const char* parameter;
        bool inStrip;
        juce::var skew;
        bool taken;
    } cases[] = {
        { "Mix at its own skew", "Mix", false, 1.0, true },
        { "Mix's skew with a bit flipped", "Mix", false, 1.0 / 256.0, false },
        { "Pan at its own skew", "Pan", true, 1.0, true },
        { "Pan's skew with a bit flipped", "Pan", true, 1.0 / 256.0, false },
        { "Pan's skew with another bit flipped", "Pan", true, 256.0, false },
        { "Pan's skew as decimal text", "Pan", true, "1", true },
        { "Pan without a skew (an older form)", "Pan", true, juce::var(), true },
        { "Volume at its own skew", "Volume", true, (double) StandIn::volumeSkew, true },
        { "Volume at its own skew as another build rounds it", "Volume", true,
          (double) std::nextafter (StandIn::volumeSkew, 3.0f), true },
        { "Volume's skew with a bit flipped", "Volume", true, StandIn::volumeSkew * 256.0, false },
        { "Volume's skew where Pan's belongs", "Volume", true, 1.0, false },
        { "Gain at a skew its settings give", "Gain", false, 1.0 / 256.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto root = soundRoot ("Tidewick");
        auto node = root.getChildWithName ("Tidewick");
        auto parent = c.inStrip ? node.getChildWithName ("inNode") : node;

        // The whole range: the skew alone decides.
        auto param = parent.getOrCreateChildWithName (c.parameter, nullptr);
        param.setProperty ("UnQ_Prop_MaxRange_min", -100.0, nullptr)
            .setProperty ("UnQ_Prop_MaxRange_max", 100.0, nullptr)
            .setProperty ("UnQ_Prop_CurrentRange_min", -100.0, nullptr)
            .setProperty ("UnQ_Prop_CurrentRange_max", 100.0, nullptr)
            .setProperty ("value", 0.0, nullptr);
        // With a void skew the property is left out altogether, the older form, which is accepted.
        if (! c.skew.isVoid())
            param.setProperty ("UnQ_Prop_MaxRange_skew", c.skew, nullptr);

        StandIn target;
        HostStateBridge bridge (target.make());
        deliver (bridge, bytesOf (root));
        EXPECT_EQ (target.taken.size(), c.taken ? 1u : 0u);
    }
}

TEST (HostStateBridge, ProductSettingsItsControlsCannotSetAreRefusedWhole)
{
    // The stand-in's own part holds a limiter's settings; the bridge asks the
    // product whether it can hold them.
    const struct
    {
        const char* what;
        const char* key;
        juce::var value;
        bool taken;
    } cases[] = {
        { "the threshold as the panel sets it", "limThreshold", -6.0, true },
        { "the threshold with a bit flipped (-6 dB becomes -1536 dB)", "limThreshold", -1536.0, false },
        { "a threshold above the panel's", "limThreshold", 0.0, false },
        { "the attack as the panel sets it", "limAtt", 100.0, true },
        { "a negative attack", "limAtt", -100.0, false },
        { "the release as the panel sets it", "limRel", 10000.0, true },
        { "a release of 6.5e8 samples", "limRel", 6.5536e8, false },
        { "a release no float equals (its writer keeps a float)", "limRel", 10000.000000000002, false },
        { "a release that is text", "limRel", "slow", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto root = soundRoot ("Tidewick");
        // The case's key is set on the node itself, where isSoundProductPart, through the limiter,
        // decides.
        root.getChildWithName ("Tidewick").setProperty (c.key, c.value, nullptr);

        StandIn target;
        HostStateBridge bridge (target.make());
        deliver (bridge, bytesOf (root));
        EXPECT_EQ (target.taken.size(), c.taken ? 1u : 0u);
    }
}

TEST (HostStateBridge, JucesVst3TrailerAfterTheTreeIsNotTakenForBytesLeftOver)
{
    // The private part JUCE writes for a processor without a bypass parameter.
    juce::MemoryBlock privateTree;
    {
        // Writes JUCE's private tree with Bypass set to false into privateTree; the stream is
        // closed at the end of the block.
        juce::MemoryOutputStream out (privateTree, false);
        juce::ValueTree ("JUCEPrivateData", { { "Bypass", false } }).writeToStream (out);
    }

    const auto root = soundRoot ("Tidewick");

    const struct
    {
        const char* what;
        juce::MemoryBlock tail;
        bool taken;
    } cases[] = {
        { "the trailer as the wrapper appends it", juceTrailer ({}), true },
        { "the trailer with JUCE's private tree", juceTrailer (privateTree), true },
        // The wrapper finds its trailer by this text; one it did not find
        // holds nothing of the processor's.
        { "the trailer with its text damaged", juceTrailer ({}, "JUCEPrivateDat`"), true },
        { "a trailer whose zero field is not zero",
          []
          {
              auto tail = juceTrailer ({});
              // The first byte of the leading 8-byte field becomes non-zero, so the tail no longer
              // reads as a trailer.
              tail[0] = 1;
              return tail;
          }(),
          false },
        { "a trailer whose size field names more than there is",
          []
          {
              auto tail = juceTrailer ({});
              // The size field now claims 40 bytes of private data after an empty private part,
              // more than the tail holds.
              tail[8] = 40;
              return tail;
          }(),
          false },
        { "the trailer after a stray byte",
          []
          {
              juce::MemoryBlock tail ("x", 1);
              // A single stray byte between the tree and the trailer is enough to refuse the
              // chunk.
              tail.append (juceTrailer ({}).getData(), juceTrailer ({}).getSize());
              return tail;
          }(),
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StandIn target;
        HostStateBridge bridge (target.make());

        auto chunk = bytesOf (root);
        chunk.append (c.tail.getData(), c.tail.getSize());
        deliver (bridge, chunk);

        ASSERT_EQ (target.taken.size(), c.taken ? 1u : 0u);
        if (c.taken)
        {
            // An accepted chunk hands over only the tree, with the trailer stripped.
            EXPECT_TRUE (target.taken.front().isEquivalentTo (root));
        }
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
    // With nothing handed over there is no pending node and no job to start.
    EXPECT_FALSE (bridge.startNewestHandOver().has_value());

    // Two hand-overs before a job starts: only the newest is started, once.
    bridge.handOver (first, true);
    bridge.handOver (second, true);
    EXPECT_TRUE (bridge.isStatePending());
    // getPendingNode returns the newest node handed over, or the argument when that hand-over had
    // no node, and an invalid tree when nothing is pending.
    EXPECT_EQ (bridge.getPendingNode (previous), second);

    const auto job = bridge.startNewestHandOver();
    ASSERT_TRUE (job.has_value());
    EXPECT_TRUE (job->hasNode);
    EXPECT_EQ (job->node, second);
    // Once started, a hand-over is not started a second time.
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
    // Generations increase, so finishHandOver can tell the newest job from a stale one.
    EXPECT_GT (next->generation, job->generation);

    bridge.finishHandOver (next->generation);
    EXPECT_FALSE (bridge.isStatePending());
    EXPECT_FALSE (bridge.getPendingNode (previous).isValid());
    EXPECT_FALSE (bridge.startNewestHandOver().has_value());
}

//==============================================================================
// The state node, with stand-in processor parts

namespace
{
/** A thread that is never started: an apply job that is not asked to stop. */
struct IdleJob : public juce::Thread
{
    IdleJob() : juce::Thread ("idle job") {}
    void run() override {}
};

/** The stored parts of a processor: two parameters, "Enabled", the strips,
    the modulator lists, a product part and a session part. Slot edits work
    as the processor's do, on plain modulators that keep their type. */
struct Parts
{
    juce::CriticalSection stateLock;
    // snapshot is the third tree the bridge gets beside meta and state, under the same lock.
    juce::ValueTree meta { "meta" }, state { "state" }, snapshot { "state" };

    MidiParam gain { "Gain", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam depth { "Depth", juce::NormalisableRange<float> (-1.0f, 1.0f) };
    MidiParam enabled { "intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f) };
    // Only gain and depth are listed parameters; "enabled" is passed on its own.
    juce::Array<MidiParam*> params { &gain, &depth };
    ChannelStrip in { "in" }, out { "out" };
    // Each HostParameter wraps its MidiParam and holds the value shown to the host, including a
    // prediction while a state is pending.
    HostParameter hostGain { gain }, hostDepth { depth };
    juce::Array<HostParameter*> hostParams { &hostGain, &hostDepth };

    // All three lists go to the bridge, but the slot callbacks below edit only mods.
    AutoMod::ModList mods, metaMods, midiMods;
    int productValue = 0;
    juce::ValueTree loadedSession;
    bool master = false;
    // Counts scheduleApplyJob calls, so a test can see that a delivery was handed over rather than
    // applied.
    int applyJobsScheduled = 0;
    // The node and generation last given to setNextNode, which tests then apply and finish by
    // hand.
    juce::ValueTree nextJobNode;
    juce::uint64 nextJobGeneration = 0;

    std::unique_ptr<HostStateBridge> bridge;

    static AutoMod::Ptr makeMod (int type)
    {
        AutoMod::Ptr mod = new AutoMod();
        // The processor makes these kinds; any other becomes a blank slot.
        if (type == lfoMod || type == adsrMod || type == sequencerMod)
            mod->setModType (type);
        return mod;
    }

    Parts()
    {
        // Every Parts starts with one blank slot in mods.
        mods.add (makeMod (blankMod));

        HostStateBridge::Collaborators c;
        c.getStateNodeType = [] { return juce::Identifier ("Tidewick"); };
        // These collaborators accept every name and every product part, so the node tests exercise
        // applying, not refusals.
        c.isStoredParameter = [] (const juce::Identifier&) { return true; };
        c.isStoredStripParameter = [] (const juce::Identifier&) { return true; };
        // The skew comes from the listed parameter whose tree name matches, and nullopt for
        // anything else.
        c.getFixedSkew = [this] (const juce::Identifier& type) -> std::optional<float>
        {
            for (auto* p : params)
                if (type == p->getTreeName())
                    return p->getFixedSkew();
            return std::nullopt;
        };
        c.getFixedStripSkew = [this] (const juce::Identifier& type) { return in.getFixedSkew (type); };
        c.isStoredNodeProperty = [] (const juce::Identifier&) { return true; };
        c.isSoundProductPart = [] (const juce::ValueTree&) { return true; };
        // Both calls go through bridge, which is only set at the end of the constructor; they are
        // safe to reach because the bridge calls them only after it exists.
        c.writeChunk = [this] (juce::ValueTree& root) { bridge->writeStateInto (root); };
        c.takeChunk = [this] (const juce::ValueTree& root) { bridge->LoadStateNode (root); };

        HostStateBridge::ModSlots slots { mods, metaMods, midiMods, {}, {}, {}, {} };
        // Adding stops at 64 slots, returning nullptr.
        slots.add = [this] (int type) { return mods.size() < 64 ? mods.add (makeMod (type)) : nullptr; };
        slots.remove = [this] (int index)
        {
            // The links are removed before the slot, so each parameter's linkCount drops with
            // them.
            removeAllModLinks (*mods[index]);
            mods.remove (index);
        };
        slots.setType = [this] (int index, int type)
        {
            // An index out of range is ignored, and an unchanged type keeps the modulator and its
            // links; any other type replaces it with a new modulator and drops the old links.
            if (! juce::isPositiveAndBelow (index, mods.size()))
                return;
            auto* old = mods.getObjectPointerUnchecked (index);
            if (old->modType.load() == type)
                return;
            removeAllModLinks (*old);
            mods.set (index, makeMod (type));
        };
        slots.mainListResized = [] {};

        HostStateBridge::Parts parts { params, enabled, in, out, hostParams, {}, {}, {}, {}, {} };
        parts.isMaster = [this] { return master; };
        parts.saveSession = [] (juce::ValueTree tree) { tree.setProperty ("zoom", 2, nullptr); };
        parts.loadSession = [this] (juce::ValueTree tree) { loadedSession = tree.createCopy(); };
        // The product part is saved as a "product" property, read back into productValue on load.
        parts.saveCustom = [this] (juce::ValueTree tree) { tree.setProperty ("product", productValue, nullptr); };
        parts.loadCustom = [this] (juce::ValueTree tree) { productValue = tree.getProperty ("product"); };

        HostStateBridge::Events events;
        // No preset file ever reads back, so any preset lookup gets an invalid tree.
        events.readPresetTree = [] (const juce::String&) { return juce::ValueTree(); };
        events.getDefaultPresetName = [] { return juce::String ("Default"); };
        events.defaultPresetApplied = [] {};
        events.startSettingsLoad = [] {};
        events.stateApplied = [] {};
        events.scheduleApplyJob = [this] { ++applyJobsScheduled; };

        HostStateBridge::ApplyJobs jobs;
        jobs.exists = [] { return true; };
        jobs.setStarting = [] (bool) {};
        jobs.stopRunningApplyJob = [] {};
        // Records instead of starting a thread, so the test decides when the node is applied.
        jobs.setNextNode = [this] (juce::ValueTree node, juce::uint64 generation)
        {
            nextJobNode = node;
            nextJobGeneration = generation;
        };
        jobs.startApplyJob = [] {};

        bridge = std::make_unique<HostStateBridge> (
            std::move (c), HostStateBridge::NodeCollaborators { { stateLock, meta, state, snapshot }, std::move (slots),
                                                                std::move (parts), std::move (events), std::move (jobs) });
    }

    // Applies a copy under stateLock, so the node passed in stays untouched and can be compared
    // later.
    bool apply (const juce::ValueTree& node)
    {
        IdleJob job;
        const juce::ScopedLock sl (stateLock);
        return bridge->applyStateNode (node.createCopy(), job);
    }

    /** Every slot is a modulator and every link goes to one of the
        parameters, counted on its value object. */
    void expectSlotsSound (const juce::String& label)
    {
        int linksToGain = 0;
        for (auto* mod : mods)
        {
            ASSERT_NE (mod, nullptr) << label;
            for (auto& link : mod->links)
            {
                EXPECT_TRUE (params.contains (link.param.get())) << label;
                EXPECT_TRUE (std::isfinite (link.scalar)) << label;
                linksToGain += link.param.get() == &gain ? 1 : 0;
            }
        }
        EXPECT_EQ (gain.getValueObject()->linkCount, linksToGain) << label;
    }
};

// Adds the link under the list's lock and raises linkCount by one, keeping the count that
// expectSlotsSound checks.
void link (AutoMod& mod, MidiParam& param, float scalar)
{
    const ModLinkLock::ScopedLockType sl (mod.links.getLock());
    mod.links.add ({ &param, scalar });
    ++param.getValueObject()->linkCount;
}
} // namespace

TEST (HostStateBridgeNode, ABuiltNodeAppliesBackToTheSameValues)
{
    Parts src;
    src.gain.setRealValue (0.3f);
    src.depth.setRealValue (-0.5f);
    src.in.volume.setRealValue (-6.0f);
    src.out.pan.setRealValue (40.0f);
    src.productValue = 17;
    src.bridge->setNumMods (3);
    // The slot set to ADSR replaces blank slot 1 before the link is made, so its type and link
    // must both survive the round trip.
    src.mods.set (1, Parts::makeMod (adsrMod));
    link (*src.mods[1], src.gain, 0.25f);
    link (*src.mods[2], src.depth, -0.75f);
    src.meta.setProperty ("name", "Warm", nullptr);

    const auto node = src.bridge->saveStateNode (true);

    Parts dst;
    ASSERT_TRUE (dst.apply (node));

    EXPECT_FLOAT_EQ (dst.gain.getRealValue(), 0.3f);
    EXPECT_FLOAT_EQ (dst.depth.getRealValue(), -0.5f);
    EXPECT_FLOAT_EQ (dst.in.volume.getRealValue(), -6.0f);
    EXPECT_FLOAT_EQ (dst.out.pan.getRealValue(), 40.0f);
    EXPECT_EQ (dst.productValue, 17);
    EXPECT_EQ ((int) dst.loadedSession.getProperty ("zoom"), 2);
    ASSERT_EQ (dst.mods.size(), 3);
    EXPECT_EQ (dst.mods[1]->modType.load(), adsrMod);
    ASSERT_EQ (dst.mods[1]->links.size(), 1);
    EXPECT_EQ (dst.mods[1]->links[0].param.get(), &dst.gain);
    EXPECT_FLOAT_EQ (dst.mods[1]->links[0].scalar, 0.25f);
    ASSERT_EQ (dst.mods[2]->links.size(), 1);
    EXPECT_EQ (dst.mods[2]->links[0].param.get(), &dst.depth);
    dst.expectSlotsSound ("round trip");

    // Built again, the applied processor gives the same node.
    dst.meta.setProperty ("name", "Warm", nullptr);
    EXPECT_TRUE (dst.bridge->saveStateNode (true).isEquivalentTo (node));
}

TEST (HostStateBridgeNode, PredictedHostValuesAreWhatTheAppliedNodeGives)
{
    Parts src;
    src.gain.setRealValue (0.8f);
    src.depth.setRealValue (0.25f);
    juce::MemoryBlock chunk;
    // The chunk goes through writeChunk, that is through writeStateInto on src's bridge.
    src.bridge->getStateInformation (chunk);

    Parts dst;
    dst.bridge->setStateInformation (chunk.getData(), (int) chunk.getSize());

    // Handed over, not applied: the host reads what the node will give, and
    // the node is what the processor saves meanwhile.
    EXPECT_TRUE (dst.bridge->isStatePending());
    EXPECT_EQ (dst.applyJobsScheduled, 1);
    // Delivery only hands the node over and schedules one job, so gain still has its default of 0.
    EXPECT_FLOAT_EQ (dst.gain.getRealValue(), 0.0f);
    ASSERT_TRUE (dst.hostGain.hasPrediction());
    const float predictedGain = dst.hostGain.getValue();
    const float predictedDepth = dst.hostDepth.getValue();
    // While the state is pending, saving gives the handed-over node, not dst's unapplied values.
    EXPECT_TRUE (dst.bridge->saveStateNode (false).isEquivalentTo (src.bridge->saveStateNode (false)));

    // startPendingApplyJob passes the pending node and its generation to setNextNode; the test
    // then plays the job by applying it and finishing that generation.
    dst.bridge->startPendingApplyJob();
    ASSERT_TRUE (dst.nextJobNode.isValid());
    ASSERT_TRUE (dst.apply (dst.nextJobNode));
    dst.bridge->finishPendingState (dst.nextJobGeneration);

    EXPECT_FALSE (dst.bridge->isStatePending());
    // After the node is applied, the host values equal the predictions read while it was pending.
    EXPECT_FLOAT_EQ (dst.hostGain.getCurrentHostValue(), predictedGain);
    EXPECT_FLOAT_EQ (dst.hostDepth.getCurrentHostValue(), predictedDepth);
    EXPECT_FLOAT_EQ (dst.gain.getRealValue(), 0.8f);
}

TEST (HostStateBridgeNode, MissingOrUnknownModulatorEntriesLeaveTheSlotsSound)
{
    // Builds a modulator entry with an optional modType and a modLinks list holding the given
    // links.
    const auto entry = [] (const char* name, juce::var type, std::initializer_list<juce::ValueTree> links = {})
    {
        juce::ValueTree mod (name);
        if (! type.isVoid())
            mod.setProperty ("modType", type, nullptr);
        juce::ValueTree linkList ("modLinks");
        for (const auto& l : links)
            linkList.appendChild (l, nullptr);
        mod.appendChild (linkList, nullptr);
        return mod;
    };
    const auto linkTo = [] (juce::var index, juce::var scalar)
    { return juce::ValueTree ("link", { { "paramIndex", index }, { "scalar", scalar } }); };

    const struct
    {
        const char* label;
        juce::var numOfMods;
        std::vector<juce::ValueTree> entries;
        int slots;
        int linksToGain;
    } cases[] = {
        { "missing entries", 3, { entry ("mod0", lfoMod, { linkTo (0, 0.5) }) }, 3, 1 },
        { "unknown type", 2, { entry ("mod0", 99, { linkTo (0, 0.5) }), entry ("mod1", adsrMod) }, 2, 1 },
        { "links to no parameter", 1, { entry ("mod0", lfoMod, { linkTo (7, 0.5), linkTo (-1, 0.5), linkTo ("x", 0.5) }) }, 1, 0 },
        { "non-finite depth", 1, { entry ("mod0", lfoMod, { linkTo (0, std::numeric_limits<double>::quiet_NaN()),
                                                          linkTo (0, std::numeric_limits<double>::infinity()) }) }, 1, 0 },
        // An untyped entry of unknown content leaves its slot as it was.
        { "untyped entry of unknown content", 2, { entry ("mod1", juce::var()) }, 2, 1 },
        { "no slots", 0, {}, 1, 0 },
        { "too many slots", 100000, {}, HostStateBridge::maxModulatorsPerList, 0 },
        { "count that is no number", "many", {}, 4, 0 },
    };

    for (const auto& c : cases)
    {
        Parts p;
        // A slot the node's entries replace or blank loses this link.
        p.bridge->setNumMods (2);
        link (*p.mods[1], p.gain, 0.5f);

        juce::ValueTree node ("Tidewick", { { "numOfMods", c.numOfMods } });
        node.appendChild (juce::ValueTree ("Gain", { { "value", 0.5 } }), nullptr);
        for (const auto& e : c.entries)
            node.appendChild (e.createCopy(), nullptr);

        ASSERT_TRUE (p.apply (node)) << c.label;
        EXPECT_EQ (p.mods.size(), c.slots) << c.label;
        p.expectSlotsSound (c.label);
        EXPECT_EQ (p.gain.getValueObject()->linkCount, c.linksToGain) << c.label;
    }
}

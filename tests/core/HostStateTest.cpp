/*
 * Tests how an instance saves its state to a host chunk and how another instance takes it back:
 * parameters, modulator slots and their links, the product's own part, and the preset record
 * around the node. A chunk is built by `getStateInformation`, or from an edited `ValueTree` by
 * `chunkOf`, then read back with `readChunk` or handed to a second instance through `deliver`.
 * Applying a chunk runs in the background, so every delivery is followed by `settle`, and only
 * then are values checked. Most tests build the chunk once from a configured source, edit a copy
 * per case, and compare the target against values it held before.
 */
#include "core/PassThroughPlugin.h"

#include "core/InternalPluginLoadSave.h"
#include "modulation/ModulationFunctions.h"
#include "shared/SafeValueTreeReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>

namespace
{
/** The pass-through product with a part of its own in the state node and a
    name that can be chosen (the node type follows it). */
class StateProduct : public PassThroughPlugin
{
public:
    // The name defaults to the node type the tests look up by hand, so default-built products
    // write a "PassThrough" node.
    explicit StateProduct (juce::String name = "PassThrough") : productName (std::move (name)) {}

    // The null check covers an instance that has no load/save thread.
    ~StateProduct() override
    {
        // A job writes into members of this class; it goes first.
        if (auto* t = getLoadSaveThread())
            t->stopJob();
    }

    // The state node type is derived from this name, as the first test checks case by case.
    const juce::String getName() const override { return productName; }

    // Stored as a property on the product's node, which is where the round-trip test reads it back
    // as 17.
    void saveCustomState (juce::ValueTree tree) override { tree.setProperty ("productValue", productValue.load(), nullptr); }

    // A node without the property sets the value to -1 rather than keeping the old one.
    void loadCustomState (juce::ValueTree tree) override
    {
        productValue = (int) tree.getProperty ("productValue", -1);
        // Counts every call so a test can prove whether a delivered chunk ever reached the apply
        // step.
        customLoads.fetch_add (1);
    }

    // Atomic because the load job writes it while the test thread reads it.
    std::atomic<int> productValue { 0 };
    std::atomic<int> customLoads { 0 };
    juce::String productName;
};

std::unique_ptr<StateProduct> makeProduct (bool master, const juce::String& name = "PassThrough");

/** Pumps messages until the handed-over node (or the settings job) is done. */
bool settle (InternalPlugin& p)
{
    // The condition never holds, so this first pass runs to its limit and lets queued work start
    // before `isBusy` is polled; polling at once could see an idle instance that has not yet
    // picked up its job.
    orvane::test::runMessageLoopUntil ([] { return false; }, 30);
    return orvane::test::runMessageLoopUntil ([&p] { return ! p.isBusy(); }, 10000);
}

// The master flag is set before `initialiseParameters`, and it decides later whether the enabled
// parameter is taken from a chunk. Settling here keeps start-up work from overwriting values a
// test sets right after. The result of `settle` is not checked.
std::unique_ptr<StateProduct> makeProduct (bool master, const juce::String& name)
{
    auto p = std::make_unique<StateProduct> (name);
    if (master)
        p->setAsMasterProcessor (true);
    p->initialiseParameters();
    settle (*p);
    return p;
}

// Goes through the host-facing path; writing a chunk this way also brings `stateSnapshot` level
// with `state`, as the round-trip test checks.
juce::MemoryBlock chunkOf (InternalPlugin& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Writes the tree in JUCE's binary `ValueTree` form, so an edited tree can be delivered exactly as
// a host chunk would be. `false` makes the stream overwrite the block rather than append to it.
juce::MemoryBlock chunkOf (const juce::ValueTree& root)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    root.writeToStream (out);
    // Flushed so the block holds every written byte before it is returned.
    out.flush();
    return block;
}

// A failing `ASSERT_TRUE` here returns only from this helper, not from the calling test, so a
// timed-out delivery is reported but later checks still run.
void deliver (InternalPlugin& p, const juce::MemoryBlock& chunk)
{
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    ASSERT_TRUE (settle (p));
}

// Tests check `isValid` on the result before looking into it.
juce::ValueTree readChunk (const juce::MemoryBlock& chunk)
{
    return SafeValueTreeReader::readFromData (chunk.getData(), chunk.getSize());
}

int numLinks (AutoMod& mod)
{
    // The links lock is held so the count is not read while the load job edits the list.
    const ModLinkLock::ScopedLockType sl (mod.links.getLock());
    return mod.links.size();
}

// The pointer is copied while the modulator list lock is held, and the copy stays usable after the
// lock is released.
AutoMod::Ptr slot (InternalPlugin& p, int index)
{
    const juce::ScopedLock sl (p.modulators.getLock());
    return p.modulators[index];
}
} // namespace

//==============================================================================
TEST (HostState, NodeTypeIsTheNameReducedToIdentifierCharacters)
{
    // Spaces, hyphens and punctuation are dropped while letters, digits and underscores stay, e.g.
    // "My_Plug-in 2!" gives "My_Plugin2".
    const struct { const char* name; const char* type; } cases[] = {
        { "Orvane EQ", "OrvaneEQ" },
        { "My_Plug-in 2!", "My_Plugin2" },
        { "PassThrough", "PassThrough" },
    };

    for (const auto& c : cases)
    {
        // No parameters are initialised here, since the node type depends on the name alone.
        StateProduct p (c.name);
        EXPECT_EQ (p.getStateNodeType().toString(), c.type) << c.name;
    }
}

TEST (HostState, ChunkRoundTripRestoresParametersStripsSlotsLinksAndProductPart)
{
    // A parameter the product does not own, so a link to it has no index in the product's
    // parameter array.
    MidiParam outsideParam ("Outside", juce::NormalisableRange<float> (0.0f, 1.0f));

    auto src = makeProduct (true);
    src->gainParam.setRealValue (0.3f);
    src->inputStrip.volume.setRealValue (-6.0f);
    src->outputStrip.pan.setRealValue (40.0f);
    src->productValue = 17;
    // Three slots with slot 1 an ADSR; toggling the gain link on slot 1 stores it with scalar 0.5,
    // as checked below.
    src->setNumMods (3);
    src->setModType (1, adsrMod);
    toggleModLink (&src->gainParam, slot (*src, 1), false);
    {
        auto mod = slot (*src, 1);
        const ModLinkLock::ScopedLockType sl (mod->links.getLock());
        mod->links.add ({ &outsideParam, 0.7f });
    }
    {
        // The preset record is edited under `stateLock`, the lock the save and merge paths share.
        const juce::ScopedLock sl (src->stateLock);
        src->meta.setProperty ("name", "My Preset", nullptr);
        // Inserted at index 0, so the asset sits before the product node in the saved root.
        src->meta.addChild (juce::ValueTree ("asset").setProperty ("id", 5, nullptr), 0, nullptr);
    }

    const auto chunk = chunkOf (*src);

    // The chunk: root "state" with the record, the asset first, then the node.
    const auto root = readChunk (chunk);
    ASSERT_TRUE (root.isValid());
    EXPECT_EQ (root.getType().toString(), "state");
    EXPECT_EQ (root.getProperty ("name").toString(), "My Preset");
    ASSERT_EQ (root.getNumChildren(), 2);
    EXPECT_EQ (root.getChild (0).getType().toString(), "asset");
    const auto node = root.getChild (1);
    EXPECT_EQ (node.getType().toString(), "PassThrough");
    // A host chunk never carries the session child that `saveStateNode(true)` writes.
    EXPECT_FALSE (node.getChildWithName ("session").isValid());
    for (auto* key : { "intPlugEnabled", "Gain", "inNode", "outNode", "mod0", "mod1", "mod2" })
        EXPECT_TRUE (node.getChildWithName (key).isValid()) << key;
    // The slot counts are written even when zero, as the meta and MIDI lists are here.
    EXPECT_EQ ((int) node.getProperty ("numOfMods"), 3);
    EXPECT_EQ ((int) node.getProperty ("numOfMetaMods"), 0);
    EXPECT_EQ ((int) node.getProperty ("numOfMidiMods"), 0);
    // The record's name is copied onto the node as `loaded_preset`.
    EXPECT_EQ (node.getProperty ("loaded_preset").toString(), "My Preset");
    EXPECT_EQ ((int) node.getProperty ("productValue"), 17);

    const auto links = node.getChildWithName ("mod1").getChildWithName ("modLinks");
    ASSERT_EQ (links.getNumChildren(), 2);
    EXPECT_EQ ((int) links.getChild (0).getProperty ("paramIndex"), 0);
    EXPECT_DOUBLE_EQ ((double) links.getChild (0).getProperty ("scalar"), 0.5);
    // The outside link is kept in the list but saved with no properties; on load it is dropped,
    // which leaves one link below.
    EXPECT_EQ (links.getChild (1).getNumProperties(), 0) << "a target outside the array gives an empty link";

    // Writing a chunk clears the change mark.
    EXPECT_TRUE (src->stateSnapshot.isEquivalentTo (src->state));

    auto dst = makeProduct (true);
    // The target starts with one meta modulator, while the chunk counts none, to show that
    // delivering does not clear meta knobs.
    dst->addMetaMod();
    deliver (*dst, chunk);

    EXPECT_NEAR (dst->gainParam.getRealValue(), 0.3f, 1e-4f);
    EXPECT_NEAR (dst->inputStrip.volume.getRealValue(), -6.0f, 1e-3f);
    EXPECT_NEAR (dst->outputStrip.pan.getRealValue(), 40.0f, 1e-3f);
    EXPECT_EQ (dst->productValue.load(), 17);
    ASSERT_EQ (dst->modulators.size(), 3);
    EXPECT_EQ (slot (*dst, 0)->modType.load(), (int) blankMod);
    EXPECT_EQ (slot (*dst, 1)->modType.load(), (int) adsrMod);
    EXPECT_EQ (slot (*dst, 2)->modType.load(), (int) blankMod);
    {
        auto mod = slot (*dst, 1);
        const ModLinkLock::ScopedLockType sl (mod->links.getLock());
        ASSERT_EQ (mod->links.size(), 1);
        // The restored link points at the target's own gain, resolved through `paramIndex` 0
        // rather than any pointer from the source.
        EXPECT_EQ (mod->links[0].param.get(), &dst->gainParam);
        EXPECT_FLOAT_EQ (mod->links[0].scalar, 0.5f);
    }
    EXPECT_EQ (dst->metaModulators.size(), 1) << "meta knobs keep what they had";
    EXPECT_EQ (dst->getCurrentPresetName(), "My Preset");
    // The asset child reaches the target's record through the meta merge; its id reads back as the
    // string "5".
    EXPECT_EQ (dst->meta.getChildWithName ("asset").getProperty ("id").toString(), "5");

}

TEST (HostState, SessionNodeCarriesTheSessionFirstAndChunksNever)
{
    auto p = makeProduct (true);
    // With the session included it is always child 0, ahead of the parameters.
    EXPECT_EQ (p->saveStateNode (true).getChild (0).getType().toString(), "session");
    EXPECT_FALSE (p->saveStateNode (false).getChildWithName ("session").isValid());
}

TEST (HostState, OnlyANonMasterInstanceTakesEnabledFromTheChunk)
{
    auto src = makeProduct (true);
    src->enabledParam.setRealValue (0.0f);
    const auto chunk = chunkOf (*src);

    // A master keeps its own enabled value of 1, while a non-master takes 0 from the chunk.
    for (const bool master : { true, false })
    {
        auto dst = makeProduct (master);
        dst->enabledParam.setRealValue (1.0f);
        deliver (*dst, chunk);
        EXPECT_EQ (dst->enabledParam.getRealValue(), master ? 1.0f : 0.0f) << (master ? "master" : "non-master");
    }
}

TEST (HostState, NodeFormsAndOlderForms)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree& root, juce::ValueTree& node)> edit;
        std::function<void (StateProduct& p)> check;
        // How many times the edited chunk is delivered; the `mod_scalars` text case uses 2 to show
        // that applying twice adds no duplicate link.
        int applications = 1;
    };

    // Writes the older per-parameter scalar form on the Gain child and sets two slots, so slots 0
    // and 1 exist for it to fill.
    const auto gainChildWith = [] (juce::ValueTree& node, const juce::var& scalars)
    {
        node.getChildWithName ("Gain").setProperty ("mod_scalars", scalars, nullptr);
        node.setProperty ("numOfMods", 2, nullptr);
    };

    // A scalar of 0 makes no link: "0 0.5" links only slot 1 at 0.5, while the array {0.25, 0.0}
    // links only slot 0.
    const Case cases[] = {
        { "no numOfMods gives four slots",
          [] (auto&, auto& node) { node.removeProperty ("numOfMods", nullptr); },
          [] (auto& p) { EXPECT_EQ (p.modulators.size(), 4); } },
        { "numOfMods 2 leaves two slots",
          [] (auto&, auto& node) { node.setProperty ("numOfMods", 2, nullptr); },
          [] (auto& p) { EXPECT_EQ (p.modulators.size(), 2); } },
        { "numOfMods 6 adds blank slots",
          [] (auto&, auto& node) { node.setProperty ("numOfMods", 6, nullptr); },
          [] (auto& p)
          {
              ASSERT_EQ (p.modulators.size(), 6);
              EXPECT_EQ (slot (p, 5)->modType.load(), (int) blankMod);
          } },
        { "untyped entry with Steps becomes a sequencer",
          [] (auto&, auto& node)
          {
              auto entry = node.getChildWithName ("mod1");
              entry.removeAllProperties (nullptr);
              entry.removeAllChildren (nullptr);
              entry.appendChild (juce::ValueTree ("Steps"), nullptr);
          },
          [] (auto& p) { EXPECT_EQ (slot (p, 1)->modType.load(), (int) sequencerMod); } },
        { "untyped entry without children blanks the slot",
          [] (auto&, auto& node)
          {
              auto entry = node.getChildWithName ("mod1");
              entry.removeAllProperties (nullptr);
              entry.removeAllChildren (nullptr);
          },
          [] (auto& p) { EXPECT_EQ (slot (p, 1)->modType.load(), (int) blankMod); } },
        { "missing entry blanks the slot",
          [] (auto&, auto& node) { node.removeChild (node.getChildWithName ("mod1"), nullptr); },
          [] (auto& p) { EXPECT_EQ (slot (p, 1)->modType.load(), (int) blankMod); } },
        { "only links to parameters of the array are kept",
          [] (auto&, auto& node)
          {
              // Indices -1 and 1 are dropped, as are a link without an index and an empty link, so
              // only index 0, the gain, survives at 0.25.
              auto links = node.getChildWithName ("mod1").getOrCreateChildWithName ("modLinks", nullptr);
              links.removeAllChildren (nullptr);
              for (const int index : { -1, 1, 0 })
                  links.appendChild (juce::ValueTree ("link").setProperty ("paramIndex", index, nullptr)
                                                             .setProperty ("scalar", 0.25, nullptr), nullptr);
              links.appendChild (juce::ValueTree ("link").setProperty ("scalar", 0.9, nullptr), nullptr);
              links.appendChild (juce::ValueTree ("link"), nullptr);
          },
          [] (auto& p)
          {
              auto mod = slot (p, 1);
              const ModLinkLock::ScopedLockType sl (mod->links.getLock());
              ASSERT_EQ (mod->links.size(), 1);
              EXPECT_EQ (mod->links[0].param.get(), &p.gainParam);
              EXPECT_FLOAT_EQ (mod->links[0].scalar, 0.25f);
          } },
        { "mod_scalars text links slot 1 once, even when applied twice",
          [gainChildWith] (auto&, auto& node) { gainChildWith (node, "0 0.5"); },
          [] (auto& p)
          {
              EXPECT_EQ (numLinks (*slot (p, 0)), 0);
              auto mod = slot (p, 1);
              const ModLinkLock::ScopedLockType sl (mod->links.getLock());
              ASSERT_EQ (mod->links.size(), 1);
              EXPECT_EQ (mod->links[0].param.get(), &p.gainParam);
              EXPECT_FLOAT_EQ (mod->links[0].scalar, 0.5f);
          },
          2 },
        { "mod_scalars as an array",
          [gainChildWith] (auto&, auto& node) { gainChildWith (node, juce::Array<juce::var> { 0.25, 0.0 }); },
          [] (auto& p)
          {
              EXPECT_EQ (numLinks (*slot (p, 0)), 1);
              EXPECT_EQ (numLinks (*slot (p, 1)), 0);
          } },
        { "root holding only a hexadecimal state",
          [] (auto& root, auto& node)
          {
              // The node's binary form, hex-encoded into a root `state` property with nothing else
              // left in the root; gain 0.3 coming back proves this form is decoded.
              juce::MemoryOutputStream bytes;
              node.writeToStream (bytes);
              root.removeAllChildren (nullptr);
              root.removeAllProperties (nullptr);
              root.setProperty ("state", juce::String::toHexString (bytes.getData(), (int) bytes.getDataSize(), 0), nullptr);
          },
          [] (auto& p) { EXPECT_NEAR (p.gainParam.getRealValue(), 0.3f, 1e-4f); } },
        { "hexadecimal text without a tree applies nothing",
          [] (auto& root, auto&)
          {
              root.removeAllChildren (nullptr);
              // Hex text that holds no readable tree leaves the target's gain at 0.9.
              root.setProperty ("state", "0badc0de", nullptr);
          },
          [] (auto& p) { EXPECT_NEAR (p.gainParam.getRealValue(), 0.9f, 1e-4f); } },
    };

    // The source: three slots (blank, ADSR, blank), gain 0.3, no links.
    auto src = makeProduct (true);
    src->gainParam.setRealValue (0.3f);
    src->setNumMods (3);
    src->setModType (1, adsrMod);
    const auto baseRoot = readChunk (chunkOf (*src));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case edits a deep copy, so edits never leak from one case into the next through the
        // shared base tree.
        auto root = baseRoot.createCopy();
        auto node = root.getChildWithName ("PassThrough");
        c.edit (root, node);

        // The target starts at gain 0.9 with four slots and an ADSR in slot 1, so a check seeing
        // 0.9, or four slots, shows that part of the chunk was not applied.
        auto dst = makeProduct (true);
        dst->gainParam.setRealValue (0.9f);
        dst->setNumMods (4);
        dst->setModType (1, adsrMod);

        for (int i = 0; i < c.applications; ++i)
            deliver (*dst, chunkOf (root));

        c.check (*dst);
    }
}

TEST (HostState, ASelvaneNodeLoadsIntoATidewickProduct)
{
    // Both products are non-master; only the product name, and so the node type, differs.
    auto src = makeProduct (false, "Selvane");
    src->gainParam.setRealValue (0.25f);
    const auto chunk = chunkOf (*src);
    ASSERT_TRUE (readChunk (chunk).getChildWithName ("Selvane").isValid());

    auto dst = makeProduct (false, "Tidewick");
    deliver (*dst, chunk);
    EXPECT_NEAR (dst->gainParam.getRealValue(), 0.25f, 1e-4f);

    // Any other product ignores a node of a foreign type.
    auto other = makeProduct (false, "Other");
    other->gainParam.setRealValue (0.75f);
    deliver (*other, chunk);
    EXPECT_NEAR (other->gainParam.getRealValue(), 0.75f, 1e-4f);
}

TEST (HostState, BadChunksLeaveThePreviousStateAndTheProcessorRunning)
{
    auto src = makeProduct (true);
    src->gainParam.setRealValue (0.3f);
    src->productValue = 17;
    {
        const juce::ScopedLock sl (src->stateLock);
        src->meta.setProperty ("name", "Good", nullptr);
    }
    const auto good = chunkOf (*src);

    auto p = makeProduct (true);
    deliver (*p, good);
    ASSERT_EQ (p->productValue.load(), 17);
    const int loadsBefore = p->customLoads.load();

    std::vector<std::pair<std::string, juce::MemoryBlock>> bad;
    // Cuts the good chunk to 1 byte, 7 bytes, half its size and one byte short.
    for (const size_t length : { (size_t) 1, (size_t) 7, good.getSize() / 2, good.getSize() - 1 })
        bad.push_back ({ "truncated to " + std::to_string (length), juce::MemoryBlock (good.getData(), length) });

    // A fixed seed keeps the noise the same on each run; block sizes run 16, 113, and so on up to
    // 695 bytes.
    std::mt19937 rng (1234);
    for (int i = 0; i < 8; ++i)
    {
        juce::MemoryBlock noise ((size_t) (16 + 97 * i));
        for (size_t b = 0; b < noise.getSize(); ++b)
            noise[b] = (char) (rng() & 0xff);
        bad.push_back ({ "random " + std::to_string (i), noise });
    }

    // A root that claims 2^31 - 1 children.
    const unsigned char absurdChildren[] = { 's', 't', 'a', 't', 'e', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f };
    bad.push_back ({ "absurd child count", juce::MemoryBlock (absurdChildren, sizeof (absurdChildren)) });

    // Larger than any chunk the processor takes.
    bad.push_back ({ "oversized", juce::MemoryBlock ((size_t) 64 * 1024 * 1024 + 1, true) });

    for (const auto& [name, chunk] : bad)
    {
        SCOPED_TRACE (name);
        // After each bad chunk the values of the good chunk must all remain.
        deliver (*p, chunk);
        EXPECT_NEAR (p->gainParam.getRealValue(), 0.3f, 1e-4f);
        EXPECT_EQ (p->productValue.load(), 17);
        EXPECT_EQ (p->getCurrentPresetName(), "Good");
    }

    // A zero size and a null pointer go straight to `setStateInformation`, bypassing `deliver`,
    // and are settled together afterwards.
    p->setStateInformation (good.getData(), 0);
    p->setStateInformation (nullptr, 100);
    ASSERT_TRUE (settle (*p));
    // `loadCustomState` runs only when a chunk is applied, so an unchanged count shows that every
    // bad chunk was rejected before that step.
    EXPECT_EQ (p->customLoads.load(), loadsBefore) << "no bad chunk reached the apply step";

    // Still processing.
    p->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    // A single impulse in channel 0; every output sample must be finite after all the bad
    // deliveries.
    buffer.setSample (0, 0, 0.5f);
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            EXPECT_TRUE (std::isfinite (buffer.getSample (c, i)));
}

TEST (HostState, ADamagedChunkIsRefusedWholeAndASoundOneAppliedWhole)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree& root, juce::ValueTree& node)> edit;
        // Whether the edited chunk must be taken as a whole, or left out entirely.
        bool applied;
    };

    const auto gain = [] (juce::ValueTree& node) { return node.getChildWithName ("Gain"); };

    // Most cases are refused: unknown names and keys, non-numeric or non-finite values, values
    // past the full range, slot counts past the list, duplicate parameters and foreign skews. Two
    // are taken: a missing parameter, which falls back to its default, and a value outside a
    // narrowed current range but inside the full one.
    const Case cases[] = {
        { "a parameter child under a name no parameter has",
          [] (auto&, auto& node)
          { node.appendChild (juce::ValueTree ("Gian").setProperty ("value", 0.6, nullptr), nullptr); },
          false },
        { "a stored value that is no number",
          [gain] (auto&, auto& node) { gain (node).setProperty ("value", "loud", nullptr); }, false },
        { "a stored value that is not finite",
          [gain] (auto&, auto& node)
          { gain (node).setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr); },
          false },
        { "a range end that is infinite",
          [gain] (auto&, auto& node)
          { gain (node).setProperty ("UnQ_Prop_MaxRange_max", std::numeric_limits<double>::infinity(), nullptr); },
          false },
        { "a key a parameter never writes",
          [gain] (auto&, auto& node) { gain (node).setProperty ("valeu", 0.6, nullptr); }, false },
        { "a parameter child holding more than its automator",
          [gain] (auto&, auto& node) { gain (node).appendChild (juce::ValueTree ("Stray"), nullptr); }, false },
        { "a slot count that is text", [] (auto&, auto& node) { node.setProperty ("numOfMods", "several", nullptr); },
          false },
        { "a slot count that is not a number",
          [] (auto&, auto& node) { node.setProperty ("numOfMods", std::numeric_limits<double>::quiet_NaN(), nullptr); },
          false },
        { "a modulator type that is binary",
          [] (auto&, auto& node)
          { node.getChildWithName ("mod1").setProperty ("modType", juce::MemoryBlock (3, true), nullptr); },
          false },
        { "a link depth that is not finite",
          [] (auto&, auto& node)
          {
              node.getChildWithName ("mod1").getOrCreateChildWithName ("modLinks", nullptr)
                  .appendChild (juce::ValueTree ("link").setProperty ("paramIndex", 0, nullptr)
                                                        .setProperty ("scalar", std::numeric_limits<double>::infinity(), nullptr), nullptr);
          },
          false },
        { "a product value that is not finite",
          [] (auto&, auto& node)
          { node.setProperty ("productValue", std::numeric_limits<double>::quiet_NaN(), nullptr); },
          false },
        { "a preset record value that is binary",
          [] (auto& root, auto&) { root.setProperty ("name", juce::MemoryBlock (2, true), nullptr); }, false },
        { "a value beyond its range", [gain] (auto&, auto& node) { gain (node).setProperty ("value", 7.5, nullptr); },
          false },
        { "a slot count beyond the list", [] (auto&, auto& node) { node.setProperty ("numOfMods", 100000, nullptr); },
          false },
        { "a parameter twice (a damaged name became another parameter's)",
          [gain] (auto&, auto& node) { node.appendChild (gain (node).createCopy(), nullptr); }, false },
        { "a strip parameter twice",
          [] (auto&, auto& node)
          {
              auto strip = node.getChildWithName ("outNode");
              strip.appendChild (strip.getChildWithName ("Volume").createCopy(), nullptr);
          },
          false },
        { "a strip child the strips never write",
          [gain] (auto&, auto& node)
          { node.getChildWithName ("inNode").appendChild (gain (node).createCopy(), nullptr); },
          false },
        { "the product's value under a damaged name",
          [] (auto&, auto& node)
          {
              // The value moves under a misspelt key, so the node both lacks the real key and
              // holds an unknown one.
              node.setProperty ("productValeu", node["productValue"], nullptr);
              node.removeProperty ("productValue", nullptr);
          },
          false },
        { "an absurd skew",
          [gain] (auto&, auto& node) { gain (node).setProperty ("UnQ_Prop_MaxRange_skew", 193434.578125, nullptr); },
          false },
        { "a node without a parameter a later version added (it takes its default)",
          [gain] (auto&, auto& node) { node.removeChild (gain (node), nullptr); }, true },
        { "the output Pan's skew with a bit flipped (its middle would go hard right)",
          [] (auto&, auto& node)
          {
              auto pan = node.getChildWithName ("outNode").getChildWithName ("Pan");
              pan.setProperty ("UnQ_Prop_MaxRange_skew", 1.0 / 256.0, nullptr);
          },
          false },
        { "the input Volume at a skew other than its own",
          [] (auto&, auto& node)
          {
              auto volume = node.getChildWithName ("inNode").getChildWithName ("Volume");
              volume.setProperty ("UnQ_Prop_MaxRange_skew", 2.0, nullptr);
          },
          false },
        { "a value outside the current range narrowed in the editor (where the host's automation sets it)",
          [gain] (auto&, auto& node)
          {
              gain (node)
                  .setProperty ("UnQ_Prop_CurrentRange_min", 0.5, nullptr)
                  .setProperty ("UnQ_Prop_CurrentRange_max", 0.9f, nullptr)
                  .setProperty ("value", 0.2f, nullptr);
          },
          true },
    };

    auto src = makeProduct (true);
    // The source holds values the target lacks (gain 0.6, product value 23, slot 1 ADSR), so an
    // applied case is visible in every part.
    src->gainParam.setRealValue (0.6f);
    src->productValue = 23;
    src->setNumMods (2);
    src->setModType (1, adsrMod);
    const auto baseRoot = readChunk (chunkOf (*src));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto root = baseRoot.createCopy();
        auto node = root.getChildWithName ("PassThrough");
        c.edit (root, node);

        auto p = makeProduct (true);
        p->gainParam.setRealValue (0.2f);
        p->productValue = 5;
        // Captured after the target's own edits, so a refused chunk must leave these exact bytes,
        // with no part half applied.
        const auto before = chunkOf (*p);
        const int loadsBefore = p->customLoads.load();

        deliver (*p, chunkOf (root));

        if (! c.applied)
        {
            EXPECT_EQ (chunkOf (*p), before) << "the previous state stays, exactly";
            EXPECT_EQ (p->customLoads.load(), loadsBefore);
            continue;
        }

        // Applied whole: every part of the node is in, values within their ranges.
        EXPECT_EQ (p->productValue.load(), 23);
        EXPECT_EQ (slot (*p, 1)->modType.load(), (int) adsrMod);
        EXPECT_GE (p->gainParam.getValue(), 0.0f);
        EXPECT_LE (p->gainParam.getValue(), 1.0f);

        // And what it saves now comes back unchanged.
        const auto saved = chunkOf (*p);
        auto again = makeProduct (true);
        deliver (*again, saved);
        EXPECT_EQ (chunkOf (*again), saved);
    }
}

TEST (HostState, AbsurdSlotCountsOfAHandedOverNodeAreClampedToTheListLimit)
{
    auto src = makeProduct (true);
    auto root = readChunk (chunkOf (*src));
    auto node = root.getChildWithName ("PassThrough");

    // Counts are clamped to between 1 and `maxModulatorsPerList`: 2^31 and `INT_MAX` give the
    // limit, -5 and 0 give 1, and the text "1e12" is read as a number and gives the limit.
    const struct { juce::var count; int slots; } cases[] = {
        { (juce::int64) 1 << 31, InternalPlugin::maxModulatorsPerList },
        { std::numeric_limits<int>::max(), InternalPlugin::maxModulatorsPerList },
        { -5, 1 },
        { 0, 1 },
        { "1e12", InternalPlugin::maxModulatorsPerList },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count.toString().toStdString());
        // The same root is edited in place; each case sets the count before use, so nothing from
        // the last case remains.
        node.setProperty ("numOfMods", c.count, nullptr);
        auto p = makeProduct (true);

        // A host chunk with such a count is refused whole; a node handed over
        // otherwise (a preset's) is applied with its count clamped.
        p->LoadStateNode (root, false);
        ASSERT_TRUE (settle (*p));
        EXPECT_EQ (p->modulators.size(), c.slots);
        // The per-slot state list must follow the slot list to the same size.
        EXPECT_EQ (p->modStates.size(), c.slots);
    }
}

TEST (HostState, MetaMergeIsSkippedWhileAJobHoldsTheStateLock)
{
    auto src = makeProduct (true);
    src->gainParam.setRealValue (0.3f);
    {
        const juce::ScopedLock sl (src->stateLock);
        src->meta.setProperty ("name", "From Chunk", nullptr);
    }
    const auto chunk = chunkOf (*src);

    auto p = makeProduct (true);
    {
        const juce::ScopedLock sl (p->stateLock);
        p->meta.setProperty ("name", "Current", nullptr);
    }

    std::atomic<bool> holding { false }, release { false };
    // Takes `stateLock` on another thread and holds it until released, so the delivery below finds
    // the lock taken.
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (p->stateLock);
        holding = true;
        while (! release)
            juce::Thread::sleep (1);
    });
    // Waits until the lock is really held before delivering; without this the chunk could arrive
    // first and merge normally.
    while (! holding)
        juce::Thread::sleep (1);

    p->setStateInformation (chunk.getData(), (int) chunk.getSize());
    // Released only after `setStateInformation` returns, so the merge attempt sees the lock held,
    // while the node is still applied after `settle`.
    release = true;
    holder.join();
    ASSERT_TRUE (settle (*p));

    // The record keeps its own name because the merge was skipped, yet gain 0.3 from the node is
    // applied.
    EXPECT_EQ (p->getCurrentPresetName(), "Current");
    EXPECT_NEAR (p->gainParam.getRealValue(), 0.3f, 1e-4f) << "the node itself is never lost";

    // An invalid tree never wipes the record.
    p->mergePresetMeta ({});
    EXPECT_EQ (p->getCurrentPresetName(), "Current");
}

TEST (HostState, AppliedDefaultPresetCountsAsOwned)
{
    auto src = makeProduct (true);
    {
        const juce::ScopedLock sl (src->stateLock);
        src->meta.setProperty ("name", "Default", nullptr);
    }
    const auto chunk = chunkOf (*src);

    auto p = makeProduct (true);
    deliver (*p, chunk);
    // A record named "Default" delivered by chunk ends with `owned` set to true in the target's
    // record.
    EXPECT_TRUE ((bool) p->meta.getProperty ("owned", false));
}

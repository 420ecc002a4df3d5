#pragma once

#include "core/PassThroughPlugin.h"

#include "core/InternalPluginLoadSave.h"
#include "services/API_Adaptor.h"
#include "shared/SharedHeader.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <memory>

namespace presettest
{
/** A reply tree of the service: a node of `type` with the given properties. */
inline juce::ValueTree tree (std::initializer_list<std::pair<const char*, juce::var>> values,
                             const juce::Identifier& type = "response")
{
    juce::ValueTree t (type);
    for (auto& [key, value] : values)
        t.setProperty (key, value, nullptr);
    return t;
}

/** Stores a reply with `client` as if the service had sent it. */
inline void storeReply (API_Adaptor& client, const juce::String& path, juce::ValueTree replyTree,
                        std::initializer_list<std::pair<const char*, const char*>> fields = {})
{
    auto url = API_Adaptor::getServiceUrl (path);
    for (auto& [name, value] : fields)
        url = url.withParameter (name, value);

    ApiResponse reply;
    reply.requestUrl = url;
    reply.replyTree = replyTree;
    reply.replyText = "{}";
    reply.receivedTime = juce::Time::getMillisecondCounter();
    client.storedResponses.add (reply);
}

/** Empties both preset roots (the test run's own folders). */
inline void clearPresetFolders()
{
    for (const juce::File& root : { presetsFolder.get(), commonPresetsFolder.get() })
    {
        root.deleteRecursively();
        root.createDirectory();
    }
}

/** A preset file as the product saves it: a "Preset" root with `attributes`,
    an empty "asset" child and an empty state node of `nodeType`. Returns the file. */
inline juce::File writeMinimalPreset (const juce::File& root, const juce::String& product, const juce::String& pack,
                                      const juce::String& name, const juce::String& nodeType = "PassThrough",
                                      const juce::String& extraAttributes = {})
{
    auto file = root.getChildFile (product);
    if (pack.isNotEmpty())
        file = file.getChildFile (pack);
    file = file.getChildFile (name + ".fx");
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"" + name + "\" pack=\"" + pack
                          + "\" product_name=\"" + product + "\" " + extraAttributes + "><asset/><" + nodeType + "/></Preset>\n");
    return file;
}

/** Pumps messages until the processor has no job running (a hand-over posted
    before the call is taken first). */
inline bool settle (InternalPlugin& p, int timeoutMs = 10000)
{
    orvane::test::runMessageLoopUntil ([] { return false; }, 30);
    return orvane::test::runMessageLoopUntil ([&p] { return ! p.isBusy(); }, timeoutMs);
}

/** A product whose sound is its "Gain" parameter: the work buffer is
    multiplied by the parameter's real value. Counts applied product parts. */
class GainProduct : public PassThroughPlugin
{
public:
    explicit GainProduct (juce::String name = "PassThrough") : productName (std::move (name)) {}

    ~GainProduct() override
    {
        if (auto* t = getLoadSaveThread())
            t->stopJob();
    }

    const juce::String getName() const override { return productName; }

    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        buffer.applyGain (gainParam.getRealValue());
    }

    void saveCustomState (juce::ValueTree tree) override { tree.setProperty ("productValue", productValue.load(), nullptr); }

    void loadCustomState (juce::ValueTree tree) override
    {
        productValue = (int) tree.getProperty ("productValue", 0);
        customLoads.fetch_add (1);
    }

    std::atomic<int> productValue { 0 };
    std::atomic<int> customLoads { 0 };
    juce::String productName;
};

/** Made as the product factory does, its settings job settled. */
inline std::unique_ptr<GainProduct> makeGainProduct (bool master = true, const juce::String& name = "PassThrough")
{
    auto p = std::make_unique<GainProduct> (name);
    p->loadsDefaultPreset = false;
    if (master)
        p->setAsMasterProcessor (true);
    p->initialiseParameters();
    settle (*p);
    return p;
}
} // namespace presettest

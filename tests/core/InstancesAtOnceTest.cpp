// Several master instances of one product made at once on a first start (no
// settings file yet): each loads the product's one shared settings tree on
// its own load-save thread, and states are applied meanwhile. Run many times.

#include "core/InternalPluginLoadSave.h"
#include "core/PassThroughPlugin.h"
#include "services/MySharedData.h"
#include "shared/SafeValueTreeReader.h"
#include "shared/SharedHeader.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
/** A product with as many parameters as the EQ, so that the settings load
    (every parameter's MIDI map) takes a while. */
class ManyParameterPlugin : public PassThroughPlugin
{
public:
    ManyParameterPlugin()
    {
        for (int i = 0; i < 41; ++i)
            params.add (own.add (new MidiParam ("Band " + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f))));
    }

    ~ManyParameterPlugin() override
    {
        if (auto* t = getLoadSaveThread())
            t->stopJob();
        params.clear();
    }

    juce::OwnedArray<MidiParam> own;
};

juce::File settingsFile()
{
    return settingsFolder.getChildFile ("PassThrough.settings");
}

/** One first start: `count` masters made back to back, a state handed to
    each while their settings load, then all of them gone. */
void firstStartWith (int count, const juce::MemoryBlock& chunk)
{
    ASSERT_EQ (getSharedDataIfAlive(), nullptr) << "a first start needs a fresh shared object";
    settingsFile().deleteFile();

    std::vector<std::unique_ptr<ManyParameterPlugin>> plugins;
    for (int i = 0; i < count; ++i)
    {
        plugins.push_back (std::make_unique<ManyParameterPlugin>());
        plugins.back()->setAsMasterProcessor (true);
        plugins.back()->initialiseParameters();
    }

    for (auto& p : plugins)
        p->setStateInformation (chunk.getData(), (int) chunk.getSize());

    const bool settled = orvane::test::runMessageLoopUntil ([&]
    {
        for (auto& p : plugins)
            if (p->isBusy() || p->settings.getNumProperties() == 0)
                return false;
        return true;
    }, 20000);
    EXPECT_TRUE (settled);

    plugins.clear();
}
} // namespace

TEST (InstancesAtOnce, MastersMadeTogetherOnAFirstStartShareTheirSettingsSafely)
{
    juce::MemoryBlock chunk;
    {
        ManyParameterPlugin source;
        source.own[3]->setRealValue (0.25f);
        source.getStateInformation (chunk);
    }

    for (int round = 0; round < 40; ++round)
        firstStartWith (2, chunk);

    for (int round = 0; round < 15; ++round)
        firstStartWith (8, chunk);

    // The settings written at the end say that a settings load was started.
    const auto stored = SafeValueTreeReader::readFromFile (settingsFile());
    ASSERT_TRUE (stored.isValid());
    EXPECT_TRUE ((bool) stored.getProperty ("loaded", false));
    EXPECT_EQ (stored.getProperty ("pluginName").toString(), "PassThrough");
}

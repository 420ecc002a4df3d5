#include "parameters/MidiParam.h"
#include "parameters/ParameterHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
/** A host as the processor frame is one: a master flag and a parameter list. */
struct FakeHost : ParameterHost
{
    bool isMasterProcessor() const noexcept override { return master; }
    const juce::Array<MidiParam*>& getHostedParams() const noexcept override { return params; }

    bool master = true;
    juce::Array<MidiParam*> params;
};

bool isListed (ParameterHost* host)
{
    const juce::ScopedLock sl (ParameterHost::getLiveHostsLock());
    return ParameterHost::getLiveHosts().contains (host);
}

MidiParam* linkedMaster (MidiParam& param)
{
    param.findSharedInstanceParam();
    return param.getMasterParam();
}
} // namespace

TEST (ParameterHost, ParametersLinkToTheListedMastersCopyOnly)
{
    FakeHost masterHost;
    MidiParam own ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f));
    masterHost.params.add (&own);

    MidiParam copy ("Gain", &own);                                             // shares own's value object
    MidiParam stranger ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f)); // a value object of its own

    // Unlisted hosts are not searched.
    EXPECT_FALSE (own.isOnMasterProcessor());
    EXPECT_EQ (linkedMaster (copy), nullptr);

    ParameterHost::addLiveHost (masterHost);
    ParameterHost::addLiveHost (masterHost); // listed once
    EXPECT_TRUE (own.isOnMasterProcessor());
    EXPECT_FALSE (copy.isOnMasterProcessor());
    EXPECT_EQ (linkedMaster (copy), &own);
    EXPECT_EQ (linkedMaster (own), nullptr);       // the master's own parameter links to nothing
    EXPECT_EQ (linkedMaster (stranger), nullptr);  // no shared value object, no link

    // A linked parameter's learner operations act on the master's copy.
    copy.setKeyLearning (true);
    EXPECT_TRUE (own.isKeyLearning());
    copy.setKeyLearning (false);

    // A host that is no longer the master, or no longer listed, links nothing.
    masterHost.master = false;
    EXPECT_FALSE (own.isOnMasterProcessor());
    EXPECT_EQ (linkedMaster (copy), nullptr);

    masterHost.master = true;
    EXPECT_EQ (linkedMaster (copy), &own);
    ParameterHost::removeLiveHost (masterHost);
    ParameterHost::removeLiveHost (masterHost); // nothing when not listed
    EXPECT_FALSE (isListed (&masterHost));
    EXPECT_EQ (linkedMaster (copy), nullptr);
}

TEST (ParameterHost, ADyingHostLeavesTheList)
{
    auto host = std::make_unique<FakeHost>();
    ParameterHost* raw = host.get();
    ParameterHost::addLiveHost (*host);
    ASSERT_TRUE (isListed (raw));

    host.reset();
    EXPECT_FALSE (isListed (raw));
}

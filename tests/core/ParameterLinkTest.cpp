#include "core/PassThroughPlugin.h"
#include "parameters/ParameterHost.h"

#include <gtest/gtest.h>

namespace
{
bool isListedHost (ParameterHost* host)
{
    const juce::ScopedLock sl (ParameterHost::getLiveHostsLock());
    return ParameterHost::getLiveHosts().contains (host);
}
} // namespace

// Parameters of other instances find the master processor's copy of
// themselves through the processors listed as parameter hosts.
TEST (ParameterLink, ParametersLinkToTheMasterProcessorsCopy)
{
    auto master = createPassThrough (true);
    auto other = createPassThrough (false);
    ASSERT_FALSE (master->params.isEmpty());
    ASSERT_FALSE (other->params.isEmpty());

    auto* masterParam = master->params[0];
    EXPECT_TRUE (masterParam->isOnMasterProcessor());
    EXPECT_FALSE (other->params[0]->isOnMasterProcessor());

    MidiParam copy ("Copy", masterParam);
    copy.findSharedInstanceParam();
    EXPECT_EQ (copy.getMasterParam(), masterParam);

    // A destroyed processor is no longer searched.
    ParameterHost* masterHost = master.get();
    EXPECT_TRUE (isListedHost (masterHost));
    master.reset();
    EXPECT_FALSE (isListedHost (masterHost));
    copy.findSharedInstanceParam();
    EXPECT_EQ (copy.getMasterParam(), nullptr);
}

/*
 * Builds the product's processor through the plug-in entry point, keeps it only when it is an
 * OrvaneEQAP, and prepares it.
 */
#include "support/ui/PreparedProduct.h"

namespace orvane::test
{
std::unique_ptr<OrvaneEQAP> makePreparedEQ()
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto* eq = dynamic_cast<OrvaneEQAP*> (processor.get());

    if (eq == nullptr)
        return {};

    processor.release();
    eq->prepareToPlay (48000.0, 512);
    return std::unique_ptr<OrvaneEQAP> (eq);
}
} // namespace orvane::test

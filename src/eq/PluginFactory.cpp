#include "eq/OrvaneEQAP.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The entry point the plug-in wrappers and the standalone application call:
    a new ten-band EQ made a master instance, its parameters registered with
    the host list. The caller owns the processor. A failed allocation
    propagates (std::bad_alloc) and releases what was built. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto processor = std::make_unique<OrvaneEQAP>();
    processor->setAsMasterProcessor (true);
    processor->initialiseParameters();
    return processor.release();
}

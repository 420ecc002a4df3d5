// Feeds arbitrary bytes to a processor as a host chunk, lets the load-save
// thread apply whatever node they hold, and writes the state back.

#include "FuzzSupport.h"

#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
// Kept for the life of the process (never torn down: libFuzzer ends with exit()).
juce::ScopedJuceInitialiser_GUI* juceInit = nullptr;
fuzzsupport::PassThroughProduct* product = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzsupport::moveDataRootsAway ("state");
    juceInit = new juce::ScopedJuceInitialiser_GUI();
    product = new fuzzsupport::PassThroughProduct (true);
    product->initialiseParameters();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    product->setStateInformation (data, (int) size);
    fuzzsupport::waitForJobs (*product);

    juce::MemoryBlock out;
    product->getStateInformation (out);
    return 0;
}

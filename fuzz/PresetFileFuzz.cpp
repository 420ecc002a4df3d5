// Feeds arbitrary bytes to a processor as a preset file: the file is loaded by
// name (read, merged, applied by the load-save thread), taken into the records
// and the name list, and the state is saved as another preset. A refused file
// must stay exactly where it is; anything else that goes wrong is a crash or a
// sanitizer report.

#include "FuzzSupport.h"
#include "shared/SharedHeader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
// Kept for the life of the process (never torn down: libFuzzer ends with exit()).
juce::ScopedJuceInitialiser_GUI* juceInit = nullptr;
fuzzsupport::PassThroughProduct* product = nullptr;

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzsupport::moveDataRootsAway ("preset");
    juceInit = new juce::ScopedJuceInitialiser_GUI();
    product = new fuzzsupport::PassThroughProduct (false);
    product->initialiseParameters();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = presetsFolder.getChildFile ("PassThrough/User/Fuzz.fx");
    file.getParentDirectory().createDirectory();

    if (! file.replaceWithData (data, size))
        return 0;

    const bool readable = product->readPresetFile (file).isValid();

    product->loadPreset ("Fuzz", true);
    fuzzsupport::waitForJobs (*product);

    // A file that was refused is never changed, moved or deleted.
    if (! readable && contentOf (file) != juce::MemoryBlock (data, size))
        std::abort();

    product->addPresetFile (file);

    if (! readable && contentOf (file) != juce::MemoryBlock (data, size))
        std::abort();

    {
        const juce::ScopedLock sl (product->stateLock);
        product->meta.setProperty ("name", "Saved", nullptr);
    }
    product->savePreset();

    juce::MemoryBlock chunk;
    product->getStateInformation (chunk);
    return 0;
}

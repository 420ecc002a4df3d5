// Feeds arbitrary bytes to a processor as a preset file: the file is loaded by
// name (read, merged, applied by the load-save thread), taken into the records
// and the name list, and the state is saved as another preset. A refused file
// must stay exactly where it is; anything else that goes wrong is a crash or a
// sanitizer report.

#include "core/InternalPlugin.h"
#include "core/InternalPluginLoadSave.h"
#include "shared/SharedHeader.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
/** A product that passes audio through, with one parameter and a part of its
    own in the state node. */
class FuzzProduct : public InternalPlugin
{
public:
    FuzzProduct()
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        loadsDefaultPreset = false;
        params.add (&gainParam);
    }

    ~FuzzProduct() override
    {
        if (auto* t = getLoadSaveThread())
            t->stopJob();
        params.clear();
    }

    const juce::String getName() const override { return "PassThrough"; }
    void prepareAudio (double, int) override {}
    void processAudio (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createMainComponent() override { return new juce::Component(); }
    bool isHostBitwigStudio() const override { return false; }

    void saveCustomState (juce::ValueTree tree) override { tree.setProperty ("productValue", productValue, nullptr); }
    void loadCustomState (juce::ValueTree tree) override { productValue = (int) tree.getProperty ("productValue", 0); }

    MidiParam gainParam { "Gain", juce::NormalisableRange<float> (0.0f, 1.0f) };
    int productValue = 0;
};

// Kept for the life of the process (never torn down: libFuzzer ends with exit()).
juce::ScopedJuceInitialiser_GUI* juceInit = nullptr;
FuzzProduct* product = nullptr;

void moveDataRootsAway()
{
    // Never touch the user's real folders.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("orvane-preset-fuzz-" + juce::String ((int) ::getpid()));
    root.createDirectory();

    const auto set = [&root] (const char* variable, const char* sub)
    {
        const auto folder = root.getChildFile (sub);
        folder.createDirectory();
        ::setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    };

    set ("ORVANE_USER_DATA_ROOT", "user");
    set ("ORVANE_COMMON_DATA_ROOT", "common");
    set ("HOME", "home");
    set ("XDG_CONFIG_HOME", "config");
    set ("XDG_DESKTOP_DIR", "desktop");
    ::setenv ("ORVANE_NO_CRASH_HANDLER", "1", 1);
}

void waitForJobs (InternalPlugin& p)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + 5000;

    // The hand-over is posted to the message thread; then the job runs.
    mm->runDispatchLoopUntil (1);
    while (p.isBusy() && juce::Time::getMillisecondCounter() < end)
        mm->runDispatchLoopUntil (1);
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    moveDataRootsAway();
    juceInit = new juce::ScopedJuceInitialiser_GUI();
    product = new FuzzProduct();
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
    waitForJobs (*product);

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

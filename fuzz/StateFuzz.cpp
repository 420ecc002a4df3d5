// Feeds arbitrary bytes to a processor as a host chunk, lets the load-save
// thread apply whatever node they hold, and writes the state back.

#include "core/InternalPlugin.h"
#include "core/InternalPluginLoadSave.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <limits>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
/** A product that passes audio through, with one parameter of its own and a
    part of its own in the state node. */
class FuzzProduct : public InternalPlugin
{
public:
    FuzzProduct()
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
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
                          .getChildFile ("orvane-state-fuzz-" + juce::String ((int) ::getpid()));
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
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    product->setStateInformation (data, (int) size);
    waitForJobs (*product);

    juce::MemoryBlock out;
    product->getStateInformation (out);
    return 0;
}

/*
 * Sets up the shared benchmark environment and its helpers. A function-local static object, on
 * first use, points the home, config, desktop and data-root variables at a fresh temporary folder,
 * then starts JUCE; at exit it deletes only that folder. Other helpers fill buffers with seeded
 * noise and build a wavetable manager that waits until its thread has rendered the requested
 * shapes.
 */
#include "BenchSupport.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
struct BenchEnvironment
{
    BenchEnvironment()
    {
        // getNonexistentChildFile picks a new "run" folder name, so each process gets its own.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("orvane-bench")
                   .getNonexistentChildFile ("run", {}, false);
        // The variables are set before JUCE is initialised below.
        for (auto [name, sub] : { std::pair { "HOME", "home" },
                                  std::pair { "XDG_CONFIG_HOME", "home/.config" },
                                  std::pair { "XDG_DESKTOP_DIR", "home/Desktop" },
                                  std::pair { "ORVANE_USER_DATA_ROOT", "user-data" },
                                  std::pair { "ORVANE_COMMON_DATA_ROOT", "common-data" } })
        {
            const auto dir = root.getChildFile (sub);
            dir.createDirectory();
            ::setenv (name, dir.getFullPathName().toRawUTF8(), 1);
        }
        juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    // JUCE stays up until the process ends: shutting it down from a static
    // destructor races JUCE's own statics. Only the temporary folder goes.
    ~BenchEnvironment()
    {
        juceInit.release();
        root.deleteRecursively();
    }

    juce::File root;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
};
} // namespace

void ensureBenchEnvironment()
{
    // Built on the first call only and destroyed at process exit.
    static BenchEnvironment environment;
}

void fillNoise (juce::AudioBuffer<float>& buffer, juce::int64 seed)
{
    // Filled channel by channel from one sequence, so a buffer's second channel depends on its
    // length.
    juce::Random random (seed);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
}

std::shared_ptr<WavetableManager> makeRenderedManager (const std::vector<int>& shapes)
{
    auto manager = std::make_shared<WavetableManager>();
    manager->startThread (juce::Thread::Priority::normal);
    // Every shape is requested before any waiting, then each one is polled every 5 ms until its
    // table stops being the default grid.
    for (int shape : shapes)
        manager->requestAlgorithm (shape);
    for (int shape : shapes)
        while (manager->isDefaultGrid (manager->getTable (WavetableManager::getAlgorithmName (shape)).get()))
            juce::Thread::sleep (5);
    return manager;
}

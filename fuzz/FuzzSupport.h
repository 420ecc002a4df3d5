// What the fuzz targets share: data folders of their own, a pass-through
// product, and waiting for the load-save thread's jobs.

#pragma once

#include "core/InternalPlugin.h"
#include "core/InternalPluginLoadSave.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

namespace fuzzsupport
{
/** Points the data roots, HOME and the XDG folders at a temporary folder named
    after `name` and the process, so a fuzz run never touches the user's real
    folders; the crash handler stays out of the sanitizer's way. */
inline void moveDataRootsAway (const char* name)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile (juce::String ("orvane-") + name + "-fuzz-" + juce::String ((int) ::getpid()));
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

/** Runs the message loop until the processor's load-save jobs are done (at
    most 5 s): the hand-over is posted to the message thread, then the job
    runs. */
inline void waitForJobs (InternalPlugin& p)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + 5000;

    mm->runDispatchLoopUntil (1);
    while (p.isBusy() && juce::Time::getMillisecondCounter() < end)
        mm->runDispatchLoopUntil (1);
}

/** A product that passes audio through, with one parameter and a part of its
    own in the state node. */
class PassThroughProduct : public InternalPlugin
{
public:
    explicit PassThroughProduct (bool loadDefaultPreset)
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        loadsDefaultPreset = loadDefaultPreset;
        params.add (&gainParam);
    }

    ~PassThroughProduct() override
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
} // namespace fuzzsupport

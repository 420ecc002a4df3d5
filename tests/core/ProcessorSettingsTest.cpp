/*
 * Checks that a master instance's settings (favourites, "Live", the arm flag and MIDI maps) are
 * written to a file named after the product when it is destroyed, and that a fresh master reads
 * them back once the in-memory copy is dropped. Further tests show that a master destroyed before
 * its settings job ran writes nothing, that a non-master never writes, and that a folder at the
 * file's path is replaced. A second settings load leaves session changes alone. The helpers build
 * a named master and pump the message loop until its settings job and live-mode update have both
 * finished.
 */
#include "core/PassThroughPlugin.h"

#include "core/InternalPluginLoadSave.h"
#include "services/MySharedData.h"
#include "shared/SafeValueTreeReader.h"
#include "shared/SharedHeader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// The product name is set per test, so each test reads and writes its own settings file.
class NamedProduct : public PassThroughPlugin
{
public:
    explicit NamedProduct (juce::String name) : productName (std::move (name)) {}

    // If a load-save thread exists, its job is stopped here, while the derived object is still
    // whole.
    ~NamedProduct() override
    {
        if (auto* t = getLoadSaveThread())
            t->stopJob();
    }

    const juce::String getName() const override { return productName; }

    juce::String productName;
};

/** A master instance whose one-time settings job has run, and whose live
    mode (applied on the message thread) follows the loaded "Live". */
std::unique_ptr<NamedProduct> makeMaster (const juce::String& name)
{
    auto p = std::make_unique<NamedProduct> (name);
    p->setAsMasterProcessor (true);
    p->initialiseParameters();
    // The wait holds until the tree has "pluginName", the instance is not busy, and the Enabled
    // key mode is momentary exactly when Live is nonzero. The result is ignored, so a timeout
    // still returns the instance.
    orvane::test::runMessageLoopUntil ([&p]
    {
        const bool live = p->liveParam.getRealValue() != 0.0f;
        const bool momentary = p->enabledParam.keyMode.load() == (int) MidiParam::MomentaryMode;
        return p->settings.hasProperty ("pluginName") && ! p->isBusy() && live == momentary;
    }, 5000);
    return p;
}

juce::File settingsFileOf (const juce::String& name)
{
    return settingsFolder.getChildFile (name + ".settings");
}

/** Makes the next `getSettings` of `name` read the file again, as a new
    process would. */
void forgetSettingsInMemory (const juce::String& name)
{
    if (auto shared = getSharedDataIfAlive())
        shared->allSettings.removeChild (shared->allSettings.getChildWithName (name), nullptr);
}
} // namespace

TEST (ProcessorSettings, FavouritesLiveModeArmFlagAndMidiMapsSurviveARestart)
{
    const juce::String name ("SettingsProbe");
    // Any file left from an earlier run is removed, so the checks below see only what this run
    // wrote.
    settingsFileOf (name).deleteFile();

    {
        auto p = makeMaster (name);
        ASSERT_EQ (p->settings.getProperty ("pluginName").toString(), name);
        {
            // Favourites are changed under stateLock, as everywhere else in these tests.
            const juce::ScopedLock sl (p->stateLock);
            p->favourites.set (3, "Warm Pad");
        }
        p->liveParam.setRealValue (1.0f);
        p->armToRec = true;
        // One controller entry (channel 1, CC 21, value 64), which the restored instance must
        // keep.
        p->gainParam.addMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 21, 64)));
    }

    // The master wrote its file when it went.
    const auto stored = SafeValueTreeReader::readFromFile (settingsFileOf (name));
    ASSERT_TRUE (stored.isValid());
    EXPECT_EQ (stored.getProperty ("pluginName").toString(), name);
    EXPECT_EQ (stored.getProperty ("favorite3").toString(), "Warm Pad");
    EXPECT_TRUE (stored.getProperty ("favorite0").toString().isEmpty());
    EXPECT_TRUE ((bool) stored.getProperty ("armToRec"));
    EXPECT_EQ ((float) stored.getChildWithName ("Live").getProperty ("value"), 1.0f);
    // The map is stored three levels deep: a "Gain" child, another "Gain" inside it, then
    // "midiMap".
    EXPECT_EQ (stored.getChildWithName ("Gain").getChildWithName ("Gain").getChildWithName ("midiMap").getNumChildren(), 1);

    // Without this, the next master would take the tree still held in shared data and never read
    // the file.
    forgetSettingsInMemory (name);

    auto q = makeMaster (name);
    EXPECT_EQ (q->favourites[3], "Warm Pad");
    for (const int i : { 0, 1, 2, 4, 9 })
        EXPECT_TRUE (q->favourites[i].isEmpty()) << i;
    EXPECT_TRUE (q->armToRec.load());
    EXPECT_EQ (q->liveParam.getRealValue(), 1.0f);
    EXPECT_EQ (q->enabledParam.keyMode.load(), (int) MidiParam::MomentaryMode);
    // With Live on, Enabled shows as a light blue momentary key.
    EXPECT_EQ (q->enabledParam.getValueObject()->getColour(), juce::Colours::lightblue);
    ASSERT_EQ (q->gainParam.getMidiMap().size(), 1);
    EXPECT_TRUE (q->gainParam.getMidiMap()[0]->message.isController());

    // Live off again: a gold toggle.
    q->liveParam.setRealValue (0.0f);
    EXPECT_EQ (q->enabledParam.keyMode.load(), (int) MidiParam::ToggleMode);
    EXPECT_EQ (q->enabledParam.getValueObject()->getColour(), juce::Colours::gold);
}

TEST (ProcessorSettings, ATreeThatWasNeverLoadedIsNotWritten)
{
    const juce::String name ("NeverLoadedSettings");
    settingsFileOf (name).deleteFile();

    {
        // Destroyed before its settings job could run.
        auto p = std::make_unique<NamedProduct> (name);
        p->setAsMasterProcessor (true);
        p->initialiseParameters();
        const juce::ScopedLock sl (p->stateLock);
        p->favourites.set (0, "Lost");
    }
    // The predicate never holds, so this only pumps the message loop for the timeout, giving any
    // pending write a chance to happen.
    orvane::test::runMessageLoopUntil ([] { return false; }, 30);

    EXPECT_FALSE (settingsFileOf (name).exists());

    // A non-master instance never writes either.
    {
        NamedProduct p (name);
        p.initialiseParameters();
    }
    EXPECT_FALSE (settingsFileOf (name).exists());
}

TEST (ProcessorSettings, AFolderWhereTheFileBelongsIsReplaced)
{
    const juce::String name ("FolderInPlace");
    const auto target = settingsFileOf (name);
    // A folder is created where the file belongs, by making a file inside it.
    target.deleteRecursively();
    ASSERT_TRUE (target.getChildFile ("inside.txt").create().wasOk());

    {
        auto p = makeMaster (name);
        const juce::ScopedLock sl (p->stateLock);
        p->favourites.set (1, "Kept");
    }

    ASSERT_TRUE (target.existsAsFile());
    EXPECT_EQ (SafeValueTreeReader::readFromFile (target).getProperty ("favorite1").toString(), "Kept");
}

TEST (ProcessorSettings, SettingsAreLoadedOncePerMaster)
{
    auto p = makeMaster ("LoadedOnce");
    ASSERT_TRUE (p->settings.hasProperty ("pluginName"));

    {
        const juce::ScopedLock sl (p->stateLock);
        p->favourites.set (5, "Changed In Session");
    }

    // A second start, then a short pump and a wait until idle, so any reload it caused would have
    // finished.
    p->startSettingsLoad();
    orvane::test::runMessageLoopUntil ([] { return false; }, 30);
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&p] { return ! p->isBusy(); }, 5000));
    EXPECT_EQ (p->favourites[5], "Changed In Session") << "a second start reads nothing";
}

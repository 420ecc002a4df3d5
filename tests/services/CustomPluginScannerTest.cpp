#include "services/CustomPluginScanner.h"

#include "services/MySharedData.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
/** A format that "finds" one type per file named "<something>.fake" and
    counts how often it was asked. */
class FakeFormat : public juce::AudioPluginFormat
{
public:
    explicit FakeFormat (juce::String formatName = "Fake") : name (std::move (formatName)) {}

    juce::String getName() const override { return name; }

    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& file) override
    {
        ++examined;

        if (! file.endsWith (".fake"))
            return;

        for (int i = 0; i < 2; ++i)
        {
            auto d = std::make_unique<juce::PluginDescription>();
            d->name = juce::File (file).getFileNameWithoutExtension() + " " + juce::String (i + 1);
            d->pluginFormatName = name;
            d->fileOrIdentifier = file;
            d->uniqueId = i + 1;
            results.add (d.release());
        }
    }

    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        callback (nullptr, "fake");
    }

    int examined = 0;

private:
    juce::String name;
};

TEST (CustomPluginScanner, RequestsCarryFormatAndFileAsTwoZeroTerminatedStrings)
{
    const juce::String file (juce::CharPointer_UTF8 ("/plug-ins/\xc3\x9c"
                                                     "ber Verb.vst3"));
    const auto request = CustomPluginScanner::createRequest ("VST3", file);

    // "VST3\0" then the UTF-8 path and its zero.
    ASSERT_EQ (request.getSize(), 5 + file.getNumBytesAsUTF8() + 1);
    EXPECT_EQ (std::memcmp (request.getData(), "VST3\0", 5), 0);
    EXPECT_EQ (static_cast<const char*> (request.getData())[request.getSize() - 1], 0);

    juce::String format, identifier;
    ASSERT_TRUE (CustomPluginScanner::readRequest (request, format, identifier));
    EXPECT_EQ (format, "VST3");
    EXPECT_EQ (identifier, file);

    EXPECT_FALSE (CustomPluginScanner::readRequest ({}, format, identifier));
}

TEST (CustomPluginScanner, TheWorkerAnswersWithTheTypesOfTheExactlyNamedFormat)
{
    PluginScannerWorker worker;
    auto* fake = new FakeFormat();
    worker.getFormats().addFormat (fake);

    auto parse = [] (const juce::String& reply)
    {
        auto xml = juce::parseXML (reply);
        EXPECT_NE (xml, nullptr);
        EXPECT_TRUE (xml != nullptr && xml->hasTagName ("LIST"));
        return xml;
    };

    const auto found = parse (worker.examine ("Fake", "/x/Chorus.fake"));
    ASSERT_EQ (found->getNumChildElements(), 2);
    juce::PluginDescription first;
    ASSERT_TRUE (first.loadFromXml (*found->getChildElement (0)));
    EXPECT_EQ (first.name, "Chorus 1");
    EXPECT_EQ (first.fileOrIdentifier, "/x/Chorus.fake");

    // Unknown names (matched exactly) and files without types give an empty LIST.
    for (const auto& [format, file] : { std::pair<const char*, const char*> { "fake", "/x/Chorus.fake" },
                                        { "VST", "/x/Chorus.fake" },
                                        { "Fake", "/x/readme.txt" } })
        EXPECT_EQ (parse (worker.examine (format, file))->getNumChildElements(), 0) << format << " " << file;

    EXPECT_EQ (fake->examined, 2);
}

TEST (CustomPluginScanner, WithoutAnApplicationFilesAreExaminedInThisProcess)
{
    ASSERT_FALSE (juce::JUCEApplicationBase::isStandaloneApp());

    CustomPluginScanner scanner;
    FakeFormat format;
    juce::OwnedArray<juce::PluginDescription> found;

    EXPECT_TRUE (scanner.findPluginTypesFor (format, found, "/x/Delay.fake"));
    EXPECT_EQ (found.size(), 2);
    EXPECT_EQ (format.examined, 1);
    EXPECT_EQ (scanner.getNumChildLaunches(), 0);
    EXPECT_FALSE (scanner.hasChildProcess());
}

TEST (CustomPluginScanner, AChildThatCannotBeStartedFailsTheFile)
{
    const auto missing = orvane::test::getTestRoot().getChildFile ("no-such-program");
    CustomPluginScanner scanner (CustomPluginScanner::Mode::childProcess, missing);
    FakeFormat format;
    juce::OwnedArray<juce::PluginDescription> found;

    EXPECT_FALSE (scanner.findPluginTypesFor (format, found, "/x/Delay.fake"));
    EXPECT_TRUE (found.isEmpty());
    EXPECT_EQ (format.examined, 0);
    EXPECT_FALSE (scanner.hasChildProcess());
}

TEST (CustomPluginScanner, ACommandLineThatIsNotTheChildsStartsNoWorker)
{
    for (const auto* commandLine : { "", "--KwScanner", "--KwScannerX:p12", "--OtherId:p12", "file.fx" })
        EXPECT_FALSE (runPluginScannerWorker (commandLine)) << commandLine;
}
} // namespace

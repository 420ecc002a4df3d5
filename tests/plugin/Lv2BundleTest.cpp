// What the built LV2 bundle declares to hosts, read from its files and through
// JUCE's LV2 hosting.

#include "plugin/HostedPlugins.h"

#include <gtest/gtest.h>

using namespace hosted;

TEST (Lv2Bundle, EveryPresetItDeclaresHasAName)
{
    const auto files = lv2Bundle().findChildFiles (juce::File::findFiles, false, "*.ttl");
    ASSERT_FALSE (files.isEmpty()) << lv2Bundle().getFullPathName();

    for (const auto& file : files)
    {
        const auto text = file.loadFileAsString();
        SCOPED_TRACE (file.getFileName().toStdString());

        EXPECT_FALSE (text.contains ("rdfs:label \"\"")) << "an empty label";

        // Each statement declaring a preset names it.
        for (int at = text.indexOf ("a pset:Preset"); at >= 0; at = text.indexOf (at + 1, "a pset:Preset"))
        {
            const auto statementEnd = text.indexOf (at, " .\n");
            const auto statement = text.substring (at, statementEnd < 0 ? text.length() : statementEnd);
            const auto label = statement.fromFirstOccurrenceOf ("rdfs:label \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            EXPECT_TRUE (label.trim().isNotEmpty()) << statement;
        }
    }

    // And what a host lists from it.
    auto l = loadLv2();
    ASSERT_NE (l.instance, nullptr) << l.error;
    for (int i = 0; i < l.instance->getNumPrograms(); ++i)
        EXPECT_TRUE (l.instance->getProgramName (i).trim().isNotEmpty()) << "program " << i;
}

/*
 * Checks the free functions and constants declared in SharedHeader. These cover the skewed mapping
 * between a 0..1 proportion and 20..20000 Hz in both directions, including how it clamps
 * out-of-range and NaN input, and the ranges and button snapping built on it. They also cover the
 * file extension lists, the data folders placed under the test root, native path conversion and
 * the check on data file names. Parameterised tables pair each input with an expected value and a
 * tolerance.
 */
#include "shared/SharedHeader.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
struct MelCase
{
    // Tolerances widen with the expected value, because absolute float error grows at higher
    // frequencies.
    float input;
    float expected;
    float tolerance;
};

class FullRangeMel : public ::testing::TestWithParam<MelCase> {};

TEST_P (FullRangeMel, ProportionMapsToFrequency)
{
    const auto c = GetParam();
    // The bounds passed are 0 and 1, yet the table expects 20..20000 Hz, so the mapping ignores
    // them and uses its fixed interval.
    EXPECT_NEAR (convertSpectrumFullRange_Mel (0.0f, 1.0f, c.input), c.expected, c.tolerance) << "proportion " << c.input;
}

INSTANTIATE_TEST_SUITE_P (SharedHeader, FullRangeMel,
                          ::testing::Values (MelCase { 0.0f, 20.0f, 0.01f },
                                             MelCase { -3.0f, 20.0f, 0.01f },
                                             MelCase { 0.25f, 145.26f, 0.05f },
                                             MelCase { 0.5f, 800.0f, 0.1f },
                                             MelCase { 0.75f, 3597.9f, 0.5f },
                                             MelCase { 1.0f, 20000.0f, 1.0f },
                                             MelCase { 7.0f, 20000.0f, 1.0f },
                                             MelCase { std::numeric_limits<float>::quiet_NaN(), 20.0f, 0.01f }));

class NormalisedMel : public ::testing::TestWithParam<MelCase> {};

TEST_P (NormalisedMel, FrequencyMapsToProportion)
{
    const auto c = GetParam();
    EXPECT_NEAR (convertSpectrumNormalized_Mel (0.0f, 1.0f, c.input), c.expected, c.tolerance) << c.input << " Hz";
}

// The inverse clamps the same way: anything below 20 Hz, including 0 and negative values, gives
// exactly 0, and 96000 Hz gives exactly 1, both with zero tolerance.
INSTANTIATE_TEST_SUITE_P (SharedHeader, NormalisedMel,
                          ::testing::Values (MelCase { 20.0f, 0.0f, 1.0e-5f },
                                             MelCase { 5.0f, 0.0f, 0.0f },
                                             MelCase { 0.0f, 0.0f, 0.0f },
                                             MelCase { -5000.0f, 0.0f, 0.0f },
                                             MelCase { 100.0f, 0.2064f, 1.0e-4f },
                                             MelCase { 800.0f, 0.5f, 1.0e-4f },
                                             MelCase { 1000.0f, 0.5372f, 1.0e-4f },
                                             MelCase { 5000.0f, 0.8019f, 1.0e-4f },
                                             MelCase { 20000.0f, 1.0f, 1.0e-5f },
                                             MelCase { 96000.0f, 1.0f, 0.0f }));

TEST (SharedHeader, MelConstants)
{
    // Pins the derived constants, so a change to them fails here directly and not only through the
    // mapped values.
    EXPECT_NEAR (melLow, 31.748414, 1.0e-5);
    EXPECT_NEAR (melHigh, 3816.913633, 1.0e-5);
    EXPECT_NEAR (melMid, 858.927403, 1.0e-5);
    EXPECT_NEAR (melSkewPower, 0.4557709f, 1.0e-6f);
}

TEST (SharedHeader, ConvertersAreInverseOverTheAudibleRange)
{
    // Steps up by 7% from 20 Hz, about a hundred points, with a tolerance proportional to hz so
    // that high frequencies get the same relative accuracy.
    for (float hz = 20.0f; hz <= 20000.0f; hz *= 1.07f)
    {
        const auto back = convertSpectrumFullRange_Mel (0, 0, convertSpectrumNormalized_Mel (0, 0, hz));
        EXPECT_NEAR (back, hz, hz * 2.0e-5f) << hz;
    }
}

TEST (SharedHeader, RangesIgnoreTheirOwnBoundsAndSnap)
{
    // A copy with other bounds still maps on the fixed 20..20000 Hz interval.
    auto copy = spectrumRange;
    EXPECT_NEAR (copy.convertFrom0to1 (0.5f), 800.0f, 0.1f);
    EXPECT_NEAR (copy.convertTo0to1 (800.0f), 0.5f, 1.0e-4f);
    // Snapping keeps a 0.1 Hz step, so 1234.567 becomes 1234.6, and it raises 5 Hz to the 20 Hz
    // floor.
    EXPECT_NEAR (copy.snapToLegalValue (1234.567f), 1234.6f, 1.0e-3f);
    EXPECT_FLOAT_EQ (copy.snapToLegalValue (5.0f), 20.0f);

    // 0.5 is the threshold: exactly half goes to 1 and anything below goes to 0.
    EXPECT_EQ (buttonSnap (0, 1, 0.5f), 1.0f);
    EXPECT_EQ (buttonSnap (0, 1, 0.4999f), 0.0f);

    // From -0.5 to 1.5 in 0.01 steps, snapping directly and snapping after conversion from a
    // clamped proportion must each give only 0 or 1.
    for (float v = -0.5f; v <= 1.5f; v += 0.01f)
    {
        const auto snapped = buttonRange.snapToLegalValue (v);
        EXPECT_TRUE (snapped == 0.0f || snapped == 1.0f) << v;
        const auto fromNormalised = buttonRange.snapToLegalValue (buttonRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v)));
        EXPECT_TRUE (fromNormalised == 0.0f || fromNormalised == 1.0f) << v;
    }
}

TEST (SharedHeader, ExtensionListsAndName)
{
    // StringArray equality compares element by element, so the order of the list is checked too.
    EXPECT_EQ (audioFileExtensions, juce::StringArray ({ ".wav", ".aif", ".aiff", ".flac", ".mp3" }));
    EXPECT_EQ (imageFileExtensions, juce::StringArray ({ ".jpg", ".jpeg", ".png" }));
    EXPECT_EQ (companyName, "Keldwright");
}

TEST (SharedHeader, FoldersLieBelowTheTestRoots)
{
    const auto root = orvane::test::getTestRoot();
    // The two roots convert to juce::File, while the DataFolder objects give their paths through
    // get().
    const juce::File userRoot = userAppFolder;
    const juce::File commonRoot = commonAppFolder;

    EXPECT_EQ (userRoot, root.getChildFile ("user-data"));
    EXPECT_EQ (commonRoot, root.getChildFile ("common-data"));

    EXPECT_EQ (commonPresetsFolder.get(), commonRoot.getChildFile ("Presets"));
    EXPECT_EQ (commonDownloadsFolder.get(), commonRoot.getChildFile ("Downloads"));

    // Each user folder must be a direct child of the user root with the name listed beside it.
    const std::pair<const DataFolder*, const char*> userFolders[] = {
        { &downloadsFolder, "Downloads" }, { &settingsFolder, "Settings" }, { &updatesFolder, "Updates" },
        { &libraryFolder, "Library" },     { &presetsFolder, "Presets" },
    };

    for (const auto& [folder, name] : userFolders)
        EXPECT_EQ (folder->get(), userRoot.getChildFile (name)) << name;

    // getChildFile on a DataFolder resolves below that folder, giving Settings/user under the user
    // root.
    EXPECT_EQ (settingsFolder.getChildFile ("user"), userRoot.getChildFile ("Settings/user"));
}

struct PathCase
{
    const char* input;
    const char* expected;
};

class BackslashPlatformPath : public ::testing::TestWithParam<PathCase> {};

TEST_P (BackslashPlatformPath, ConvertsLikeWindows)
{
    const auto c = GetParam();
    // Passing the separator and the Windows flag explicitly lets the Windows conversion run on any
    // platform.
    EXPECT_EQ (toNativePath (c.input, "\\", true), juce::String (c.expected));
}

// A leading slash or backslash gains a C: drive, an existing drive letter is kept, forward slashes
// become backslashes, and relative or empty paths get no drive.
INSTANTIATE_TEST_SUITE_P (SharedHeader, BackslashPlatformPath,
                          ::testing::Values (PathCase { "/Presets/a.fx", "C:\\Presets\\a.fx" },
                                             PathCase { "Presets/a.fx", "Presets\\a.fx" },
                                             PathCase { "\\Presets", "C:\\Presets" },
                                             PathCase { "D:/x/y.wav", "D:\\x\\y.wav" },
                                             PathCase { "D:\\x\\y.wav", "D:\\x\\y.wav" },
                                             PathCase { "", "" }));

TEST (SharedHeader, NativePathKeepsAbsolutePathsOnThisPlatform)
{
   #if ! JUCE_WINDOWS
    // With the default arguments on other platforms, absolute and relative paths come back
    // unchanged.
    EXPECT_EQ (toNativePath ("/home/user/Samples/a.wav"), "/home/user/Samples/a.wav");
    EXPECT_EQ (toNativePath ("Samples/a.wav"), "Samples/a.wav");
    EXPECT_TRUE (juce::File::isAbsolutePath (toNativePath ("/tmp/x")));
   #endif
}

TEST (SharedHeader, SafeDataFileNames)
{
    // Spaces, brackets, inner dots and a leading dot are allowed; an empty name, . and .., and any
    // name containing a slash or backslash are refused.
    for (auto* good : { "Orvane EQ", "user", "a..b", ".hidden", "Pack (1)" })
        EXPECT_TRUE (isSafeDataFileName (good)) << good;

    for (auto* bad : { "", ".", "..", "../x", "a/b", "a\\b", "/abs", "x/.." })
        EXPECT_FALSE (isSafeDataFileName (bad)) << bad;
}
} // namespace

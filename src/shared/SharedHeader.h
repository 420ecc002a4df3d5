#pragma once

#include <juce_core/juce_core.h>

/** The constants every module of the product shares: data folders, file
    extension lists, the mel-scale mapping of every frequency control and
    display, the range of two-state controls and the maker's name.

    All values are ready before any other static object that includes this
    header is built (inline variables are initialised in the order they appear
    here, ahead of the statics of any file that includes the header), and they
    never change afterwards. */

//==============================================================================
/** One of the product's data folders.

    The folder is worked out the first time it is asked for and then stays
    fixed for the life of the process. Resolving late lets the data roots be
    moved by environment variables that a test main sets before anything else
    runs:
    - "ORVANE_USER_DATA_ROOT" replaces the per-user root
      (~/.config/Application Support/Keldwright Software on Linux),
    - "ORVANE_COMMON_DATA_ROOT" replaces the machine-wide root.

    Converts to `const juce::File&`, so it can be passed wherever a folder is
    taken; the common `juce::File` queries are forwarded. Nothing here creates
    a folder on disk. Any thread. */
class DataFolder
{
public:
    using Resolver = const juce::File& (*)();

    constexpr explicit DataFolder (Resolver resolverToUse) noexcept : resolver (resolverToUse) {}

    /** The folder. Any thread; allocates only on the first call. */
    const juce::File& get() const { return resolver(); }
    operator const juce::File&() const { return resolver(); }
    const juce::File* operator->() const { return &resolver(); }

    juce::File getChildFile (juce::StringRef relativePath) const { return get().getChildFile (relativePath); }
    juce::String getFullPathName() const { return get().getFullPathName(); }
    bool exists() const { return get().exists(); }
    bool isDirectory() const { return get().isDirectory(); }
    juce::Result createDirectory() const { return get().createDirectory(); }

private:
    Resolver resolver;
};

namespace DataFolders
{
    const juce::File& resolveCommonAppFolder();
    const juce::File& resolveCommonPresetsFolder();
    const juce::File& resolveCommonDownloadsFolder();
    const juce::File& resolveUserAppFolder();
    const juce::File& resolveDownloadsFolder();
    const juce::File& resolveSettingsFolder();
    const juce::File& resolveUpdatesFolder();
    const juce::File& resolveLibraryFolder();
    const juce::File& resolvePresetsFolder();
}

/** Machine-wide content root: <common application data>/Application Support/Keldwright Software. */
inline constexpr DataFolder commonAppFolder { &DataFolders::resolveCommonAppFolder };
/** Factory and pack presets: commonAppFolder / "Presets". */
inline constexpr DataFolder commonPresetsFolder { &DataFolders::resolveCommonPresetsFolder };
/** Browser and image cache: commonAppFolder / "Downloads". */
inline constexpr DataFolder commonDownloadsFolder { &DataFolders::resolveCommonDownloadsFolder };
/** Per-user root: <user application data>/Application Support/Keldwright Software. */
inline constexpr DataFolder userAppFolder { &DataFolders::resolveUserAppFolder };
/** Default target of online downloads: userAppFolder / "Downloads". */
inline constexpr DataFolder downloadsFolder { &DataFolders::resolveDownloadsFolder };
/** Settings files and the user file: userAppFolder / "Settings". */
inline constexpr DataFolder settingsFolder { &DataFolders::resolveSettingsFolder };
/** Update installers, emptied at start-up: userAppFolder / "Updates". */
inline constexpr DataFolder updatesFolder { &DataFolders::resolveUpdatesFolder };
/** Content-library files: userAppFolder / "Library". */
inline constexpr DataFolder libraryFolder { &DataFolders::resolveLibraryFolder };
/** The user's own and downloaded presets: userAppFolder / "Presets". */
inline constexpr DataFolder presetsFolder { &DataFolders::resolvePresetsFolder };

//==============================================================================
/** Audio file extensions, lower case with the dot: ".wav", ".aif", ".aiff", ".flac", ".mp3". */
inline const juce::StringArray audioFileExtensions { ".wav", ".aif", ".aiff", ".flac", ".mp3" };

/** Image file extensions, lower case with the dot: ".jpg", ".jpeg", ".png". */
inline const juce::StringArray imageFileExtensions { ".jpg", ".jpeg", ".png" };

//==============================================================================
/** mel (f) = 2595 * log10 (1 + f / 700). */
inline double melFromHz (double hz) noexcept { return 2595.0 * std::log10 (1.0 + hz / 700.0); }

/** mel (20 Hz), about 31.748414. */
inline const double melLow = melFromHz (20.0);
/** mel (20000 Hz), about 3816.913633. */
inline const double melHigh = melFromHz (20000.0);
/** mel (800 Hz), about 858.927403. */
inline const double melMid = melFromHz (800.0);

/** ln (0.5) / ln ((melMid - melLow) / (melHigh - melLow)), the inner division
    and logarithm in single precision; about 0.4557709. With this power the
    middle of a normalised frequency control lands on 800 Hz. */
inline const float melSkewPower = (float) (std::log (0.5)
                                           / (double) std::log ((float) (melMid - melLow) / (float) (melHigh - melLow)));

/** Normalised proportion (0..1, clamped) to frequency in Hz on the fixed
    20..20000 Hz mel interval. The range arguments are ignored (the signature is
    that of a `juce::NormalisableRange` remap function). Any thread; no
    allocation. */
float convertSpectrumFullRange_Mel (float rangeStart, float rangeEnd, float proportion) noexcept;

/** Frequency in Hz to normalised proportion 0..1 (clamped) on the fixed
    20..20000 Hz mel interval. The range arguments are ignored. Any thread; no
    allocation. */
float convertSpectrumNormalized_Mel (float rangeStart, float rangeEnd, float frequencyHz) noexcept;

/** 1 when value >= 0.5, else 0. The range arguments are ignored. */
float buttonSnap (float rangeStart, float rangeEnd, float value) noexcept;

/** 20..20000 Hz on the mel scale with a snapping interval of 0.1 Hz. Frequency
    parameters and response curves take copies. */
inline const juce::NormalisableRange<float> spectrumRange = []
{
    juce::NormalisableRange<float> range (20.0f, 20000.0f, convertSpectrumFullRange_Mel, convertSpectrumNormalized_Mel);
    range.interval = 0.1f;
    return range;
}();

/** 0..1 whose legal values are exactly 0 and 1 (snapped with `buttonSnap`). */
inline const juce::NormalisableRange<float> buttonRange = []
{
    // No remapping: the identity mapping of a plain 0..1 range.
    return juce::NormalisableRange<float> (0.0f, 1.0f,
                                           [] (float, float, float v) { return v; },
                                           [] (float, float, float v) { return v; },
                                           buttonSnap);
}();

/** The maker's name. */
inline const juce::String companyName { "Keldwright" };

//==============================================================================
/** Turns a stored or URL-style path with "/" into a path of the running
    platform: every "/" becomes the platform's separator, and on Windows a
    result that starts with the separator gets "C:" in front. Other platforms
    keep absolute paths absolute. Any thread. */
juce::String toNativePath (const juce::String& path);

/** `toNativePath` for a given separator; `prefixDrive` adds "C:" in front of a
    result that starts with the separator (what Windows does). */
juce::String toNativePath (const juce::String& path, const juce::String& separator, bool prefixDrive);

/** True when `name` can be used as one file name inside a data folder: not
    empty, not "." or "..", and free of "/" and "\\". Names that come from
    hosts, files or the online service pass this before they become part of a
    path. */
bool isSafeDataFileName (const juce::String& name);

/** `root` / each of `components` in turn, or an empty File when a component is
    not a safe file name (`isSafeDataFileName`) or the result would not lie
    inside `root`. Every path built from names that come from files, hosts or
    the online service goes through this. Any thread. */
juce::File childFileWithin (const juce::File& root, std::initializer_list<juce::String> components);

//==============================================================================
/** The one rule every preset name passes through, in one pass over the
    characters: an upper-case character that follows a lower-case one starts a
    new word; white space and "_" end a word and are dropped; the first
    character of each word is upper-cased, and words are joined by single
    blanks. So "my_preset" and "myPreset" both become "My Preset", runs of
    blanks and underscores collapse into one blank, trailing ones vanish and
    leading ones leave one leading blank. Case tests are the wide-character
    ones. Separators and dots are kept as they are: callers that build paths
    check the result with `isSafeDataFileName`. Any thread. */
juce::String formatPresetName (const juce::String& name);

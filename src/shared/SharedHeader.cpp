#include "shared/SharedHeader.h"

namespace
{
/** Reads a root override from the environment; empty when unset. Relative
    values are taken from the working directory so that the result is always
    an absolute folder. */
juce::File rootFromEnvironment (const char* variableName)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (variableName, {}).trim();

    if (value.isEmpty())
        return {};

    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}

juce::File makeRoot (const char* overrideVariable, juce::File::SpecialLocationType location)
{
    auto root = rootFromEnvironment (overrideVariable);

    if (root != juce::File())
        return root;

    // "Keldwright Software": the maker's name followed by " Software". The
    // literal is used here because this may run before companyName is built.
    return juce::File::getSpecialLocation (location)
        .getChildFile ("Application Support")
        .getChildFile ("Keldwright Software");
}
} // namespace

namespace DataFolders
{
const juce::File& resolveCommonAppFolder()
{
    static const juce::File folder = makeRoot ("ORVANE_COMMON_DATA_ROOT", juce::File::commonApplicationDataDirectory);
    return folder;
}

const juce::File& resolveCommonPresetsFolder()
{
    static const juce::File folder = resolveCommonAppFolder().getChildFile ("Presets");
    return folder;
}

const juce::File& resolveCommonDownloadsFolder()
{
    static const juce::File folder = resolveCommonAppFolder().getChildFile ("Downloads");
    return folder;
}

const juce::File& resolveUserAppFolder()
{
    static const juce::File folder = makeRoot ("ORVANE_USER_DATA_ROOT", juce::File::userApplicationDataDirectory);
    return folder;
}

const juce::File& resolveDownloadsFolder()
{
    static const juce::File folder = resolveUserAppFolder().getChildFile ("Downloads");
    return folder;
}

const juce::File& resolveSettingsFolder()
{
    static const juce::File folder = resolveUserAppFolder().getChildFile ("Settings");
    return folder;
}

const juce::File& resolveUpdatesFolder()
{
    static const juce::File folder = resolveUserAppFolder().getChildFile ("Updates");
    return folder;
}

const juce::File& resolveLibraryFolder()
{
    static const juce::File folder = resolveUserAppFolder().getChildFile ("Library");
    return folder;
}

const juce::File& resolvePresetsFolder()
{
    static const juce::File folder = resolveUserAppFolder().getChildFile ("Presets");
    return folder;
}
} // namespace DataFolders

//==============================================================================
float convertSpectrumFullRange_Mel (float, float, float proportion) noexcept
{
    // NaN fails both comparisons and ends up at the bottom of the range.
    float p = proportion > 0.0f ? juce::jmin (proportion, 1.0f) : 0.0f;

    if (melSkewPower != 1.0f)
        p = std::pow (p, 1.0f / melSkewPower);

    const double mel = (melHigh - melLow) * (double) p + melLow;
    return (float) ((std::pow (10.0, mel / 2595.0) - 1.0) * 700.0);
}

float convertSpectrumNormalized_Mel (float, float, float frequencyHz) noexcept
{
    const double mel = melFromHz ((double) frequencyHz);
    auto d = (float) ((mel - melLow) / (melHigh - melLow));

    // Below -700 Hz (or for NaN) the logarithm gives NaN; treat it as the
    // bottom of the range rather than letting NaN reach a parameter.
    d = d > 0.0f ? juce::jmin (d, 1.0f) : 0.0f;

    if (melSkewPower != 1.0f)
        return std::pow (d, melSkewPower);

    return d;
}

float buttonSnap (float, float, float value) noexcept
{
    return value >= 0.5f ? 1.0f : 0.0f;
}

//==============================================================================
juce::String toNativePath (const juce::String& path, const juce::String& separator, bool prefixDrive)
{
    auto result = path.contains ("/") ? path.replace ("/", separator) : path;

    if (prefixDrive && result.startsWith (separator))
        result = "C:" + result;

    return result;
}

juce::String toNativePath (const juce::String& path)
{
   #if JUCE_WINDOWS
    constexpr bool prefixDrive = true;
   #else
    constexpr bool prefixDrive = false;
   #endif

    return toNativePath (path, juce::File::getSeparatorString(), prefixDrive);
}

bool isSafeDataFileName (const juce::String& name)
{
    return name.isNotEmpty()
        && name != "."
        && name != ".."
        && ! name.containsAnyOf ("/\\");
}

juce::File childFileWithin (const juce::File& root, std::initializer_list<juce::String> components)
{
    if (root == juce::File())
        return {};

    auto result = root;

    for (const auto& component : components)
    {
        if (! isSafeDataFileName (component))
            return {};

        result = result.getChildFile (component);
    }

    // A component such as "~" or one with a drive prefix could still leave the
    // root on some platform; nothing outside it is ever handed back.
    if (components.size() > 0 && ! result.isAChildOf (root))
        return {};

    return result;
}

//==============================================================================
juce::String formatPresetName (const juce::String& name)
{
    juce::String result;
    result.preallocateBytes (name.getNumBytesAsUTF8() + 8);
    bool newWord = true;
    bool first = true;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p, first = false)
    {
        const auto c = *p;
        const auto last = result.getLastCharacter();

        if (juce::CharacterFunctions::isUpperCase (c) && juce::CharacterFunctions::isLowerCase (last))
            result += ' ';

        if (juce::CharacterFunctions::isWhitespace (c) || c == '_')
        {
            newWord = true;
            continue;
        }

        if (newWord)
        {
            // Leading blanks leave one blank in front: an empty result's
            // "last character" is not white space.
            if (! first && ! juce::CharacterFunctions::isWhitespace (result.getLastCharacter()))
                result += ' ';

            result += juce::CharacterFunctions::toUpperCase (c);
            newWord = false;
        }
        else
        {
            result += c;
        }
    }

    return result;
}

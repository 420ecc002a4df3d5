#pragma once

// Loading the built plug-ins through JUCE's own VST3 and LV2 hosting, as a
// host would, and the signals the hosted tests render.

#include "eq/OrvaneEQAP.h"
#include "eq_editor/FilterBandControls.h"
#include "eq_editor/OrvaneEditor.h"
#include "plugin/HostedWindows.h"
#include "support/TestEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>
#include <memory>

namespace hosted
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numEqParameters = 42;

inline juce::File vst3Bundle()
{
    // The library lies in "<bundle>/Contents/<architecture>".
    return juce::File (ORVANE_VST3_LIBRARY_DIR).getParentDirectory().getParentDirectory();
}

inline juce::File lv2Bundle()
{
    return juce::File (ORVANE_LV2_BUNDLE_DIR);
}

inline juce::StringArray expectedParameterNames()
{
    juce::StringArray names { "Mix", "Post Gain" };
    for (int n = 1; n <= 10; ++n)
        for (auto* stem : { "Freq ", "Res ", "Drive ", "Slope " })
            names.add (stem + juce::String (n));
    return names;
}

/** Stereo test signal for block `k`: a few tones and some fixed-seed noise. */
inline void fillBlock (juce::AudioBuffer<float>& buffer, int k)
{
    juce::Random random (1000 + k);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = (double) (k * buffer.getNumSamples() + i) / rate;
            const double tone = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * (c == 0 ? 220.0 : 1250.0) * t)
                                + 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 7000.0 * t);
            buffer.setSample (c, i, (float) tone + 0.02f * (random.nextFloat() - 0.5f));
        }
}

/** Renders `numBlocks` blocks of the test signal through `processor`. */
inline juce::AudioBuffer<float> render (juce::AudioProcessor& processor, int numBlocks)
{
    juce::AudioBuffer<float> output (2, numBlocks * blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int k = 0; k < numBlocks; ++k)
    {
        fillBlock (block, k);
        midi.clear();
        processor.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, k * blockSize, block, c, 0, blockSize);
    }
    return output;
}

/** A chunk stored under tests/data/host-chunks. */
inline juce::MemoryBlock storedChunk (const char* fileName)
{
    juce::MemoryBlock block;
    juce::File (ORVANE_TEST_DATA_DIR).getChildFile ("host-chunks").getChildFile (fileName).loadFileAsData (block);
    return block;
}

/** A block of a steady, quiet sine at `hz` in both channels, from sample
    `firstSample` of the sine on. */
inline void fillSine (juce::AudioBuffer<float>& block, double hz, juce::int64 firstSample)
{
    for (int i = 0; i < block.getNumSamples(); ++i)
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.setSample (
                c, i,
                0.02f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) (firstSample + i) / rate));
}

/** Gain in dB of a steady, quiet sine at `hz` through the processor over
    `measuredBlocks` blocks, after `warmUpBlocks` blocks. */
inline double gainDbAt (juce::AudioProcessor& p, double hz, int warmUpBlocks, int measuredBlocks)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    double in = 0.0, out = 0.0;
    juce::int64 n = 0;

    for (int k = 0; k < warmUpBlocks + measuredBlocks; ++k, n += blockSize)
    {
        fillSine (block, hz, n);

        const bool measured = k >= warmUpBlocks;
        for (int c = 0; measured && c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                in += juce::square ((double) block.getSample (c, i));

        midi.clear();
        p.processBlock (block, midi);

        for (int c = 0; measured && c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                out += juce::square ((double) block.getSample (c, i));
    }

    return 10.0 * std::log10 (out / in);
}

inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

inline std::unique_ptr<juce::AudioProcessor> makeInProcess()
{
    return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
}

struct Loaded
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

/** The hosted parameter named `name` (hosts may order and extend the list). */
inline juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    return nullptr;
}

/** The host-side normalised value of a real value, as the hosted plug-in
    itself converts it (a VST3 plug-in through its own mapping; JUCE's LV2
    host linearly between the ranges the plug-in declares). */
inline float hostNormalised (const Loaded& hosted, const juce::String& name, float real)
{
    return findParameter (*hosted.instance, name)->getValueForText (juce::String (real, 6));
}

inline juce::RangedAudioParameter& localParameter (juce::AudioProcessor& local, const juce::String& name)
{
    return *dynamic_cast<juce::RangedAudioParameter*> (findParameter (local, name));
}

/** Sets the parameter `name` to a real value on both processors. */
inline void setOnBoth (const Loaded& hosted, juce::AudioProcessor& local, const juce::String& name, float real)
{
    auto& to = localParameter (local, name);
    findParameter (*hosted.instance, name)->setValueNotifyingHost (hostNormalised (hosted, name, real));
    to.setValueNotifyingHost (to.convertTo0to1 (real));
}

/** Puts every parameter of both processors at the in-process one's current
    real value, so host and plug-in agree whatever defaults the host assumed. */
inline void syncParameters (const Loaded& hosted, juce::AudioProcessor& local)
{
    for (const auto& name : expectedParameterNames())
    {
        auto& p = localParameter (local, name);
        setOnBoth (hosted, local, name, p.convertFrom0to1 (p.getValue()));
    }
}

/** Largest difference from block `firstBlock` on (load fade and ramps settled). */
inline float maxDifferenceFrom (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int firstBlock)
{
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = firstBlock * blockSize; i < a.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

/** Level of the difference between two renders against the level of the
    second, in dB, from block `firstBlock` on. */
inline float differenceLevelDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int firstBlock)
{
    double diff = 0.0, ref = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = firstBlock * blockSize; i < a.getNumSamples(); ++i)
        {
            const double d = (double) a.getSample (c, i) - (double) b.getSample (c, i);
            diff += d * d;
            ref += juce::square ((double) b.getSample (c, i));
        }
    return (float) (10.0 * std::log10 ((diff + 1.0e-30) / (ref + 1.0e-30)));
}

inline Loaded loadVst3()
{
    Loaded l;
    l.format = std::make_unique<juce::VST3PluginFormat>();
    l.format->findAllTypesForFile (l.descriptions, vst3Bundle().getFullPathName());
    if (! l.descriptions.isEmpty())
        l.instance = l.format->createInstanceFromDescription (*l.descriptions[0], rate, blockSize, l.error);
    return l;
}

inline Loaded loadLv2()
{
    Loaded l;
    l.format = std::make_unique<juce::LV2PluginFormat>();
    const auto uris = l.format->searchPathsForPlugins (juce::FileSearchPath (lv2Bundle().getParentDirectory().getFullPathName()),
                                                       true, false);
    if (uris.contains (ORVANE_LV2_URI))
        l.format->findAllTypesForFile (l.descriptions, ORVANE_LV2_URI);
    if (! l.descriptions.isEmpty())
        l.instance = l.format->createInstanceFromDescription (*l.descriptions[0], rate, blockSize, l.error);
    return l;
}

/** The format named "VST3" or "LV2", loaded. */
inline Loaded load (const juce::String& format)
{
    return format == "VST3" ? loadVst3() : loadLv2();
}
/** Where the plug-in's chunk (base64) stands in a state description of
    JUCE's LV2 host. */
inline juce::Range<int> lv2ChunkText (const juce::String& description)
{
    const auto start = description.indexOf (":StateString> \"") + 15;
    return { start, description.indexOfChar (start, '"') };
}

/** The chunk in the form the format's host stores and hands back. */
inline juce::MemoryBlock hostForm (const Loaded& l, const juce::MemoryBlock& chunk)
{
    if (l.format->getName() == "VST3")
    {
        // JUCE's VST3 host keeps the component state as base64 in XML.
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (state, result);
        return result;
    }

    // JUCE's LV2 host stores a state description whose plug-in part is the
    // chunk as base64: a fresh instance's description with the chunk in it.
    juce::MemoryBlock text;
    l.instance->getStateInformation (text);
    auto s = text.toString();
    const auto chunkText = lv2ChunkText (s);
    s = s.substring (0, chunkText.getStart()) + chunk.toBase64Encoding() + s.substring (chunkText.getEnd());
    return { s.toRawUTF8(), s.getNumBytesAsUTF8() };
}

/** The plug-in's own chunk in a state JUCE's LV2 host stored. */
inline juce::MemoryBlock pluginChunkIn (const juce::MemoryBlock& lv2State)
{
    juce::MemoryBlock chunk;
    const auto s = lv2State.toString();
    const auto chunkText = lv2ChunkText (s);
    chunk.fromBase64Encoding (s.substring (chunkText.getStart(), chunkText.getEnd()));
    return chunk;
}

/** The plug-in's own chunk in what the format's host stores now. */
inline juce::MemoryBlock storedPluginChunk (const Loaded& l)
{
    juce::MemoryBlock stored, chunk;
    l.instance->getStateInformation (stored);

    if (l.format->getName() == "VST3")
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (stored.getData(), (int) stored.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
                chunk.fromBase64Encoding (component->getAllSubText());
        return chunk;
    }

    return pluginChunkIn (stored);
}
/** Whether an editor whose product content starts at `contentOrigin` on
    `screen` shows the band panel of band `band` at its first place (4 px
    from the content's left and bottom edges): its top edge is drawn in the
    band's hue (the colour `eq`, an in-process twin, gives the band), plainly
    coloured, along most of its width. */
inline bool bandPanelShows (const juce::Image& screen, const OrvaneEQAP& eq, juce::Point<int> contentOrigin, int band)
{
    const float hue = eq.bands.getUnchecked (band)->colour.getHue();
    const int top = contentOrigin.y + OrvaneEditor::defaultHeight - OrvaneEditor::FilterBandControls::panelHeight - 4;
    const int left = contentOrigin.x + 4;

    const auto isEdge = [hue] (juce::Colour c)
    {
        const float d = std::abs (c.getHue() - hue);
        return juce::jmin (d, 1.0f - d) < 0.06f && c.getSaturation() > 0.25f && c.getBrightness() > 0.25f;
    };

    int matching = 0, probed = 0;
    for (int x = left + 12; x < left + OrvaneEditor::FilterBandControls::panelWidth - 12; x += 4, ++probed)
        for (int y = top; y <= top + 2; ++y)
            if (isEdge (screen.getPixelAt (x, y)))
            {
                ++matching;
                break;
            }
    return matching * 4 >= probed * 3;
}
} // namespace hosted

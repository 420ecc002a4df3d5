// The UI toolkit's costs next to JUCE's own equivalents, measured in the same
// run: a palette rebuild for a new seed colour (palette, colour ids, 105
// icons) against JUCE's own colour-scheme switch, and one software-rendered
// frame of the widget gallery in the style sheet against the same gallery in
// JUCE's stock look; the graph's radial glow fill and a full-size layer's blit
// against the renderer's own.

#include "BenchSupport.h"

#include "support/ui/WidgetGallery.h"
#include "ui/ImageBlit.h"
#include "ui/RadialGradientFill.h"
#include "ui/StyleSheet.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <sstream>

namespace
{
/** Seeds the rebuild cycles through: dark, light, grey, saturated. */
const juce::Colour seeds[] = { juce::Colour (0xff1c2a33), juce::Colour (0xffe0b060), juce::Colour (0xff808080),
                               juce::Colour (0xffc02040) };

/** The rebuild writes two diagnostic lines; they go to a buffer here so that
    the benchmark's own output stays readable (the formatting is still timed). */
struct QuietStdout
{
    QuietStdout() : previous (std::cout.rdbuf (sink.rdbuf())) {}
    ~QuietStdout() { std::cout.rdbuf (previous); }

    std::ostringstream sink;
    std::streambuf* previous;
};

StyleSheet& defaultStyleSheet()
{
    ensureBenchEnvironment();
    QuietStdout quiet;

    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return *style;

    auto* style = new StyleSheet(); // JUCE deletes it at shutdown
    juce::LookAndFeel::setDefaultLookAndFeel (style);
    return *style;
}

void BM_PaletteRebuild (benchmark::State& state)
{
    auto& style = defaultStyleSheet();
    QuietStdout quiet;
    size_t i = 0;

    for (auto _ : state)
    {
        style.setSeedColour (seeds[i++ % std::size (seeds)]);
        quiet.sink.str ({});
        benchmark::DoNotOptimize (style.getPalette()[7]);
    }
}
BENCHMARK (BM_PaletteRebuild)->Unit (benchmark::kMicrosecond);

void BM_PaletteOnly (benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (StyleSheet::buildPalette (seeds[i++ % std::size (seeds)]));
}
BENCHMARK (BM_PaletteOnly)->Unit (benchmark::kMicrosecond);

void BM_IconsOnly (benchmark::State& state)
{
    auto& style = defaultStyleSheet();
    for (auto _ : state)
    {
        style.buildIcons();
        benchmark::DoNotOptimize (style.icons[104].getPath().getBounds());
    }
}
BENCHMARK (BM_IconsOnly)->Unit (benchmark::kMicrosecond);

/** Reference: JUCE switching its own look-and-feel between colour schemes. */
void BM_JuceColourSchemeSwitch (benchmark::State& state)
{
    ensureBenchEnvironment();
    juce::LookAndFeel_V4 look;
    const juce::LookAndFeel_V4::ColourScheme schemes[] = { juce::LookAndFeel_V4::getDarkColourScheme(),
                                                           juce::LookAndFeel_V4::getLightColourScheme(),
                                                           juce::LookAndFeel_V4::getGreyColourScheme(),
                                                           juce::LookAndFeel_V4::getMidnightColourScheme() };
    size_t i = 0;
    for (auto _ : state)
    {
        look.setColourScheme (schemes[i++ % std::size (schemes)]);
        benchmark::DoNotOptimize (look.findColour (juce::Slider::thumbColourId));
    }
}
BENCHMARK (BM_JuceColourSchemeSwitch)->Unit (benchmark::kMicrosecond);

void renderGalleryFrames (benchmark::State& state, juce::LookAndFeel* lookOverride)
{
    defaultStyleSheet();
    WidgetGallery gallery;
    if (lookOverride != nullptr)
        gallery.setLookAndFeel (lookOverride);

    for (auto _ : state)
    {
        auto frame = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (frame.getPixelAt (10, 10));
    }

    gallery.setLookAndFeel (nullptr);
}

void BM_GalleryFrame (benchmark::State& state)
{
    renderGalleryFrames (state, nullptr);
}
BENCHMARK (BM_GalleryFrame)->Unit (benchmark::kMicrosecond);

/** Reference: the same widgets drawn by JUCE's stock look. */
void BM_GalleryFrameJuceLook (benchmark::State& state)
{
    juce::LookAndFeel_V4 stock;
    renderGalleryFrames (state, &stock);
}
BENCHMARK (BM_GalleryFrameJuceLook)->Unit (benchmark::kMicrosecond);
} // namespace

/** Times `ours` (drawing into `oursImage`) against `theirs`, the renderer's
    own way, in the same loop: the iteration time is ours; `ratio` is ours
    over theirs and `renderer_us` theirs per iteration. */
template <class Ours, class Theirs>
void timeAgainstRenderer (benchmark::State& state, juce::Image& oursImage, juce::Image& theirsImage, Ours&& ours,
                          Theirs&& theirs)
{
    double oursSeconds = 0.0, theirsSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        {
            juce::Graphics g (oursImage);
            ours (g);
        }
        const auto middle = std::chrono::steady_clock::now();
        {
            juce::Graphics g (theirsImage);
            theirs (g);
        }
        const auto end = std::chrono::steady_clock::now();

        const double mine = std::chrono::duration<double> (middle - start).count();
        oursSeconds += mine;
        theirsSeconds += std::chrono::duration<double> (end - middle).count();
        state.SetIterationTime (mine);
        benchmark::DoNotOptimize (oursImage.getPixelAt (10, 300));
    }

    state.counters["renderer_us"] = theirsSeconds * 1e6 / (double) state.iterations();
    state.counters["ratio"] = theirsSeconds > 0.0 ? oursSeconds / theirsSeconds : 0.0;
}

/** The graph's band glow (a radial gradient over the area under a band's
    curve, at the design size) filled by RadialGradientFill against the
    renderer's own fillPath of the same path and gradient, in the same loop;
    `ratio` is the fill's time over the renderer's. */
void BM_RadialGlowFillVersusRenderer (benchmark::State& state)
{
    ensureBenchEnvironment();
    constexpr int w = 816, h = 461;
    juce::Image ours (juce::Image::ARGB, w, h, true), theirs (juce::Image::ARGB, w, h, true);

    juce::Path band;
    band.startNewSubPath (0.0f, 0.6f * h);
    for (float x = 0.0f; x <= (float) w; x += 1.0f)
    {
        const float u = (x - 0.35f * w) / 90.0f;
        band.lineTo (x, 0.6f * h - 0.45f * h / (1.0f + u * u));
    }
    band.lineTo ((float) w, 0.6f * h);
    band.closeSubPath();

    const auto c = juce::Colour (0xff30d0b0);
    juce::ColourGradient glow (c.withAlpha (0.4f), 0.35f * w, -20.0f, c.withAlpha (0.0f), 0.35f * w, (float) h, true);
    glow.addColour (0.33, c.withAlpha (0.3f));
    glow.addColour (0.66, c.withAlpha (0.075f));

    timeAgainstRenderer (
        state, ours, theirs, [&] (juce::Graphics& g) { RadialGradientFill::fillPath (g, band, glow); },
        [&] (juce::Graphics& g)
        {
            g.setGradientFill (glow);
            g.fillPath (band);
        });
}
BENCHMARK (BM_RadialGlowFillVersusRenderer)->UseManualTime()->Unit (benchmark::kMicrosecond);

/** A full-size translucent layer (the graph's faded composite, the
    vignette, the graph's image) drawn by ImageBlit against the renderer's own
    drawImage, in the same loop; `ratio` is the blit's time over the
    renderer's. */
void BM_ImageBlitVersusRenderer (benchmark::State& state)
{
    ensureBenchEnvironment();
    // Arguments: the layer's size and the target's; a larger target is the
    // graph's capped 1280 x 720 image stretched over a graph at twice the
    // design size.
    const int w = (int) state.range (0), h = (int) state.range (1);
    const int targetW = (int) state.range (2), targetH = (int) state.range (3);
    juce::Image layer (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (layer);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x40ffffff), 0.0f, 0.0f, juce::Colour (0xc0102030),
                                                 (float) w, (float) h, true));
        g.fillAll();
    }
    juce::Image ours (juce::Image::ARGB, targetW, targetH, true), theirs (juce::Image::ARGB, targetW, targetH, true);
    const auto area = juce::Rectangle<int> (targetW, targetH).toFloat();

    timeAgainstRenderer (
        state, ours, theirs, [&] (juce::Graphics& g) { ImageBlit::drawImage (g, layer, area); },
        [&] (juce::Graphics& g) { g.drawImage (layer, area); });
}
BENCHMARK (BM_ImageBlitVersusRenderer)
    ->Args ({ 816, 461, 816, 461 })
    ->Args ({ 1280, 720, 1632, 894 })
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);

// The parameter knob's drawing costs, each next to a reference measured in
// the same run:
// - the first paint of a knob while no other knob lives (art parsed, the 128
//   shared body frames rendered) against the first paint of a knob while
//   another one keeps the shared frames alive, and against a steady paint;
// - one software-rendered frame of ten knobs whose values move every frame
//   against the same frame of ten JUCE rotary sliders in JUCE's stock look.

#include "BenchSupport.h"

#include "parameters/MidiParam.h"
#include "ui/KW_Slider.h"
#include "ui/StyleSheet.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <sstream>

namespace
{
/** The style sheet announces itself on standard output; kept out of the way. */
struct QuietStdout
{
    QuietStdout() : previous (std::cout.rdbuf (sink.rdbuf())) {}
    ~QuietStdout() { std::cout.rdbuf (previous); }

    std::ostringstream sink;
    std::streambuf* previous;
};

void ensureStyleSheet()
{
    ensureBenchEnvironment();
    QuietStdout quiet;
    if (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()) == nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel (new StyleSheet()); // JUCE deletes it at shutdown
}

constexpr int knobWidth = 80, knobHeight = 98;

/** A knob on a parent of its own (knobs take their colours from their parent). */
struct KnobOnPanel
{
    explicit KnobOnPanel (MidiParam& p) : knob (&p)
    {
        panel.setSize (knobWidth, knobHeight);
        panel.addAndMakeVisible (knob);
        knob.setBounds (panel.getLocalBounds());
    }

    juce::Image paint() { return panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f); }

    juce::Component panel;
    KW_Slider knob;
};

MidiParam& benchParameter()
{
    static MidiParam param ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f));
    return param;
}

void BM_KnobFirstPaint (benchmark::State& state)
{
    ensureStyleSheet();
    auto& param = benchParameter();

    for (auto _ : state)
    {
        // The only knob of the process: it parses its art and renders the
        // shared frames, which go again with it.
        KnobOnPanel k (param);
        benchmark::DoNotOptimize (k.paint().getPixelAt (40, 40));
    }
}
BENCHMARK (BM_KnobFirstPaint)->Unit (benchmark::kMicrosecond);

void BM_KnobFirstPaintSharedFrames (benchmark::State& state)
{
    ensureStyleSheet();
    auto& param = benchParameter();
    KnobOnPanel keeper (param);
    keeper.paint();

    for (auto _ : state)
    {
        KnobOnPanel k (param);
        benchmark::DoNotOptimize (k.paint().getPixelAt (40, 40));
    }
}
BENCHMARK (BM_KnobFirstPaintSharedFrames)->Unit (benchmark::kMicrosecond);

void BM_KnobSteadyPaint (benchmark::State& state)
{
    ensureStyleSheet();
    KnobOnPanel k (benchParameter());
    k.paint();

    for (auto _ : state)
        benchmark::DoNotOptimize (k.paint().getPixelAt (40, 40));
}
BENCHMARK (BM_KnobSteadyPaint)->Unit (benchmark::kMicrosecond);

//==============================================================================
constexpr int numKnobs = 10;

/** Ten controls in a row; every frame each moves to a new value. */
template <typename Control>
struct Row
{
    Row()
    {
        panel.setSize (numKnobs * knobWidth, knobHeight);
        for (int i = 0; i < numKnobs; ++i)
            params.add (new MidiParam ("P" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
    }

    void frame (int step)
    {
        for (int i = 0; i < numKnobs; ++i)
            setValue (i, (float) ((step * 7 + i * 13) % 100) / 100.0f);
        benchmark::DoNotOptimize (panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f).getPixelAt (40, 40));
    }

    virtual void setValue (int i, float v) = 0;
    virtual ~Row() = default;

    juce::Component panel;
    juce::OwnedArray<MidiParam> params;
};

struct KnobRow : Row<KW_Slider>
{
    KnobRow()
    {
        for (int i = 0; i < numKnobs; ++i)
        {
            auto* k = knobs.add (new KW_Slider (params[i]));
            panel.addAndMakeVisible (k);
            k->setBounds (i * knobWidth, 0, knobWidth, knobHeight);
        }
    }

    void setValue (int i, float v) override { params[i]->setValueInternal (v, false, 0.0); }

    juce::OwnedArray<KW_Slider> knobs;
};

struct JuceRow : Row<juce::Slider>
{
    JuceRow()
    {
        panel.setLookAndFeel (&stock);
        for (int i = 0; i < numKnobs; ++i)
        {
            auto* s = sliders.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow));
            s->setRange (0.0, 1.0);
            panel.addAndMakeVisible (s);
            s->setBounds (i * knobWidth, 0, knobWidth, knobHeight);
        }
    }

    ~JuceRow() override
    {
        sliders.clear();
        panel.setLookAndFeel (nullptr);
    }

    void setValue (int i, float v) override { sliders[i]->setValue (v, juce::dontSendNotification); }

    juce::LookAndFeel_V4 stock;
    juce::OwnedArray<juce::Slider> sliders;
};

void BM_TenKnobsFrame (benchmark::State& state)
{
    ensureStyleSheet();
    KnobRow row;
    row.frame (0);
    int step = 1;

    for (auto _ : state)
        row.frame (step++);
}
BENCHMARK (BM_TenKnobsFrame)->Unit (benchmark::kMicrosecond);

/** Reference: ten stock JUCE rotary sliders with value boxes. */
void BM_TenJuceRotarySlidersFrame (benchmark::State& state)
{
    ensureStyleSheet();
    JuceRow row;
    row.frame (0);
    int step = 1;

    for (auto _ : state)
        row.frame (step++);
}
BENCHMARK (BM_TenJuceRotarySlidersFrame)->Unit (benchmark::kMicrosecond);
} // namespace

#pragma once

#include "core/InternalPlugin.h"
#include "core/SimpleLimiter.h"
#include "eq/BandChain.h"
#include "eq/CreativeFilter.h"
#include "eq/FFTProcessor.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

/**
    The product's processor: the framework processor specialised into a
    ten-band EQ with post gain, its own output limiter and three spectrum
    analysers (input, output, difference).

    Host-facing parameters, in order (42): the framework's "Mix" (a second
    parameter on its value object), "Post Gain" (-12..12 dB), then per band n
    (1..10) "Freq n", "Res n", "Drive n", "Slope n". The band parameters keep
    these host names; their display names, units, ranges and defaults follow
    the band's topology and filter mode (see setBandTopology).

    Threads:
    - prepareAudio, processAudio: the framework's prepare step and the audio
      thread. processAudio allocates nothing and takes no lock.
    - Band editing, the response curves and createEditor: message thread.
    - loadCustomState: the framework's load-save thread (or the message
      thread); saveCustomState where the framework saves state.
    The band flags and targets cross threads through the bands' atomics.
*/
class OrvaneEQAP : public InternalPlugin
{
    /** The parameters this processor adds (Mix view, Post Gain, band
        parameters); declared first so that they outlive every other member. */
    juce::OwnedArray<MidiParam> ownParams;

public:
    static constexpr int numBands = 10;
    /** Host index of "Freq 1"; band b's parameter j (0 frequency, 1 resonance,
        2 drive, 3 slope) is firstBandParameter + 4 b + j. */
    static constexpr int firstBandParameter = 2;
    static constexpr int numHostParameters = firstBandParameter + 4 * numBands;

    /** Message thread. Registers the 42 parameters with the host list. */
    OrvaneEQAP();
    ~OrvaneEQAP() override;

    //==============================================================================
    // Framework hooks
    const juce::String getName() const override { return "Orvane EQ"; }

    /** The framework editor around the product component, with the header's
        automation tools shown. Message thread; the caller owns it. */
    juce::AudioProcessorEditor* createEditor() override;

    /** The framework's play head hand-over, then the same to the analysers. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** Prepares the analysers and the bands at the processing rate (Hz) and
        block size. */
    void prepareAudio (double sampleRate, int maximumBlockSize) override;

    /** Input analyser, bands, output and difference analysers, post gain ramp
        and limiter, in place. Audio thread. */
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** A new product component (the EQ editor) when the user interface is
        registered, else null; the caller owns it. Message thread. */
    juce::Component* createMainComponent() override;

    /** Band keys ("enabled", "set", "use_L", "use_R", "filterType",
        "topology" + band index) and the limiter keys of the plug-in state node.
        Missing or unusable values take their defaults. */
    void loadCustomState (juce::ValueTree stateNode) override;
    void saveCustomState (juce::ValueTree stateNode) override;
    /** The limiter's settings are ones its panel sets. */
    bool isSoundCustomState (const juce::ValueTree& stateNode) const override;

    //==============================================================================
    // Band editing (message thread, or the load-save thread while state applies)

    /** Selects band 0..9 or none (-1); selecting a band that is not set
        switches it on at 1000 Hz. Other indexes are ignored. Sends a change
        message when the selection changes. */
    void setSelectedBand (int band);

    /** Sets the band's filter mode (1..7, 9..11; 8 reads as 7) and relabels
        its parameters. Other band indexes or modes are ignored. */
    void setBandFilterType (int band, int mode);

    /** Relabels the band's parameters for `topology` (0..18; anything else
        means the default, 13) and hands the new topology to the band, which
        crossfades to it. With `resetChangedParameters` the parameters whose
        label changes jump to their new defaults; otherwise every parameter
        keeps its value. Ignored for band indexes outside 0..9. */
    void setBandTopology (int band, int topology, bool resetChangedParameters);

    /** Relabels the band's parameters for its current (or pending) topology
        and mode, pushes their values to the band without a ramp and sends a
        change message. Ignored for band indexes outside 0..9. */
    void updateBandParameters (int band);

    /** Band b's parameter j (0..3), or null for indexes out of range. */
    MidiParam* getBandParameter (int band, int j) const noexcept;

    /** "Post Gain" (-12..12 dB). */
    MidiParam* getPostGainParameter() const noexcept { return params[1]; }

    //==============================================================================
    // Response curves (message thread)

    /** Hands each band in use the current values of its four parameters, as
        every audio block does, so that the curves follow the parameters
        while no audio runs (before the first prepare, without an audio
        device, in a host that stops processing). Only publishes the bands'
        targets, which marks a band whose target moved; a running audio
        thread publishes the same values with its next block. */
    void updateBandTargets();

    /** Brings the grid (numPoints limited to 250..1000, mel-spaced over
        20..20000 Hz), the band curves and the total curve up to date, at the
        rate of the last prepare (`CreativeFilter::defaultSampleRate` before).
        Only bands whose response may have changed are sampled again; the
        total is rebuilt as well when a band joins or leaves it. */
    void updateResponseCurves (int numPoints);

    /** Copies band `band`'s curve (0..9), or the total curve for -1, into
        `out`. Paths are in grid units: x = grid index (refinement points at
        fractional positions on the same mel mapping), y = dB (floor -100).
        Other indexes give an empty path. */
    void getResponsePath (juce::Path& out, int band) const;

    /** dB of a linear magnitude as the curves draw it: 20 log10 m, limited
        below to -100 (0, negative or NaN give -100). */
    static double magnitudeToDb (double magnitude) noexcept;

    /** Grid x of a frequency (Hz) on a grid of `numPoints` points: grid point k
        (normalised position (k + 1) / numPoints) lies at x = k. */
    static double frequencyToGridX (double hz, int numPoints) noexcept;

    //==============================================================================
    SimpleLimiter eqLimiter;
    float lastPostGain = 0.0f;

    FFTProcessor inputAnalyser, outputAnalyser, differenceAnalyser;

    juce::AudioBuffer<float> dryBuffer;

    /** The ten bands, index 0..9 (band number = index + 1). */
    juce::OwnedArray<CreativeFilter> bands;

    juce::Array<double> responseFrequencies, totalMagnitudes;
    juce::Path totalPath;

    /** The band the editor shows, -1 for none. Message thread. */
    int selectedBand = 0;

    /** Rate and block size of the last prepareAudio, 2 channels; the bands'
        default rate before the first. */
    juce::dsp::ProcessSpec processSpec { CreativeFilter::defaultSampleRate, 512, 2 };

    /** False runs every band on its own, one after the other, instead of
        joining bands whose settings hold into vectorised chains: the
        straightforward path the chains must sound exactly like (comparisons
        and measurements). Set it while no block is processed. */
    bool useBandChains = true;

private:
    /** Runs the bands whose settings hold still as vectorised chains. Audio thread. */
    BandChain bandChain;

    /** curveMembership() when the curves were last built. Message thread. */
    juce::uint32 builtCurveMembership = 0;

    /** One stereo input "In" and one stereo output "Out", active by default. */
    static BusesProperties stereoBuses();

    void relabelParameter (MidiParam& p, const FilterParamInfo& info, bool allowReset);
    void pushBandValues (int band);
    void processBand (CreativeFilter& band, int index, juce::AudioBuffer<float>& buffer) noexcept;
    void flushBandChain (juce::AudioBuffer<float>& buffer) noexcept;
    void applyPostGain (juce::AudioBuffer<float>& buffer) noexcept;
    void copyToDryBuffer (const juce::AudioBuffer<float>& buffer) noexcept;
    void sampleBandCurve (CreativeFilter& band, int numPoints);
    /** Bit b: band b is drawn (set and enabled); bit b + numBands: it is part
        of the total (both channels too). */
    juce::uint32 curveMembership() const noexcept;
    void buildBandPath (CreativeFilter& band, int numPoints);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneEQAP)
};

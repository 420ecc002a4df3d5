#pragma once

#include "core/InternalPlugin.h"
#include "parameters/LockFreeQueue.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <complex>
#include <memory>

/**
    The spectrum analyser behind one of the editor's spectrum views.

    On the audio thread it only mixes each block to mono and pushes it into a
    single-producer, single-consumer sample queue. A render thread later pulls
    the newest samples, applies a periodic Hann window, takes a real forward
    FFT and maps the FFT bins onto mel-scaled display bins (20 Hz .. 20 kHz).

    The analyser is a complete framework processor so that the EQ can run it
    through the framework's block processing; it is never a master instance,
    never loads a preset and has no editor content. The framework's "Enabled"
    parameter switches the feed of processAudio on (not 0) and off (0); it does
    not affect feedDifference.

    Threads:
    - processAudio, feedDifference: the audio thread; no allocation, and only a
      try-lock (a block that meets a length change in progress is not fed).
    - getSpectrum, getSpectrumDiff, getNumReadySamples: one render thread (or
      the message thread) per analyser; they may allocate.
    - setLength, setLengthMs: message thread or the preparing thread. They wait
      until neither a feed nor a render runs, so a length change is always
      applied between blocks and between renders.
*/
class FFTProcessor : public InternalPlugin
{
public:
    /** Reads the newest samples of one queue into a ring of the analysis
        length, so that successive analyses overlap when few samples arrived. */
    struct SpectrumQueueReader
    {
        LockFreeQueue::Ptr queue;   ///< shared with the writer
        juce::Array<float> history; ///< ring of the newest samples read so far
        int writeIndex = 0;         ///< next write position = oldest sample
        /** How many of the newest samples in the ring are exactly zero (the
            whole ring when it equals the ring's length). */
        int zeroRun = 0;

        /** Fills `dest` with the last `numSamples` samples in time order (older
            samples come from earlier reads). Resizes and zeroes the ring when its
            length differs. Render thread; allocates only on a length change. */
        void readLatest (float* dest, int numSamples);
    };

    /** Message thread. */
    FFTProcessor();
    ~FFTProcessor() override;

    const juce::String getName() const override { return "FFT Processor"; }

    /** Play configuration 2 in / 2 out, the mono buffer for two blocks and an
        analysis length of a tenth of a second (next power of two). */
    void prepareAudio (double sampleRate, int maximumBlockSize) override;

    /** Feeds the newest min(n, length - 1) samples of the block (mono mix of
        the first two channels) into the post queue. The block is not changed.
        Audio thread. */
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** No content of its own. */
    juce::Component* createMainComponent() override { return nullptr; }

    /** Feeds the unprocessed block into the pre queue and the processed one into
        the post queue (mono mixes). Audio thread. */
    void feedDifference (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& wet);

    /** The queue of the analysed (for the difference: processed) signal and
        the queue of the unprocessed signal. Their reader is the render side. */
    LockFreeQueue& getPostQueue() noexcept { return *postReader.queue; }
    LockFreeQueue& getPreQueue() noexcept { return *preReader.queue; }

    /** Samples waiting in the post queue. Render thread. */
    int getNumReadySamples() const;

    /** `numBins` display bins of the post queue's spectrum: magnitudes, or
        log10 of them (floor -10) with `logScale`. They are recomputed only when
        more than an eighth of the analysis length is waiting; otherwise the
        previous values come back. The pointer stays valid until the next call
        or length change. Render thread. */
    float* getSpectrum (int numBins, bool logScale);

    /** `numBins` level differences in dB between the post and the pre spectrum
        (processed minus unprocessed). Render thread. */
    float* getSpectrumDiff (int numBins);

    /** setLength with `milliseconds` at the rate of the last preparation. */
    void setLengthMs (float milliseconds);

    /** Analysis length: the power of two at or above `numSamples`, kept within
        minLength..maxLength. Sends a change message when it changes. */
    void setLength (int numSamples);

    /** The analysis length in samples (a power of two). Any thread. */
    int getLength() const noexcept { return fftLength.load(); }

    /** Counts the feeds, for the views to tell whether audio flows (they
        time its changes on their own clock, so the audio thread reads none).
        Written by the audio thread only; 0 until the first feed. */
    std::atomic<juce::uint32> feedCount { 0 };

    /** Counts the feeds that offered a sample other than zero (any sample of
        the block, kept by the queues or not): a view resting on digital
        silence sleeps until it moves. Written by the audio thread only. */
    std::atomic<juce::uint32> soundFeedCount { 0 };

    static constexpr int defaultLength = 2048;
    /** Bounds of the analysis length, samples. */
    static constexpr int minLength = 64;
    static constexpr int maxLength = 1 << 18;

private:
    /** One stereo input "In" and one stereo output "Out", active by default. */
    static BusesProperties stereoBuses();

    void writeMono (LockFreeQueue& queue, const juce::AudioBuffer<float>& source, int startSample, int numSamples) noexcept;

    /** Whether any of the first `numSamples` samples of `buffer`'s first two
        channels is other than zero. */
    static bool carriesSound (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** Audio thread: one more feed that carried sound. */
    void countSoundFeed() noexcept
    {
        soundFeedCount.store (soundFeedCount.load (std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    /** Audio thread: one more feed (never back to 0 once fed). */
    void countFeed() noexcept
    {
        const auto next = feedCount.load (std::memory_order_relaxed) + 1;
        feedCount.store (next != 0 ? next : 1, std::memory_order_relaxed);
    }
    /** Reads the newest `fftLength` samples from `reader` and transforms them
        into spectrum. Returns true, without transforming, when they are all
        zero: the spectrum is then zero. */
    bool transformLatest (SpectrumQueueReader& reader);
    void mapToDisplayBins (float* out, int numBins, double sampleRate, bool logScale) const;
    /** What mapToDisplayBins gives for a zero spectrum, without the mapping. */
    void mapSilenceToDisplayBins (float* out, int numBins, double sampleRate, bool logScale) const;
    double getDisplaySampleRate() const;

    std::unique_ptr<juce::dsp::FFT> fft;
    juce::Array<float> fftBuffer;
    juce::Array<std::complex<float>> spectrum;

    /** Held by the feeds (try-lock on the audio thread) and by length changes. */
    juce::CriticalSection feedLock;
    /** Held by the render calls and by length changes. */
    juce::CriticalSection renderLock;

    juce::Array<float> displayBins;
    juce::Array<float> window;
    juce::AudioBuffer<float> monoBuffer;
    juce::AudioBuffer<float> analysisBuffer;
    SpectrumQueueReader postReader, preReader;
    juce::Array<float> postSpectrum;
    std::atomic<int> fftLength { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};

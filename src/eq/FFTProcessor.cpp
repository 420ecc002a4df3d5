/*
 * Mixes incoming audio to mono, feeds it into two lock-free queues (the processed signal, "post",
 * and through feedDifference also a dry one, "pre"), and turns the newest samples of each into a
 * display spectrum on request. Each queue has a SpectrumQueueReader that keeps a ring of the last
 * fftLength samples. transformLatest windows that ring with a Hann window and runs a real FFT, and
 * mapToDisplayBins folds the FFT magnitudes into display bins spread over spectrumRange with
 * triangular weights. The audio thread only try-locks feedLock, rendering holds renderLock, and
 * setLength takes the callback lock, renderLock and feedLock in that order, so a length change
 * never lands in the middle of a feed or a render.
 */
#include "eq/FFTProcessor.h"

#include "services/MySharedData.h"
#include "shared/SharedHeader.h"

#include <cmath>
#include <cstring>

namespace
{
/** log10 floor of the logarithmic display: 1e-10 gives -10. */
constexpr float logFloor = 1.0e-10f;

// Smallest order with 2^order >= powerOfTwo, so 1024 gives 10. Any value of 1 or less gives 0.
int orderOf (int powerOfTwo) noexcept
{
    int order = 0;
    while ((1 << order) < powerOfTwo)
        ++order;
    return order;
}

/** Frequency (Hz) of a normalised position on the display range, the argument
    limited to 0..1. */
double frequencyAt (double proportion) noexcept
{
    // The edge bins of mapToDisplayBins ask for proportions -1/numBins and 1 + 1/numBins, and
    // those are clamped to the ends of the range here.
    return (double) spectrumRange.convertFrom0to1 ((float) juce::jlimit (0.0, 1.0, proportion));
}
} // namespace

//==============================================================================
void FFTProcessor::SpectrumQueueReader::readLatest (float* dest, int numSamples)
{
    // Brings the ring up to date and copies all numSamples of it to dest, oldest first. Afterwards
    // zeroRun counts the silent samples at the newest end.
    if (dest == nullptr || numSamples <= 0)
        return;

    // A new length throws the history away: the ring restarts as all zeros at writeIndex 0, and
    // zeroRun = numSamples marks it silent until sound arrives.
    if (history.size() != numSamples)
    {
        history.resize (numSamples);
        history.fill (0.0f);
        writeIndex = 0;
        zeroRun = numSamples;
    }

    if (queue != nullptr)
    {
        int available = queue->fifo->getNumReady();

        // Only the newest samples matter; older ones are dropped unread.
        if (available > numSamples)
        {
            // With 5000 ready and 4096 wanted, the oldest 904 are skipped and the newest 4096 are
            // read.
            queue->fifo->finishedRead (available - numSamples);
            available = numSamples;
        }

        auto* ring = history.getRawDataPointer();
        // The read wraps at the end of the ring. With ring 8, writeIndex 6 and 5 available, 2
        // samples go to 6..7, 3 go to 0..2, and writeIndex becomes 3.
        const int firstPart = juce::jmin (available, numSamples - writeIndex);
        const int read1 = queue->read (ring + writeIndex, firstPart);
        const int read2 = available > firstPart ? queue->read (ring, available - firstPart) : 0;

        // The run of zeros at the newest end: silence costs the analysis nothing.
        const auto countZeros = [this, ring] (int start, int count)
        {
            // Samples are counted in write order, so a run of zeros carries on across reads, and
            // any non-zero sample resets it.
            for (int i = start; i < start + count; ++i)
                zeroRun = ring[i] == 0.0f ? zeroRun + 1 : 0;
        };
        countZeros (writeIndex, read1);
        countZeros (0, read2);
        // The cap makes zeroRun >= numSamples mean exactly that the whole ring is silent.
        zeroRun = juce::jmin (zeroRun, numSamples);

        writeIndex = (writeIndex + read1 + read2) % numSamples;
    }

    // Oldest first: from writeIndex to the end, then the start up to writeIndex.
    const auto* ring = history.getRawDataPointer();
    const int tail = numSamples - writeIndex;
    std::memcpy (dest, ring + writeIndex, sizeof (float) * (size_t) tail);
    std::memcpy (dest + tail, ring, sizeof (float) * (size_t) writeIndex);
}

//==============================================================================
juce::AudioProcessor::BusesProperties FFTProcessor::stereoBuses()
{
    return BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                            .withOutput ("Out", juce::AudioChannelSet::stereo(), true);
}

FFTProcessor::FFTProcessor()
    : InternalPlugin (stereoBuses())
{
    // Both queues exist from construction on, and the render paths use them without a null check.
    postReader.queue = new LockFreeQueue();
    preReader.queue = new LockFreeQueue();

    productNumber = 12;
    enabledParam.setCurrentRange (0.0f, 1.0f);
    enabledParam.setRealValue (1.0f);

    // An analyser never loads a preset of its own.
    loadsDefaultPreset = false;

    // This length is only used until prepareAudio sets one from the real sample rate.
    setLength (defaultLength);
    initialiseParameters();
}

FFTProcessor::~FFTProcessor() = default;

//==============================================================================
void FFTProcessor::prepareAudio (double sampleRate, int maximumBlockSize)
{
    maximumBlockSize = juce::jmax (1, maximumBlockSize);
    setPlayConfigDetails (2, 2, sampleRate, maximumBlockSize);

    // monoBuffer holds twice the largest block; writeMono splits any longer block into pieces of
    // that size.
    if (monoBuffer.getNumChannels() != 2 || monoBuffer.getNumSamples() != 2 * maximumBlockSize)
    {
        // Not while a feed runs: the audio thread only try-locks this.
        const juce::ScopedLock sl (feedLock);
        monoBuffer.setSize (2, 2 * maximumBlockSize);
    }

    // The window is 0.1 s of audio, rounded up to a power of two by setLength: 48000 Hz gives
    // 4800, then 8192, when that lies within minLength..maxLength.
    setLength ((int) (0.1 * getSampleRate()));
}

void FFTProcessor::processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // A disabled analyser neither feeds nor counts the block.
    if (enabledParam.getRealValue() == 0.0f)
        return;

    // Blocks are counted before the try-lock, so a block skipped during a length change still
    // counts.
    countFeed();

    const int n = buffer.getNumSamples();
    if (carriesSound (buffer, n))
        countSoundFeed();

    const juce::ScopedTryLock sl (feedLock);
    if (! sl.isLocked())
        return;

    const int length = fftLength.load();
    // At most length - 1 of the newest samples are written. A block of 10000 at length 8192 writes
    // samples 1809..9999; a shorter block is written whole.
    const int taken = n < length ? n : length - 1;

    writeMono (*postReader.queue, buffer, n - taken, taken);
}

void FFTProcessor::feedDifference (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& wet)
{
    {
        const juce::ScopedTryLock sl (feedLock);
        if (! sl.isLocked())
            return;

        // Whole blocks are offered; writeMono keeps only what fits in each queue.
        writeMono (*preReader.queue, dry, 0, dry.getNumSamples());
        writeMono (*postReader.queue, wet, 0, wet.getNumSamples());
    }

    if (carriesSound (dry, dry.getNumSamples()) || carriesSound (wet, wet.getNumSamples()))
        countSoundFeed();
    countFeed();
}

// True when any bit of any sample in the first two channels is set, over numSamples samples.
bool FFTProcessor::carriesSound (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // A bitwise or over whole blocks (no early exit), so that it vectorises;
    // -0 counts as sound, which only wakes a view that finds nothing new.
    juce::uint32 bits = 0;
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
    {
        const auto* x = buffer.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
        {
            juce::uint32 b;
            // memcpy reads the float's bit pattern without breaking aliasing rules.
            std::memcpy (&b, x + i, sizeof (b));
            bits |= b;
        }
    }
    return bits != 0;
}

void FFTProcessor::writeMono (LockFreeQueue& queue, const juce::AudioBuffer<float>& source,
                              int startSample, int numSamples) noexcept
{
    const int numChannels = source.getNumChannels();
    const int chunkSize = monoBuffer.getNumSamples();

    if (numChannels <= 0 || numSamples <= 0 || chunkSize <= 0)
        return;

    auto* mono = monoBuffer.getWritePointer (0);
    const auto* left = source.getReadPointer (0, startSample);
    const auto* right = numChannels > 1 ? source.getReadPointer (1, startSample) : nullptr;
    // The FIFO can hold at most its size minus one samples.
    const int maxWaiting = queue.fifo->getTotalSize() - 1;

    // A block longer than the prepared one goes through in pieces, oldest first.
    for (int done = 0; done < numSamples;)
    {
        const int count = juce::jmin (chunkSize, numSamples - done);

        // The queue keeps the oldest of the newest (size - 1) samples offered
        // that find free space, and drops the rest: only those are mixed. A
        // queue nobody reads is full, and then nothing is.
        const int offered = juce::jmin (maxWaiting, count);
        // For count 1024 with 300 free: offered is 1024, first is done, and samples done..done+299
        // are written.
        const int kept = juce::jmin (offered, queue.fifo->getFreeSpace());
        const int first = done + count - offered;

        for (int i = 0; i < kept; ++i)
        {
            const int k = first + i;
            // Only the first two channels are averaged; any further channels are ignored.
            float x = right != nullptr ? (left[k] + right[k]) * 0.5f : left[k];

            // One non-finite sample would blank every analysis that contains it.
            mono[i] = std::isfinite (x) ? x : 0.0f;
        }

        if (kept > 0)
            queue.write (mono, kept);

        done += count;
    }
}

//==============================================================================
int FFTProcessor::getNumReadySamples() const
{
    const juce::ScopedLock sl (renderLock);
    return postReader.queue != nullptr ? postReader.queue->fifo->getNumReady() : 0;
}

double FFTProcessor::getDisplaySampleRate() const
{
    // The processing rate published by the master instance; an analyser that
    // runs where none was prepared yet uses its own rate.
    const double shared = sharedData != nullptr ? (double) sharedData->getSampleRate() : 0.0;
    // A zero or negative shared rate counts as unpublished.
    return shared > 0.0 ? shared : getSampleRate();
}

// Returns true when the whole window is silent. The spectrum is then zeroed without running an
// FFT; otherwise the FFT result is copied into spectrum and the function returns false.
bool FFTProcessor::transformLatest (SpectrumQueueReader& reader)
{
    const int length = fftLength.load();

    // The buffer only grows; the flags keep its content and avoid a reallocation when it shrinks.
    analysisBuffer.setSize (2, juce::jmax (length, analysisBuffer.getNumSamples()), true, false, true);
    auto* samples = analysisBuffer.getWritePointer (0);
    reader.readLatest (samples, length);

    if (reader.zeroRun >= length)
    {
        spectrum.resize (length);
        std::fill (spectrum.begin(), spectrum.end(), std::complex<float>());
        return true;
    }

    // performRealOnlyForwardTransform works in place and needs 2 * length floats.
    if (fftBuffer.size() != 2 * length)
    {
        fftBuffer.resize (2 * length);
        fftBuffer.fill (0.0f);
    }

    auto* data = fftBuffer.getRawDataPointer();
    const auto* w = window.getRawDataPointer();

    for (int i = 0; i < length; ++i)
        data[i] = samples[i] * w[i];

    std::fill (data + length, data + 2 * length, 0.0f);

    // With the flag set, only the non-negative frequencies are computed, as interleaved real and
    // imaginary pairs.
    fft->performRealOnlyForwardTransform (data, true);

    spectrum.resize (length);
    // The 2 * length floats become length complex values, of which mapToDisplayBins reads only the
    // bins below half.
    std::memcpy ((void*) spectrum.getRawDataPointer(), data, sizeof (float) * 2 * (size_t) length);
    return false;
}

void FFTProcessor::mapSilenceToDisplayBins (float* out, int numBins, double sampleRate, bool logScale) const
{
    const int half = fftLength.load() / 2;

    // Same guard as mapToDisplayBins, so both leave out untouched on the same bad arguments.
    if (out == nullptr || numBins <= 0 || half <= 0 || ! (sampleRate * 0.5 > 0.0))
        return;

    // Every display bin of a zero spectrum is the floor, with or without FFT
    // bins under it.
    std::fill (out, out + numBins, logScale ? std::log10 (logFloor) : 0.0f);
}

void FFTProcessor::mapToDisplayBins (float* out, int numBins, double sampleRate, bool logScale) const
{
    const int half = fftLength.load() / 2;
    const double nyquist = sampleRate * 0.5;

    if (out == nullptr || numBins <= 0 || half <= 0 || ! (nyquist > 0.0))
        return;

    const auto* bins = spectrum.getRawDataPointer();
    // What a display bin without any FFT bin under it shows at the very start.
    const float emptyValue = logScale ? std::log10 (logFloor) : 0.0f;

    for (int j = 0; j < numBins; ++j)
    {
        // h is this display bin's centre; lo and hi are the centres of its neighbours.
        const double h = frequencyAt ((double) j / numBins);
        double lo = frequencyAt ((double) (j - 1) / numBins);
        double hi = frequencyAt ((double) (j + 1) / numBins);

        // The edge bins mirror the spacing on their inner side.
        if (j == 0)
            lo = h - (hi - h);
        if (j == numBins - 1)
            hi = h + (h - lo);

        // FFT bin k lies at k / half * nyquist. At nyquist 24000 and half 4096, lo 100 and hi 110
        // give first = ceil (17.07) = 18 and last = floor (18.77) = 18.
        const int first = juce::jmax (0, (int) std::ceil (lo / nyquist * half));
        const int last = juce::jmin (half - 1, (int) std::floor (hi / nyquist * half));

        // A display bin narrower than the FFT bin spacing, as happens at low frequencies, repeats
        // its left neighbour.
        if (first > last)
        {
            out[j] = j > 0 ? out[j - 1] : emptyValue;
            continue;
        }

        double sum = 0.0;

        for (int k = first; k <= last; ++k)
        {
            const double fk = (double) k / half * nyquist;
            double weight;

            // Triangular weight: 1 at h, falling to 0 at the neighbours' centres. A degenerate
            // side (lo == h) adds nothing.
            if (fk <= h)
            {
                if (! (h - lo > 0.0))
                    continue;
                weight = 1.0 - (h - fk) / (h - lo);
            }
            else
            {
                if (! (hi - h > 0.0))
                    continue;
                weight = 1.0 - (fk - h) / (hi - h);
            }

            if (weight > 0.0)
                sum += (double) std::abs (bins[k]) * weight;
        }

        // The weighted magnitudes are summed, not averaged.
        auto a = (float) sum;
        if (! std::isfinite (a))
            a = 0.0f;

        // Floored before the log, so silence shows as -10 instead of minus infinity.
        if (logScale)
            a = std::log10 (juce::jmax (a, logFloor));

        out[j] = a;
    }
}

float* FFTProcessor::getSpectrum (int numBins, bool logScale)
{
    const juce::ScopedLock sl (renderLock);

    if (displayBins.size() < numBins)
        displayBins.resize (numBins);

    const int length = fftLength.load();

    // The spectrum is recomputed only when more than length / 8 new samples are waiting; otherwise
    // the previous values are returned.
    if (numBins > 0 && postReader.queue->fifo->getNumReady() > length / 8)
    {
        const double rate = getDisplaySampleRate();
        if (transformLatest (postReader))
            mapSilenceToDisplayBins (displayBins.getRawDataPointer(), numBins, rate, logScale);
        else
            mapToDisplayBins (displayBins.getRawDataPointer(), numBins, rate, logScale);
    }

    return displayBins.getRawDataPointer();
}

// Returns post minus pre in dB per display bin, both sides mapped on the log scale.
float* FFTProcessor::getSpectrumDiff (int numBins)
{
    const juce::ScopedLock sl (renderLock);

    if (postSpectrum.size() < numBins)
        postSpectrum.resize (numBins);
    if (displayBins.size() < numBins)
        displayBins.resize (numBins);

    if (numBins <= 0)
        return displayBins.getRawDataPointer();

    const int length = fftLength.load();
    const double rate = getDisplaySampleRate();

    if (postReader.queue->fifo->getNumReady() > length / 8)
    {
        if (transformLatest (postReader))
            mapSilenceToDisplayBins (postSpectrum.getRawDataPointer(), numBins, rate, true);
        else
            mapToDisplayBins (postSpectrum.getRawDataPointer(), numBins, rate, true);
    }

    auto* result = displayBins.getRawDataPointer();

    if (preReader.queue->fifo->getNumReady() > length / 8)
    {
        if (transformLatest (preReader))
            mapSilenceToDisplayBins (result, numBins, rate, true);
        else
            mapToDisplayBins (result, numBins, rate, true);
    }
    else
    {
        // A pre side without new data counts as 0 (a log10 of 1).
        std::fill (result, result + numBins, 0.0f);
    }

    const auto* post = postSpectrum.getRawDataPointer();
    for (int k = 0; k < numBins; ++k)
        result[k] = (post[k] - result[k]) * 20.0f;

    return result;
}

//==============================================================================
void FFTProcessor::setLengthMs (float milliseconds)
{
    if (! std::isfinite (milliseconds))
        return;

    // Limited before the conversion to int, which could not hold every product.
    const double samples = (double) milliseconds / 1000.0 * getSampleRate();
    // The limit is applied before the cast to int, which cannot hold every product.
    setLength ((int) juce::jlimit ((double) minLength, (double) maxLength, samples));
}

void FFTProcessor::setLength (int numSamples)
{
    // A request of 3000 becomes 4096, when that lies in range.
    const int newLength = juce::nextPowerOfTwo (juce::jlimit (minLength, maxLength, numSamples));

    // Applied between blocks and between renders: the feed only try-locks
    // feedLock and skips a block while a change is made.
    const juce::ScopedLock processing (getCallbackLock());
    const juce::ScopedLock render (renderLock);
    const juce::ScopedLock feed (feedLock);

    // An unchanged length keeps the queues and their waiting samples.
    if (newLength == fftLength.load())
        return;

    fftLength = newLength;
    fft = std::make_unique<juce::dsp::FFT> (orderOf (newLength));

    fftBuffer.ensureStorageAllocated (4 * newLength);
    spectrum.ensureStorageAllocated (2 * newLength);
    fftBuffer.resize (2 * newLength);
    fftBuffer.fill (0.0f);
    spectrum.resize (newLength);
    spectrum.fill ({});

    // Each queue holds two windows of samples.
    postReader.queue->setSize (2 * newLength);
    preReader.queue->setSize (2 * newLength);

    window.resize (newLength);
    // Periodic Hann window: 0 at i = 0 and 1 at the midpoint.
    for (int i = 0; i < newLength; ++i)
        window.set (i, 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) newLength)));

    displayBins.resize (newLength);
    displayBins.fill (0.0f);

    // Tells the change listeners that the length changed.
    sendChangeMessage();
}

/*
 * Supplies LFO and display wave samples from band-limited tables that the shared WavetableManager
 * renders on its own thread, with a per-type analytic fallback until a table is ready. The audio
 * thread calls getWavetable once per block to refresh a per-type cache, then getSampleFromTable
 * per sample. The editor uses getSample and renderPreview, which look tables up by name on each
 * call. Settings are atomics read or written from either thread. Change messages raised off the
 * message thread are flagged in changePending and later sent by ChangeForwarder's timer.
 */
#include "modulation/WaveGenerator.h"

#include "parameters/MessageThread.h"

#include "modulation/MinBlepTables.h"
#include "shared/StoredValues.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

const juce::Identifier waveTypeId ("waveType");
const juce::Identifier volumeId ("volume");
const juce::Identifier panId ("pan");
const juce::Identifier skewId ("skew");
const juce::Identifier depthId ("blepOvertoneDepth");
const juce::Identifier phaseAngleTargetId ("phaseAngleTarget");
const juce::Identifier stereoId ("stereo");
const juce::Identifier hardSyncId ("hardSync");
const juce::Identifier toneOffsetId ("toneOffset");

// Eight octaves either way: far beyond any preview, and the pitch ratio stays finite.
constexpr float maxToneOffset = 96.0f;

// Used on atomics and stored values that may hold NaN or infinity, so later maths never sees them.
float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

} // namespace

//==============================================================================
/** Delivers, on the message thread, the change messages that real-time
    callers could only flag. */
class WaveGenerator::ChangeForwarder : private juce::Timer
{
public:
    explicit ChangeForwarder (WaveGenerator& generatorToForward) : generator (generatorToForward)
    {
        // At 30 Hz a flagged change reaches listeners within about 33 ms.
        startTimerHz (30);
    }

    ~ChangeForwarder() override { stopTimer(); }

private:
    void timerCallback() override
    {
        // The exchange reads and clears the flag in one step, so a flag set during the callback is
        // not lost. Several flags between ticks collapse into one message.
        if (generator.changePending.exchange (false))
            generator.sendChangeMessage();
    }

    WaveGenerator& generator;
};

//==============================================================================
WaveGenerator::WaveGenerator()
    : WaveGenerator (WavetableManager::getInstance())
{
}

WaveGenerator::WaveGenerator (std::shared_ptr<WavetableManager> managerToUse)
    : manager (std::move (managerToUse))
{
    // A null manager asserts in debug builds but still falls back to the process-wide one, so
    // manager is never null afterwards.
    jassert (manager != nullptr);
    if (manager == nullptr)
        manager = WavetableManager::getInstance();

    manager->startWhenSafe();

    // Without a message manager there is no forwarder, and changes flagged off the message thread
    // are never sent.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        changeForwarder = std::make_unique<ChangeForwarder> (*this);
}

WaveGenerator::~WaveGenerator()
{
    // Stops the timer before the rest of the object is torn down, so no callback reaches
    // changePending or sendChangeMessage mid-destruction.
    changeForwarder.reset();
}

void WaveGenerator::setToneOffset (float semitones)
{
    // NaN becomes 0 and 120 becomes 96, so the ratio ranges from 2^-8 (1/256) to 2^8 (256). For
    // example, 12 semitones gives a ratio of 2.
    semitones = juce::jlimit (-maxToneOffset, maxToneOffset, finiteOr (semitones, 0.0f));
    toneOffset = semitones;
    pitchRatio = std::pow (2.0f, semitones / 12.0f);
    updateWavetable();
}

void WaveGenerator::setPhaseIncrement (float radiansPerSample) noexcept
{
    phaseIncrement = radiansPerSample;
    // The display's time axis follows the LFO's rate.
    displayIncrement = radiansPerSample;
}

void WaveGenerator::updateWavetable()
{
    const int type = waveType.load();

    // (JUCE's own message-thread check locks: this one is safe on the LFO's block.)
    if (isOnMessageThread())
    {
        manager->requestAlgorithm (type);
        sendChangeMessage();
    }
    else
    {
        // The LFO's block: posting a message may lock and allocate, so the
        // change is flagged and sent from the message thread instead.
        manager->requestAlgorithmNonBlocking (type);
        changePending = true;
    }
}

std::shared_ptr<WavetableGrid> WaveGenerator::getWavetable() noexcept
{
    const int type = waveType.load();

    // Look again while only the stand-in is cached: the rendered table
    // replaces it as soon as it is ready.
    if (type != tableType || table == nullptr || ! table->ready || manager->isDefaultGrid (table.get()))
    {
        std::shared_ptr<WavetableGrid> fresh;
        // tryGetTable fails only when the spin lock is busy. The old cache and tableType then stay
        // as they were until the next block.
        if (manager->tryGetTable (type, fresh))
        {
            table = std::move (fresh);
            tableType = type;
        }
    }

    // A busy lookup right after a type change leaves the old type's table
    // cached; the analytic shape of the new type is closer than that.
    return tableType == type ? table : nullptr;
}

float WaveGenerator::getSample (float angle, float ratio) const
{
    // A name not yet rendered returns the default grid, a sine, until the render thread stores the
    // table.
    const auto current = manager->getTable (WavetableManager::getAlgorithmName (waveType.load()));
    return getSampleFromTable (current.get(), angle, ratio);
}

int WaveGenerator::getLookupLevel (float depth, float ratio) noexcept
{
    // Depth 50 at ratio 1 gives 5 - 0 = level 5, and at ratio 4 gives 5 - 4 = 1. Depth 100 gives
    // 10. Ratios below 1 count as 1.
    const float x = depth * 10.0f / 100.0f - 2.0f * std::log2 (std::max (ratio, 1.0f));
    if (! (x > 0.0f)) // also catches NaN
        return 0;
    return x >= 10.0f ? 10 : (int) x;
}

int WaveGenerator::getFrameIndex (float skewAmount, int frames) noexcept
{
    // Skew maps linearly onto the frames. With 5 frames, skew -1 gives 0, 0 gives 2 and 1 gives 4.
    // A single frame or NaN gives 0.
    const float x = (skewAmount + 1.0f) * 0.5f * (float) (frames - 1);
    if (! (x > 0.0f))
        return 0;
    return x >= (float) (frames - 1) ? frames - 1 : (int) x;
}

float WaveGenerator::getAnalyticSample (int type, float angle, float skewAmount) noexcept
{
    // Applies the same cosine phase warp as the rendered frames, wrapped into 0..2 pi. A
    // non-finite angle collapses to 0.
    float b = std::fmod (angle + skewAmount * std::cos (angle), twoPi);
    if (b < 0.0f)
        b += twoPi;
    if (! std::isfinite (b))
        b = 0.0f;

    // x runs from -1 to 1 across the cycle, so type 1 falls from 1 to -1.
    const float x = b / pi - 1.0f;

    switch (type)
    {
        case 1: return -x;
        case 2: return x;
        case 3:
        {
            const float u = b / twoPi;
            // u = 0 gives -1, u = 0.5 peaks at 1, and u = 1 returns to -1.
            return u < 0.5f ? (2.0f * u - 0.5f) * 2.0f : (1.0f - 2.0f * (u - 0.5f) - 0.5f) * 2.0f;
        }
        case 4: return b < pi ? 1.0f : -1.0f;
        default: return std::sin (b);
    }
}

float WaveGenerator::getSampleFromTable (const WavetableGrid* grid, float angle, float ratio) const noexcept
{
    if (! std::isfinite (angle))
        angle = 0.0f;

    const float skewNow = finiteOr (skew.load (std::memory_order_relaxed), 0.0f);
    const float inputAngle = angle;

    // The phase warp is applied here only at ratio 1. At other ratios skew still chooses the
    // frame.
    if (ratio == 1.0f && skewNow != 0.0f)
    {
        angle += skewNow * std::cos (angle);
        if (angle < 0.0f)
            angle += twoPi;
        else if (angle >= twoPi)
            angle -= twoPi;
    }

    float a = std::fmod (angle, twoPi);
    if (a < 0.0f)
        a += twoPi;

    if (grid == nullptr || ! grid->ready || ! grid->hasConsistentSize())
        return getAnalyticSample (waveType.load (std::memory_order_relaxed), inputAngle, skewNow);

    const int width = grid->width;
    const int frame = getFrameIndex (skewNow, grid->frames);
    const int level = getLookupLevel (blepOvertoneDepth.load (std::memory_order_relaxed), ratio);

    // With width 8 and a = pi/2, pos is 2 and t is 0. The modulo below keeps i inside the table
    // when rounding makes pos equal width.
    const float pos = a / twoPi * (float) width;
    const int i = ((int) pos) % width;
    const float t = pos - std::floor (pos);
    const float* values = grid->getFrame (frame, level);

    // The neighbours wrap, so interpolation across the cycle seam uses the cycle's other end.
    const float p0 = values[(i - 1 + width) % width];
    const float p1 = values[i];
    const float p2 = values[(i + 1) % width];
    const float p3 = values[(i + 2) % width];

    // The Catmull-Rom cubic gives p1 at t = 0 and p2 at t = 1.
    return p1 + t * (p2 - p0) * 0.5f
         + t * t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)
         + t * t * t * (1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3);
}

void WaveGenerator::renderPreview (juce::AudioBuffer<float>& buffer, int numSamples, int type) const
{
    // A negative count yields an empty one-channel buffer.
    const int n = juce::jmax (0, numSamples);
    if (type < 0)
        type = waveType.load();

    buffer.setSize (1, n);
    buffer.clear();
    if (n == 0)
        return;

    auto* out = buffer.getWritePointer (0);
    const float skewNow = finiteOr (skew.load(), 0.0f);
    const auto grid = manager->getTable (WavetableManager::getAlgorithmName (type));

    if (grid == nullptr || ! grid->ready || ! grid->hasConsistentSize())
    {
        // This fallback draws one unsynced cycle over the n samples.
        for (int i = 0; i < n; ++i)
            out[i] = getAnalyticSample (type, (float) i / (float) n * twoPi, skewNow);
        return;
    }

    const int width = grid->width;
    const int frame = getFrameIndex (skewNow, grid->frames);
    const float depth = finiteOr (blepOvertoneDepth.load(), 50.0f);
    // Depth 0 gives level 6, 50 gives 3 and 100 gives 0, clamped to the grid's levels.
    const int level = juce::jlimit (0, WavetableGrid::numLevels - 1,
                                    juce::roundToInt (juce::jlimit (-1.0f, 11.0f, 6.0f - depth / 100.0f * 6.0f)));
    const float* samples = grid->getFrame (frame, level);

    // Ratio of the synced wave to the master cycle.
    const double ratio = finiteOr (pitchRatio.load(), 1.0f);

    // The index is capped two below the table count.
    const auto& blep = getMinBlepTables()[(size_t) juce::jmin (level, numMinBlepLevels - 2)];
    const float* blepValues = blep.values.data();
    const int blepLength = blep.length;
    // At ratio 2, the correction reads 200 minBLEP entries per output sample. It is used only when
    // it spans at least three output samples.
    const double step = std::max (ratio, 0.1) * 100.0;
    const bool correctionEnabled = blepLength >= 2 && (double) blepLength / step >= 3.0;

    auto sampleAt = [samples, width] (long long index)
    {
        // j is -1 when position is negative or huge, which outputs 0.
        return index >= 0 && index < width ? samples[index] : 0.0f;
    };

    double previousX = -1.0;
    long long previousJ = -1;
    double d = -1.0;
    float jump = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        // Master phase: 1.5 cycles starting a quarter cycle early.
        double x = (double) i / (double) n * 1.5 - 0.25;
        x -= std::floor (x);

        // The slave runs ratio cycles per master cycle, and the modulo wraps it back into the
        // table.
        const double position = x * ratio * (double) width;
        const long long j = (position >= 0.0 && position < 1.0e15) ? ((long long) position) % width : -1;

        // A drop in x marks the master wrap, where the slave is reset to sample 0. jump is the
        // step size, from the last value before the reset down to samples[0].
        if (ratio > 1.0 && correctionEnabled && previousX >= 0.0 && previousX > x)
        {
            jump = sampleAt (previousJ) - samples[0];
            d = 0.0;
        }

        float correction = 0.0f;
        if (d >= 0.0 && d < (double) blepLength)
        {
            const int c = juce::jlimit (0, blepLength - 2, (int) d);
            // The minBLEP table is interpolated linearly at fractional d and scaled by jump. d
            // advances by step until it passes blepLength and is then disabled.
            correction = (blepValues[c] + (blepValues[c + 1] - blepValues[c]) * (float) (d - c)) * jump;
            d += step;
        }
        else if (d >= (double) blepLength)
        {
            d = -1.0;
        }

        out[i] = sampleAt (j) + correction;
        previousX = x;
        previousJ = j;
    }
}

void WaveGenerator::loadState (const juce::ValueTree& state)
{
    int type = 0;
    if (state.hasProperty (waveTypeId))
    {
        const auto stored = readStoredFloat (state, waveTypeId, 0.0f);
        // A type without a table (or garbage) falls back to the default sine.
        type = (stored >= 0.0f && stored < (float) WavetableManager::numShapes) ? (int) stored : 0;
    }
    waveType = type;

    // Missing volume, pan and phase-angle target keep their current values. Skew and depth reset
    // to their defaults.
    volume = readStoredFloat (state, volumeId, volume.load());
    pan = readStoredFloat (state, panId, pan.load());
    skew = readStoredFloat (state, skewId, 0.0f);
    blepOvertoneDepth = readStoredFloat (state, depthId, 50.0f);
    phaseAngleTarget = readStoredFloat (state, phaseAngleTargetId, phaseAngleTarget.load());
    stereo = state.hasProperty (stereoId) ? (bool) state.getProperty (stereoId) : false;
    // The stored hardSync property is ignored.
    hardSync = true;

    // Stored offsets come from presets and host chunks: keep the ratio finite.
    const float semitones = juce::jlimit (-maxToneOffset, maxToneOffset, readStoredFloat (state, toneOffsetId, 0.0f));
    toneOffset = semitones;
    pitchRatio = std::pow (2.0f, semitones / 12.0f);

    // requestAlgorithm takes locks, so this must not run on the audio thread.
    manager->requestAlgorithm (type);
    sendChangeMessage();
}

void WaveGenerator::saveState (juce::ValueTree state) const
{
    saveState (state, { volume.load(), skew.load(), phaseAngleTarget.load() });
}

void WaveGenerator::saveState (juce::ValueTree state, const KnobSettings& knobs) const
{
    state.setProperty (waveTypeId, waveType.load(), nullptr);
    state.setProperty (volumeId, knobs.volume, nullptr);
    state.setProperty (panId, pan.load(), nullptr);
    state.setProperty (skewId, knobs.skew, nullptr);
    state.setProperty (depthId, blepOvertoneDepth.load(), nullptr);
    state.setProperty (phaseAngleTargetId, knobs.phaseAngleTarget, nullptr);
    state.setProperty (stereoId, stereo.load(), nullptr);
    state.setProperty (hardSyncId, hardSync.load(), nullptr);
    // toneOffset is rederived from pitchRatio, so ratio 2 stores 12. The result may differ from
    // the set value by float rounding.
    state.setProperty (toneOffsetId, 12.0f * std::log2 (pitchRatio.load()), nullptr);
}

#include "modulation/WavetableManager.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

const std::array<juce::String, WavetableManager::numShapes>& getAlgorithmNames()
{
    static const std::array<juce::String, WavetableManager::numShapes> names {
        "ALG_0", "ALG_1", "ALG_2", "ALG_3", "ALG_4", "ALG_5"
    };
    return names;
}

bool isValidShape (int shape) noexcept
{
    return shape >= 0 && shape < WavetableManager::numShapes;
}

double wrapPhase (double p) noexcept
{
    p = std::fmod (p, twoPi);
    return p < 0.0 ? p + twoPi : p;
}

/** The naive (not band-limited) shape at phase p in 0..2 pi. */
double shapeValue (int shape, double p, juce::Random& random) noexcept
{
    switch (shape)
    {
        case 0: return std::sin (p);
        case 1: return -(std::fmod (p + pi, twoPi) / pi - 1.0);
        case 2: return std::fmod (p + pi, twoPi) / pi - 1.0;
        case 3:
        {
            const double u = std::fmod (p + pi * 0.5, twoPi) / twoPi;
            return u < 0.5 ? (2.0 * u - 0.5) * 2.0 : (1.0 - 2.0 * (u - 0.5) - 0.5) * 2.0;
        }
        case 4: return p < pi ? 1.0 : -1.0;
        case 5: return random.nextDouble() * 2.0 - 1.0;
        default: return 0.0;
    }
}

/** A step or slope change found between two samples of a frame. */
struct Discontinuity
{
    double position = 0.0;
    double amplitude = 0.0;
};

constexpr int maxDiscontinuities = 16;

void addIfInside (float* frame, int width, int index, double value) noexcept
{
    if (index >= 0 && index < width)
        frame[index] += (float) value;
}

/** One frame of a shape at skew `k` (-1..1): the shape sampled at the skewed
    phase, with polyBLEP corrections at its steps and polyBLAMP corrections at
    its slope changes. */
void sampleShape (float* frame, int width, int shape, double k, juce::Random& random) noexcept
{
    Discontinuity steps[maxDiscontinuities];
    Discontinuity slopes[maxDiscontinuities];
    int numSteps = 0, numSlopes = 0;
    double previousP = 0.0;

    for (int j = 0; j < width; ++j)
    {
        const double t = (double) j / width * twoPi;
        const double p = (k == 0.0) ? t : wrapPhase (t + k * std::cos (t));
        frame[j] = (float) shapeValue (shape, p, random);

        if (j > 0 && previousP < pi && p >= pi)
        {
            const double position = (j - 1) + (pi - previousP) / (p - previousP);

            if (shape == 4 && numSteps < maxDiscontinuities)
                steps[numSteps++] = { position, -2.0 };
            else if (shape == 3 && numSlopes < maxDiscontinuities)
                slopes[numSlopes++] = { position, -1.0 / 256.0 };
        }
        previousP = p;
    }

    for (int s = numSteps - 1; s >= 0; --s)
    {
        const int n = (int) std::floor (steps[s].position);
        const double f = steps[s].position - n;
        const double a = steps[s].amplitude;
        addIfInside (frame, width, n, f * f / 2.0 * a);
        addIfInside (frame, width, n + 1, -(1.0 - f) * (1.0 - f) / 2.0 * a);
    }

    for (int s = numSlopes - 1; s >= 0; --s)
    {
        const int n = (int) std::floor (slopes[s].position);
        const double f = slopes[s].position - n;
        const double g = f + 1.0;
        const double a = slopes[s].amplitude;
        addIfInside (frame, width, n - 1, (f - 1.0) * (f - 1.0) * (f - 1.0) / 6.0 * a);
        addIfInside (frame, width, n, (f * f / 2.0 - f * f * f / 3.0 + f / 2.0 + 1.0 / 6.0) * a);
        addIfInside (frame, width, n + 1, (g * g * g / 6.0 - g * g + g + 1.0 / 3.0) * a);
    }
}
} // namespace

//==============================================================================
void WavetableGrid::resize (int newWidth, int newFrames)
{
    width = juce::jmax (0, newWidth);
    frames = juce::jmax (0, newFrames);
    data.assign ((size_t) width * (size_t) frames * numLevels, 0.0f);
}

//==============================================================================
WavetableManager::WavetableManager()
    : juce::Thread ("WavetableRenderThread")
{
    (void) getAlgorithmNames(); // built here, so the audio thread never builds them
    jobs.reserve (32);           // room for every shape twice: real-time requests never grow it

    auto grid = std::make_shared<WavetableGrid>();
    grid->resize (tableWidth, 1);
    for (int i = 0; i < tableWidth; ++i)
        grid->data[(size_t) i] = (float) std::sin ((double) i / tableWidth * twoPi);
    for (int level = 1; level < WavetableGrid::numLevels; ++level)
        std::copy (grid->data.begin(), grid->data.begin() + tableWidth,
                   grid->data.begin() + (ptrdiff_t) level * tableWidth);
    grid->ready = true;
    defaultGrid = std::move (grid);

    // Create the weak-reference master here, on the constructing thread, so
    // that `startWhenSafe` never creates it concurrently from another thread.
    (void) juce::WeakReference<WavetableManager> (this);
}

WavetableManager::~WavetableManager()
{
    // A start posted by `startWhenSafe` that has not run yet must find nothing.
    masterReference.clear();

    // The render loop tests the exit request before every frame and level and
    // waits at most 500 ms, so it always ends by itself; it is never killed and
    // so can never die holding one of the locks. At background priority on a
    // loaded machine it may take longer than the usual time-out to be scheduled.
    signalThreadShouldExit();
    notify();
    if (! waitForThreadToExit (1000))
        waitForThreadToExit (-1);
    stopThread (1000);

    {
        const juce::SpinLock::ScopedLockType sl (publishedLock);
        for (auto& grid : published)
            grid.reset();
    }
    {
        const juce::ScopedWriteLock wl (tableLock);
        tables.clear();
    }
    {
        const juce::ScopedLock sl (jobLock);
        jobs.clear();
    }
    defaultGrid.reset();
}

std::shared_ptr<WavetableManager> WavetableManager::getInstance()
{
    static WavetableManager instance;
    // A handle with an empty deleter: holders never delete the process-wide instance.
    static const std::shared_ptr<WavetableManager> handle (&instance, [] (WavetableManager*) {});
    return handle;
}

juce::String WavetableManager::getAlgorithmName (int shape)
{
    if (isValidShape (shape))
        return getAlgorithmNames()[(size_t) shape];
    return "ALG_" + juce::String (shape);
}

void WavetableManager::startWhenSafe()
{
    if (started.exchange (true))
        return;

    juce::WeakReference<WavetableManager> weakThis (this);
    const bool posted = juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* manager = weakThis.get())
            if (! manager->isThreadRunning())
                manager->startThread (juce::Thread::Priority::background);
    });

    // Without a message manager the call is dropped; let a later call try again
    // instead of leaving every table on the stand-in sine for good.
    if (! posted)
        started = false;
}

void WavetableManager::requestAlgorithm (int shape)
{
    if (! isValidShape (shape))
        return;

    if (! started.load())
        startWhenSafe();

    addJob ({ getAlgorithmNames()[(size_t) shape], shape });
}

void WavetableManager::requestAlgorithmNonBlocking (int shape) noexcept
{
    if (! isValidShape (shape))
        return;

    {
        const juce::SpinLock::ScopedTryLockType sl (publishedLock);
        if (! sl.isLocked() || published[(size_t) shape] != nullptr)
            return;
    }

    const juce::ScopedTryLock sl (jobLock);
    if (! sl.isLocked())
        return;

    const auto& name = getAlgorithmNames()[(size_t) shape];
    if (name == jobInProgress)
        return;
    for (const auto& job : jobs)
        if (job.name == name)
            return;
    if (jobs.size() >= jobs.capacity())
        return;

    // The render thread publishes a table before it clears `jobInProgress`
    // under `jobLock`, so this second look cannot miss a table just stored.
    {
        const juce::SpinLock::ScopedTryLockType pl (publishedLock);
        if (! pl.isLocked() || published[(size_t) shape] != nullptr)
            return;
    }

    jobs.push_back ({ name, shape });
}

void WavetableManager::addJob (const Job& job)
{
    {
        const juce::ScopedReadLock rl (tableLock);
        if (tables.find (job.name) != tables.end())
            return;
    }

    {
        const juce::ScopedLock sl (jobLock);

        // A job being rendered counts as queued: a request made during its
        // render must not render the same table a second time.
        if (job.name == jobInProgress)
            return;
        for (const auto& queued : jobs)
            if (queued.name == job.name)
                return;

        // Look again under `jobLock`: the render thread stores the table before
        // it clears `jobInProgress`.
        {
            const juce::ScopedReadLock rl (tableLock);
            if (tables.find (job.name) != tables.end())
                return;
        }

        jobs.push_back (job);
    }

    notify();
}

std::shared_ptr<WavetableGrid> WavetableManager::getTable (const juce::String& name) const
{
    const juce::ScopedReadLock rl (tableLock);
    const auto found = tables.find (name);
    return found != tables.end() ? found->second : defaultGrid;
}

bool WavetableManager::tryGetTable (int shape, std::shared_ptr<WavetableGrid>& result) const noexcept
{
    if (! isValidShape (shape))
    {
        result = defaultGrid;
        return true;
    }

    const juce::SpinLock::ScopedTryLockType sl (publishedLock);
    if (! sl.isLocked())
        return false;

    const auto& grid = published[(size_t) shape];
    result = grid != nullptr ? grid : defaultGrid;
    return true;
}

int WavetableManager::getNumPendingJobs() const
{
    const juce::ScopedLock sl (jobLock);
    return (int) jobs.size();
}

bool WavetableManager::renderAlgorithm (WavetableGrid& grid, int shape)
{
    return renderShape (grid, shape, [this] { return threadShouldExit(); });
}

void WavetableManager::run()
{
    while (! threadShouldExit())
    {
        Job job;
        bool haveJob = false;

        {
            const juce::ScopedLock sl (jobLock);
            if (! jobs.empty())
            {
                job = jobs.front();
                jobs.erase (jobs.begin());
                jobInProgress = job.name;
                haveJob = true;
            }
        }

        if (! haveJob)
        {
            wait (500);
            continue;
        }

        auto grid = std::make_shared<WavetableGrid>();
        const bool complete = renderAlgorithm (*grid, job.shape);

        // An interrupted render leaves a partly empty grid: it is dropped, not stored.
        if (complete)
        {
            grid->ready = true;

            {
                const juce::ScopedWriteLock wl (tableLock);
                tables[job.name] = grid;
            }

            if (isValidShape (job.shape))
            {
                std::shared_ptr<WavetableGrid> previous;
                {
                    const juce::SpinLock::ScopedLockType sl (publishedLock);
                    previous = std::move (published[(size_t) job.shape]);
                    published[(size_t) job.shape] = grid;
                }
            }
        }

        {
            const juce::ScopedLock sl (jobLock);
            jobInProgress = {};
        }

        if (complete)
            sendChangeMessage();
    }
}

//==============================================================================
bool WavetableManager::renderShape (WavetableGrid& grid, int shape, const std::function<bool()>& shouldStop)
{
    constexpr int width = tableWidth;
    constexpr int frames = renderedFrames;
    constexpr int nyquistBin = width / 2;

    grid.resize (width, frames);

    juce::dsp::FFT fft (11);
    std::vector<float> work ((size_t) width * 2);
    // Seeded on its own: the shared system generator is not safe to use off
    // the message thread, which uses it at the same time.
    juce::Random random;

    auto setBin = [&work] (int bin, float gain)
    {
        work[(size_t) (2 * bin)] *= gain;
        work[(size_t) (2 * bin + 1)] *= gain;
    };

    auto transformInto = [&] (float* destination)
    {
        fft.performRealOnlyInverseTransform (work.data());
        std::copy (work.begin(), work.begin() + width, destination);
    };

    // Level 0: the shape at each skew, with polyBLEP/polyBLAMP corrections,
    // then DC and Nyquist removed and the top half of the spectrum faded.
    for (int c = 0; c < frames; ++c)
    {
        if (shouldStop())
            return false;

        const double k = c * 2.0 / (double) (frames - 1) - 1.0;
        sampleShape (work.data(), width, shape, k, random);

        std::fill (work.begin() + width, work.end(), 0.0f);
        fft.performRealOnlyForwardTransform (work.data());
        setBin (0, 0.0f);
        setBin (nyquistBin, 0.0f);
        for (int bin = nyquistBin / 2; bin < nyquistBin; ++bin)
            setBin (bin, (float) ((std::cos ((double) (bin - nyquistBin / 2) / (nyquistBin / 2) * pi) + 1.0) / 2.0));
        transformInto (grid.data.data() + (size_t) width * (size_t) c);
    }

    // Levels 1..10: each frame's level-0 spectrum cut at 1024 >> l harmonics
    // with a raised-cosine fade of W bins above the cutoff.
    for (int level = 1; level < WavetableGrid::numLevels; ++level)
    {
        if (shouldStop())
            return false;

        const int cutoffBin = nyquistBin >> level;
        const int fadeWidth = juce::jlimit (4, 64, cutoffBin / 2);

        for (int c = 0; c < frames; ++c)
        {
            if (shouldStop())
                return false;

            const float* source = grid.getFrame (c, 0);
            std::copy (source, source + width, work.begin());
            std::fill (work.begin() + width, work.end(), 0.0f);
            fft.performRealOnlyForwardTransform (work.data());

            for (int bin = cutoffBin + 1; bin <= nyquistBin; ++bin)
            {
                if (bin < cutoffBin + fadeWidth)
                    setBin (bin, (float) ((std::cos ((double) (bin - cutoffBin) * pi / fadeWidth) + 1.0) / 2.0));
                else
                    setBin (bin, 0.0f);
            }
            setBin (nyquistBin, 0.0f);

            transformInto (grid.data.data() + (size_t) width * (size_t) (c + frames * level));
        }
    }

    return true;
}

#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

/** One band-limited wavetable: `frames` skew frames of `width` samples at each
    of the 11 band-limit levels. Sample s of frame f at level l is
    data[width x (f + frames x l) + s]. Level 0 keeps all harmonics up to
    Nyquist (the top half faded); level l keeps harmonics up to 1024 >> l.

    Immutable once `ready` is set and the grid is stored in the manager, so
    holders read it without locks. */
struct WavetableGrid
{
    static constexpr int numLevels = 11;

    /** Sets `width` and `frames` and reallocates `data` for
        width x frames x 11 zeroed values. Allocates. */
    void resize (int newWidth, int newFrames);

    /** First sample of a frame at a level; frame 0..frames-1, level 0..10. */
    const float* getFrame (int frame, int level) const noexcept
    {
        return data.data() + (size_t) width * (size_t) (frame + frames * level);
    }

    /** True when `data` holds width x frames x 11 values. */
    bool hasConsistentSize() const noexcept
    {
        return width > 0 && frames > 0 && data.size() == (size_t) width * (size_t) frames * numLevels;
    }

    std::vector<float> data;
    int width = 0;
    int frames = 256;
    bool ready = false;
};

/** The process-wide renderer and cache of band-limited wavetables.

    Tables are named "ALG_" followed by the shape number (0 sine, 1 saw down,
    2 saw up, 3 triangle, 4 square, 5 noise) and are rendered on demand by the
    "WavetableRenderThread" at background priority: 65 skew frames x 11 levels
    x 2048 samples. Until a table is ready, lookups get a one-frame sine table.

    Threads: requests and lookups from any thread; `tryGetTable` is the one
    lookup for the audio thread (no lock beyond a try-lock, no allocation).
    Destroy an instance on the message thread, or after the message loop has
    ended (the process-wide instance is destroyed at exit). */
class WavetableManager : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    /** The shapes the manager can render: 0..numShapes-1. */
    static constexpr int numShapes = 6;
    static constexpr int tableWidth = 2048;
    static constexpr int renderedFrames = 65;

    /** A pending render. */
    struct Job
    {
        juce::String name;
        int shape = 0;
    };

    /** Creates the (not started) thread, empty caches and the default sine
        grid. Normally reached through `getInstance`; tests may own their own. */
    WavetableManager();

    /** Stops the render thread (it notices the request at the next frame or
        level boundary, so it is never killed) and releases every table. */
    ~WavetableManager() override;

    /** The process-wide instance, built on first use and destroyed at process
        exit. The returned pointer does not own it. Thread-safe. */
    static std::shared_ptr<WavetableManager> getInstance();

    /** "ALG_" followed by the decimal shape number. Does not allocate for
        shapes 0..numShapes-1. */
    static juce::String getAlgorithmName (int shape);

    /** Starts the render thread on the message thread, at background
        priority. Only the first successful call acts; when the call cannot be
        posted (no message manager yet) a later call tries again. Any thread. */
    void startWhenSafe();

    /** Queues the table of `shape` when it is neither stored nor queued nor
        being rendered; shapes outside 0..numShapes-1 have no table and are
        ignored. Any thread except the audio thread (takes locks, may allocate). */
    void requestAlgorithm (int shape);

    /** Real-time variant of `requestAlgorithm` for the audio thread: returns
        at once when the table exists; otherwise queues it only when the job
        list is free and has room, without waking the thread (it looks for work
        at least every 500 ms). Never blocks, never allocates. */
    void requestAlgorithmNonBlocking (int shape) noexcept;

    /** Queues `job` unless its table is stored, or a job of that name is queued
        or being rendered, then wakes the thread. Any non-audio thread. */
    void addJob (const Job& job);

    /** The named table, or the default sine grid when there is none. Takes the
        table read lock; message and worker threads. */
    std::shared_ptr<WavetableGrid> getTable (const juce::String& name) const;

    /** Audio-thread lookup: sets `result` to the rendered table of `shape`, or
        the default grid when there is none (or `shape` is out of range), and
        returns true; returns false, leaving `result`, when the table slots are
        busy this instant. Never blocks, never allocates. */
    bool tryGetTable (int shape, std::shared_ptr<WavetableGrid>& result) const noexcept;

    /** The one-frame sine table returned while nothing better exists. */
    const std::shared_ptr<WavetableGrid>& getDefaultGrid() const noexcept { return defaultGrid; }

    /** True when `grid` is the default stand-in rather than a rendered table. */
    bool isDefaultGrid (const WavetableGrid* grid) const noexcept { return grid == defaultGrid.get(); }

    /** Jobs waiting to be rendered (not counting the one in progress). */
    int getNumPendingJobs() const;

    /** Renders `shape` into `grid` with this thread's exit request as the stop
        condition. Returns false when it stopped early (the grid is then
        incomplete and must not be used). Render thread. */
    bool renderAlgorithm (WavetableGrid& grid, int shape);

    /** The rendering itself: resizes `grid` to 2048 x 65 and fills every frame
        and level. `shouldStop` is asked before each frame and before each
        level's frame; when it answers true rendering ends there and false is
        returned. Allocates; any non-audio thread. */
    static bool renderShape (WavetableGrid& grid, int shape, const std::function<bool()>& shouldStop);

private:
    void run() override;

    mutable juce::ReadWriteLock tableLock;
    juce::CriticalSection jobLock;
    std::map<juce::String, std::shared_ptr<WavetableGrid>> tables;
    std::vector<Job> jobs;
    juce::String jobInProgress;
    std::shared_ptr<WavetableGrid> defaultGrid;
    std::atomic<bool> started { false };

    // Mirror of `tables` for shapes 0..numShapes-1, read by the audio thread
    // under a try-lock (the read-write lock may block).
    mutable juce::SpinLock publishedLock;
    std::array<std::shared_ptr<WavetableGrid>, numShapes> published;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WavetableManager)
    JUCE_DECLARE_NON_COPYABLE (WavetableManager)
};

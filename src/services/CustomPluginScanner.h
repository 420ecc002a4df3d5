#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

/** The custom scanner of the shared hosted-plug-in list.

    Inside the plug-in deliverables (no JUCE application in the module) each
    file is examined in the calling process by the format itself. In the
    standalone application each file is examined in a child process: a second
    copy of the running executable started with the command-line id
    "KwScanner", so that a plug-in that crashes while it is examined only takes
    the child down. One child serves every file of a scan; it ends when the scan
    finishes, is cancelled, or the child is lost.

    Messages between the processes:
    - request: the format's name, then the file or identifier, each written as
      zero-terminated UTF-8 (`juce::MemoryOutputStream::writeString`);
    - reply: the UTF-8 text (no terminating zero) of an XML element "LIST"
      holding the `juce::PluginDescription::createXml` element of every type
      found, in order; an empty "LIST" when none was found.

    Threads: `findPluginTypesFor` runs on JUCE's scanning thread (one call at a
    time; concurrent calls are serialised) and blocks in 50 ms slices until the
    child answers, the scan is cancelled or the child is lost. The child's
    callbacks arrive on JUCE's child-process connection thread. */
class CustomPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    /** The command-line id of the scanner's child process. */
    static constexpr const char* workerId = "KwScanner";

    /** Where a file is examined. `automatic` is what the product uses: in a
        child process when the module has a JUCE application (the standalone),
        else in process. Tests force one of the others. */
    enum class Mode
    {
        automatic,
        inProcess,
        childProcess
    };

    /** `childExecutable` is the program started as the child; empty means the
        running executable. */
    explicit CustomPluginScanner (Mode mode = Mode::automatic, const juce::File& childExecutable = {});
    ~CustomPluginScanner() override;

    /** Adds the types found in `fileOrIdentifier` to `result`. False when the
        child process was lost (for example, the plug-in crashed it) or could
        not be started or reached; true otherwise, also when the scan was
        cancelled (then nothing is added). Scanning thread. */
    bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;

    /** Ends the child process of the scan, if there is one. */
    void scanFinished() override;

    /** Whether a child process is currently attached. Any thread. */
    bool hasChildProcess() const;
    /** How many child processes this scanner has started. Any thread. */
    int getNumChildLaunches() const noexcept { return numChildLaunches.load(); }

    //==============================================================================
    /** The request for one file. */
    static juce::MemoryBlock createRequest (const juce::String& formatName, const juce::String& fileOrIdentifier);
    /** Reads a request; false when the block is empty. */
    static bool readRequest (const juce::MemoryBlock& request, juce::String& formatName,
                             juce::String& fileOrIdentifier);
    /** The reply text for a list of found types. */
    static juce::String createReply (const juce::OwnedArray<juce::PluginDescription>& types);

private:
    class Superprocess;

    bool usesChildProcess() const;
    void endChildProcess();

    const Mode mode;
    const juce::File childExecutable;

    /** Serialises whole calls of findPluginTypesFor (JUCE may scan on several threads). */
    std::mutex scanMutex;

    std::unique_ptr<Superprocess> superprocess;

    /** Guards the hand-over below between the connection thread and the scanner. */
    mutable std::mutex mutex;
    std::condition_variable condition;
    bool gotReply = false;
    bool connectionLost = false;
    std::unique_ptr<juce::XmlElement> reply;

    std::atomic<int> numChildLaunches { 0 };
    /** Whether `superprocess` holds a launched child (readable from any thread). */
    std::atomic<bool> childAttached { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPluginScanner)
};

//==============================================================================
/** The scanner's side in the child process: examines one file per request and
    answers with "LIST". Built only by the standalone application, through
    `runPluginScannerWorker`.

    Requests arrive on the connection thread and are examined one at a time, in
    arrival order, on the child's message thread (plug-in formats expect it).
    The connection thread is never blocked by an examination, so it notices a
    lost coordinator at once: the message loop is then stopped, and a child
    still stuck inside a plug-in's code ends straight away instead of living on. */
class PluginScannerWorker : public juce::ChildProcessWorker
{
public:
    /** Without formats; see addPlatformFormats. */
    PluginScannerWorker();
    ~PluginScannerWorker() override;

    /** Adds the formats this platform hosts, in this order: VST3, VST (where
        built) and LV2. Message thread. */
    void addPlatformFormats();

    void handleMessageFromCoordinator (const juce::MemoryBlock& request) override;
    void handleConnectionLost() override;

    /** Examines the file a request names with the first format whose name
        equals the requested one, and gives the reply text (an empty "LIST"
        for an unknown format or a file without types). Message thread. */
    juce::String examine (const juce::String& formatName, const juce::String& fileOrIdentifier);

    juce::AudioPluginFormatManager& getFormats() noexcept { return pluginFormats; }

private:
    juce::AudioPluginFormatManager pluginFormats;

    /** Serialises request handling on the connection thread. */
    std::mutex mutex;

    std::atomic<bool> coordinatorGone { false };
    std::atomic<bool> examining { false };

    /** Lets posted examinations see whether the worker still exists. */
    std::shared_ptr<std::atomic<PluginScannerWorker*>> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScannerWorker)
};

/** The first step of the standalone application's start-up: when the command
    line is the scanner's child command line and the coordinator answers, the
    process-wide worker is created (replacing any previous one) and the result
    is true: the process is the scanner's child and starts nothing else.
    Otherwise false. Message thread. */
bool runPluginScannerWorker (const juce::String& commandLine);

/** Deletes the process-wide worker (the child application's shutdown). */
void shutdownPluginScannerWorker();

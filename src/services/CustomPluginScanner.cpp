#include "services/CustomPluginScanner.h"

#include "shared/XmlTextCheck.h"

#include <chrono>
#include <cstdlib>

//==============================================================================
/** The coordinator side of the child process. Its callbacks arrive on the
    connection thread and hand the child's answers to the scanner. */
class CustomPluginScanner::Superprocess : public juce::ChildProcessCoordinator
{
public:
    explicit Superprocess (CustomPluginScanner& scannerToTell) : scanner (scannerToTell) {}

    ~Superprocess() override
    {
        // The base destructor would end the child too, but by then these
        // overrides are gone while the connection thread may still call them.
        killWorkerProcess();
    }

    void handleMessageFromWorker (const juce::MemoryBlock& block) override
    {
        // The child hosts third-party code: its answer is checked before
        // JUCE's reader sees it.
        auto parsed =
            XmlTextCheck::parse (juce::String::createStringFromData (block.getData(), (int) block.getSize()), 16);

        {
            const std::lock_guard<std::mutex> lock (scanner.mutex);
            scanner.reply = std::move (parsed);
            scanner.gotReply = true;
        }

        scanner.condition.notify_one();
    }

    void handleConnectionLost() override
    {
        {
            const std::lock_guard<std::mutex> lock (scanner.mutex);
            scanner.reply.reset();
            scanner.gotReply = true;
            scanner.connectionLost = true;
        }

        scanner.condition.notify_one();
    }

private:
    CustomPluginScanner& scanner;
};

//==============================================================================
CustomPluginScanner::CustomPluginScanner (Mode modeToUse, const juce::File& executable)
    : mode (modeToUse),
      childExecutable (executable == juce::File() ? juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                  : executable)
{
}

CustomPluginScanner::~CustomPluginScanner()
{
    endChildProcess();
}

bool CustomPluginScanner::usesChildProcess() const
{
    switch (mode)
    {
        case Mode::inProcess: return false;
        case Mode::childProcess: return true;
        case Mode::automatic: break;
    }

    // Only an application registers its factory; a plug-in module never does.
    return juce::JUCEApplicationBase::isStandaloneApp();
}

void CustomPluginScanner::endChildProcess()
{
    // Never called with `mutex` held: ending the child joins the connection
    // thread, whose callbacks take it.
    childAttached = false;
    superprocess.reset();
}

bool CustomPluginScanner::hasChildProcess() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return childAttached && ! connectionLost;
}

// Long: one request to the child in order (restart a lost child, launch,
// send, wait, read the answer); each step hands its lock and outcome to the
// next, which reads plainest in sequence.
bool CustomPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    const std::lock_guard<std::mutex> scanLock (scanMutex);

    if (! usesChildProcess())
    {
        endChildProcess();
        format.findAllTypesForFile (result, fileOrIdentifier);
        return true;
    }

    {
        // A child that went away after its last answer is not this file's
        // fault: start a fresh one for it.
        std::unique_lock<std::mutex> lock (mutex);

        if (superprocess != nullptr && connectionLost)
        {
            lock.unlock();
            endChildProcess();
        }
    }

    if (superprocess == nullptr)
    {
        {
            // Cleared before the launch, so a child lost at once is noticed.
            const std::lock_guard<std::mutex> lock (mutex);
            connectionLost = false;
            gotReply = false;
            reply.reset();
        }

        // A missing program would only be noticed once the connection times out.
        if (! childExecutable.existsAsFile())
            return false;

        superprocess = std::make_unique<Superprocess> (*this);
        ++numChildLaunches;

        if (! superprocess->launchWorkerProcess (childExecutable, workerId, 0, 0))
        {
            endChildProcess();
            return false;
        }

        childAttached = true;
    }

    {
        // Cleared before sending: the answer can arrive before send returns.
        const std::lock_guard<std::mutex> lock (mutex);
        gotReply = false;
        reply.reset();
    }

    if (! superprocess->sendMessageToWorker (createRequest (format.getName(), fileOrIdentifier)))
    {
        endChildProcess();
        return false;
    }

    std::unique_ptr<juce::XmlElement> answer;

    {
        std::unique_lock<std::mutex> lock (mutex);

        while (! gotReply && ! shouldExit())
            condition.wait_for (lock, std::chrono::milliseconds (50));

        if (! gotReply)
        {
            // Cancelled: the child (possibly stuck in the plug-in) is ended.
            lock.unlock();
            endChildProcess();
            return true;
        }

        if (connectionLost)
        {
            lock.unlock();
            endChildProcess();
            return false;
        }

        answer = std::move (reply);
    }

    if (answer != nullptr)
    {
        for (auto* element : answer->getChildIterator())
        {
            auto description = std::make_unique<juce::PluginDescription>();

            if (description->loadFromXml (*element))
                result.add (description.release());
        }
    }

    return true;
}

void CustomPluginScanner::scanFinished()
{
    const std::lock_guard<std::mutex> scanLock (scanMutex);
    endChildProcess();
}

//==============================================================================
juce::MemoryBlock CustomPluginScanner::createRequest (const juce::String& formatName,
                                                      const juce::String& fileOrIdentifier)
{
    juce::MemoryOutputStream stream;
    stream.writeString (formatName);
    stream.writeString (fileOrIdentifier);
    return stream.getMemoryBlock();
}

bool CustomPluginScanner::readRequest (const juce::MemoryBlock& request, juce::String& formatName,
                                       juce::String& fileOrIdentifier)
{
    if (request.isEmpty())
        return false;

    juce::MemoryInputStream stream (request, false);
    formatName = stream.readString();
    fileOrIdentifier = stream.readString();
    return true;
}

juce::String CustomPluginScanner::createReply (const juce::OwnedArray<juce::PluginDescription>& types)
{
    juce::XmlElement list ("LIST");

    for (auto* type : types)
        list.addChildElement (type->createXml().release());

    return list.toString();
}

//==============================================================================
PluginScannerWorker::PluginScannerWorker() : alive (std::make_shared<std::atomic<PluginScannerWorker*>> (this))
{
}

void PluginScannerWorker::addPlatformFormats()
{
#if JUCE_PLUGINHOST_VST3
    pluginFormats.addFormat (new juce::VST3PluginFormat());
#endif
#if JUCE_PLUGINHOST_VST
    pluginFormats.addFormat (new juce::VSTPluginFormat());
#endif
#if JUCE_PLUGINHOST_LV2
    pluginFormats.addFormat (new juce::LV2PluginFormat());
#endif
}

PluginScannerWorker::~PluginScannerWorker()
{
    alive->store (nullptr);
}

void PluginScannerWorker::handleMessageFromCoordinator (const juce::MemoryBlock& request)
{
    const std::lock_guard<std::mutex> lock (mutex);

    juce::String formatName, fileOrIdentifier;

    if (! CustomPluginScanner::readRequest (request, formatName, fileOrIdentifier))
        return;

    auto job = [token = alive, formatName, fileOrIdentifier]
    {
        auto* worker = token->load();

        if (worker == nullptr)
            return;

        // Marked before the check, so that a coordinator lost in between is
        // seen either here or by handleConnectionLost.
        worker->examining = true;

        if (worker->coordinatorGone)
        {
            worker->examining = false;
            return;
        }

        const auto text = worker->examine (formatName, fileOrIdentifier);
        worker->examining = false;
        worker->sendMessageToCoordinator (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
        job();
    else
        juce::MessageManager::callAsync (std::move (job));
}

void PluginScannerWorker::handleConnectionLost()
{
    coordinatorGone = true;

    // A plug-in that hangs keeps the message loop from ever stopping; nothing
    // of this process is worth waiting for then.
    if (examining)
        std::_Exit (0);

    juce::JUCEApplicationBase::quit();
}

juce::String PluginScannerWorker::examine (const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : pluginFormats.getFormats())
    {
        if (format->getName() == formatName)
        {
            format->findAllTypesForFile (found, fileOrIdentifier);
            break;
        }
    }

    return CustomPluginScanner::createReply (found);
}

//==============================================================================
namespace
{
std::unique_ptr<PluginScannerWorker>& getWorkerInstance()
{
    static std::unique_ptr<PluginScannerWorker> instance;
    return instance;
}
} // namespace

bool runPluginScannerWorker (const juce::String& commandLine)
{
    auto worker = std::make_unique<PluginScannerWorker>();

    if (! worker->initialiseFromCommandLine (commandLine, CustomPluginScanner::workerId, 0))
        return false;

    // Only now: building the formats costs time (the LV2 format loads every
    // bundle it can find), and every normal start passes through here. No
    // request is examined before this returns (they wait on this thread).
    worker->addPlatformFormats();

    getWorkerInstance() = std::move (worker);
    return true;
}

void shutdownPluginScannerWorker()
{
    getWorkerInstance().reset();
}

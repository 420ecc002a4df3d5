#include "core/InternalPlugin.h"

#include "services/MySharedData.h"
#include "shared/SharedTicker.h"

namespace
{
// Program changes further away than this from the last one are ignored.
constexpr int presetStepWindow = 10;

// Messages up to this size are stored inline by juce::MidiMessage (no allocation).
constexpr int maxMonitoredBytes = 8;

// Passed to the learners as "any device"; never allocates.
const juce::String anyDevice;
} // namespace

void InternalPlugin::startPresetStepDelivery()
{
    // The processor's own timer is the tick's work; the process's shared
    // ticker runs it (an EQ holds several processors: its analysers are
    // processors too). Processors come and go on any thread: one removed
    // while its delivery runs is removed once that delivery has returned, and
    // one that a delivery adds (a preset load) is ticked in the same tick.
    presetStepTimer = std::make_unique<PresetStepTimer> (*this);
    presetStepTimer->stopTimer();
    SharedTicker::housekeeping().add (*presetStepTimer);
}

void InternalPlugin::stopPresetStepDelivery()
{
    if (presetStepTimer != nullptr)
        SharedTicker::housekeeping().remove (*presetStepTimer);
    presetStepTimer.reset();
}

void InternalPlugin::postPresetStep (int direction) noexcept
{
    const auto scope = presetStepFifo.write (1);
    if (scope.blockSize1 > 0)
        presetSteps[(size_t) scope.startIndex1] = direction;
    else if (scope.blockSize2 > 0)
        presetSteps[(size_t) scope.startIndex2] = direction;
}

void InternalPlugin::deliverPresetSteps()
{
    while (presetStepFifo.getNumReady() > 0)
    {
        int direction = 0;
        {
            const auto scope = presetStepFifo.read (1);
            if (scope.blockSize1 > 0)
                direction = presetSteps[(size_t) scope.startIndex1];
            else if (scope.blockSize2 > 0)
                direction = presetSteps[(size_t) scope.startIndex2];
        }

        if (direction > 0)
            loadNextPreset();
        else if (direction < 0)
            loadPreviousPreset();
    }
}

//==============================================================================
void InternalPlugin::pushToMidiMonitor (const juce::MidiMessage& message) noexcept
{
    if (sharedData == nullptr)
        return;

    if (message.getRawDataSize() > maxMonitoredBytes)
        return;

    const juce::SpinLock::ScopedTryLockType tl (sharedData->midiMonitorLock);
    if (! tl.isLocked())
        return;

    auto& ring = sharedData->midiMonitorMessages;
    const int size = ring.size();
    if (size == 0)
        return;

    int index = sharedData->midiMonitorWriteIndex;
    if (index >= 0 && index < size)
        ring.getReference (index) = message;

    sharedData->midiMonitorWriteIndex = (juce::jmax (0, index) + 1) % size;
}

void InternalPlugin::processMidi (const juce::MidiBuffer& midi)
{
    // 1.-2. A copy for the learners, and the output strip's learn pass.
    learnCopy.clear();
    learnCopy.addEvents (midi, 0, -1, 0);
    learnScratch.clear();
    outputStrip.processMidi (learnCopy, learnScratch);

    if (midi.isEmpty())
        return;

    // 3. Program changes and the monitor (master only).
    if (isMasterProcessor())
    {
        for (const auto metadata : midi)
        {
            const auto* data = metadata.data;
            const int numBytes = metadata.numBytes;

            if (numBytes >= 2 && (data[0] & 0xf0) == 0xc0)
            {
                const int number = data[1] & 0x7f;
                const int previous = lastProgramChange;

                if (previous != -1)
                {
                    if (number > previous && number <= previous + presetStepWindow)
                        postPresetStep (1);
                    else if (number < previous && number >= previous - presetStepWindow)
                        postPresetStep (-1);
                }

                lastProgramChange = number;
            }

            // Long messages (system exclusive) would allocate when copied; the
            // monitor shows only short ones.
            if (numBytes > 0 && numBytes <= maxMonitoredBytes)
                pushToMidiMonitor (juce::MidiMessage (data, numBytes, metadata.samplePosition));
        }
    }

    // 4. Every parameter's learned triggers.
    for (auto* p : params)
        if (p != nullptr)
            p->processMidi (learnCopy, learnScratch, anyDevice, p->getValue());
}

void InternalPlugin::sendMidiOut (juce::MidiBuffer& hostMidi, juce::MidiBuffer& processed, int numSamples)
{
    hostMidi.clear();
    if (numSamples > 0)
        hostMidi.addEvents (processed, 0, numSamples, 0);
}

/*
 * Keeps one PositionInfo that, each block, advance moves on at its own tempo or updateFromHost
 * overwrites from the host. previousPpq records the beat position before each change.
 */
#include "shared/CustomPlayHead.h"

#include <cmath>

CustomPlayHead::CustomPlayHead()
{
    position.setTimeSignature (TimeSignature { 4, 4 });
    position.setFrameRate (FrameRate().withBaseRate (30));
    position.setBpm (120.0);
    position.setPpqPosition (0.0);
    position.setPpqPositionOfLastBarStart (0.0);
    position.setIsPlaying (true);
}

CustomPlayHead::~CustomPlayHead() = default;

juce::Optional<juce::AudioPlayHead::PositionInfo> CustomPlayHead::getPosition() const
{
    return position;
}

int CustomPlayHead::getTimeSigNumerator() const noexcept
{
    if (const auto sig = position.getTimeSignature())
        return sig->numerator;

    return 4;
}

void CustomPlayHead::setBpm (float bpm) noexcept
{
    position.setBpm ((double) bpm);
}

void CustomPlayHead::advance (int numSamples, float sampleRate) noexcept
{
    position.setIsPlaying (true);

    // 64-bit sample count: a float clock would stop counting exactly after a few minutes.
    const auto timeInSamples = position.getTimeInSamples().orFallback (0) + (int64_t) numSamples;
    position.setTimeInSamples (timeInSamples);

    const auto p0 = position.getPpqPosition().orFallback (0.0);
    previousPpq = p0;

    const auto bpm = position.getBpm().orFallback (120.0);
    const auto sr = (double) sampleRate;
    // Quarter notes per block are bpm/60 per second times the block's seconds: 120 BPM and 480
    // samples at 48000 Hz give 2 × 0.01 = 0.02. A non-positive rate leaves the beat position as it
    // was.
    const auto ppq = sr > 0.0 ? p0 + bpm * (1.0 / 60.0) * (1.0 / sr) * (double) numSamples
                              : p0;
    position.setPpqPosition (ppq);

    const auto lastBarStart = position.getPpqPositionOfLastBarStart().orFallback (0.0);

    // Moves only when strictly more than one bar past the last bar start: in 4/4 with the bar
    // start at 0, ppq 4.01 sets it to 4.0, while exactly 4.0 leaves it.
    if (ppq - lastBarStart > (double) getTimeSigNumerator())
        position.setPpqPositionOfLastBarStart (std::trunc (ppq));

    if (sr > 0.0)
        position.setTimeInSeconds ((double) timeInSamples / sr);
}

void CustomPlayHead::updateFromHost (juce::AudioPlayHead* hostPlayHead)
{
    if (hostPlayHead == nullptr)
        return;

    const auto host = hostPlayHead->getPosition();

    if (! host.hasValue())
        return;

    if (const auto sig = host->getTimeSignature())
        position.setTimeSignature (*sig);

    // Uses the host tempo first, else the tempo already held, else 120.
    position.setBpm (host->getBpm().orFallback (position.getBpm().orFallback (120.0)));

    position.setIsPlaying (host->getIsPlaying());
    position.setIsRecording (host->getIsRecording());
    position.setIsLooping (host->getIsLooping());

    const auto ppq = host->getPpqPosition().orFallback (previousPpq);
    position.setPpqPosition (ppq);
    previousPpq = ppq;

    position.setPpqPositionOfLastBarStart (host->getPpqPositionOfLastBarStart().orFallback (0.0));
    // These copy the host's optionals as given, so a value the host doesn't report becomes absent
    // here.
    position.setFrameRate (host->getFrameRate());
    position.setTimeInSeconds (host->getTimeInSeconds());
    position.setTimeInSamples (host->getTimeInSamples());
}

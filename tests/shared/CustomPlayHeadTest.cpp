/*
 * Checks CustomPlayHead, which either counts its own transport forward or copies one reported by a
 * host. advance moves the position by the playhead's tempo over a block of samples, updateFromHost
 * takes a host's PositionInfo, and getPosition reads the result back. previousPpq is expected to
 * hold the quarter-note position from before the latest advance, or the host's position after an
 * update.
 */
#include "shared/CustomPlayHead.h"

#include <gtest/gtest.h>

using PositionInfo = juce::AudioPlayHead::PositionInfo;

namespace
{
/** A host transport whose answer the test sets. */
struct FakeHostPlayHead : juce::AudioPlayHead
{
    // Returns whatever the test stored; left unset, the optional is empty, which stands for a host
    // that reports no position at all.
    juce::Optional<PositionInfo> getPosition() const override { return answer; }
    juce::Optional<PositionInfo> answer;
};

// Builds a host answer that carries only a quarter-note position, with every other field absent.
PositionInfo hostAt (double ppq)
{
    PositionInfo info;
    info.setPpqPosition (ppq);
    return info;
}
} // namespace

TEST (CustomPlayHead, StartsAt120Bpm44At30FpsPlayingFromZero)
{
    CustomPlayHead head;
    const auto pos = head.getPosition();
    ASSERT_TRUE (pos.hasValue());

    EXPECT_EQ (*pos->getBpm(), 120.0);
    EXPECT_EQ (pos->getTimeSignature()->numerator, 4);
    EXPECT_EQ (pos->getTimeSignature()->denominator, 4);
    EXPECT_EQ (pos->getFrameRate()->getType(), juce::AudioPlayHead::fps30);
    EXPECT_EQ (*pos->getPpqPosition(), 0.0);
    EXPECT_EQ (*pos->getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_TRUE (pos->getIsPlaying());
    EXPECT_EQ (head.getTimeSigNumerator(), 4);
}

TEST (CustomPlayHead, AdvancesByItsOwnTempo)
{
    CustomPlayHead head;
    head.position.setIsPlaying (false);
    // At 120 BPM one second is two quarter notes: 44100 samples at 44100 Hz give ppq 2.0 and 1.0
    // s, and advancing also turns the stopped transport back to playing.
    head.advance (44100, 44100.0f);

    const auto pos = *head.getPosition();
    EXPECT_TRUE (pos.getIsPlaying());
    EXPECT_DOUBLE_EQ (*pos.getPpqPosition(), 2.0);
    EXPECT_EQ (*pos.getTimeInSamples(), 44100);
    EXPECT_DOUBLE_EQ (*pos.getTimeInSeconds(), 1.0);
    EXPECT_DOUBLE_EQ (head.previousPpq, 0.0);

    head.setBpm (60.0f);
    // At 60 BPM, 22050 samples at 44100 Hz are half a second and so half a quarter note: 2.0
    // becomes 2.5, and previousPpq keeps the 2.0 it started from.
    head.advance (22050, 44100.0f);
    EXPECT_DOUBLE_EQ (*head.getPosition()->getPpqPosition(), 2.5);
    EXPECT_DOUBLE_EQ (head.previousPpq, 2.0);
}

TEST (CustomPlayHead, SampleClockStaysExactOverLongSessions)
{
    // Far beyond the 2^24 samples a single-precision clock can count exactly.
    CustomPlayHead head;
    // Starting at 2^40 and adding 1000 single samples must land exactly on 2^40 + 1000, so each
    // step must add to an exact 64-bit count.
    head.position.setTimeInSamples ((int64_t) 1 << 40);
    for (int i = 0; i < 1000; ++i)
        head.advance (1, 48000.0f);

    EXPECT_EQ (*head.getPosition()->getTimeInSamples(), ((int64_t) 1 << 40) + 1000);
}

TEST (CustomPlayHead, LastBarStartFollowsTheTimeSignature)
{
    // Each row starts at `from`, advances 0.2 quarter notes to `to` and expects the resulting bar
    // start; with a denominator of 4 a bar is `numerator` quarter notes, so 4/4 bars start at 0, 4
    // and 8 and 3/4 bars at 0, 3 and 6.
    struct Row { int numerator; double from, to, expectedBarStart; };
    const Row rows[] = {
        { 4, 3.9, 4.1, 4.0 },
        { 4, 7.9, 8.1, 8.0 },
        { 3, 2.9, 3.1, 3.0 },
        { 4, 2.9, 3.1, 0.0 },   // still inside the first 4/4 bar
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.numerator) + "/4 from " + juce::String (row.from));
        CustomPlayHead head;
        head.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { row.numerator, 4 });
        head.position.setPpqPosition (row.from);
        // A start at 7.9 already lies in the second 4/4 bar, so its bar start of 4.0 is set to
        // match before the step crosses into the bar at 8.0.
        if (row.from > 4.5)
            head.position.setPpqPositionOfLastBarStart (4.0);

        // At 120 BPM and 1000 Hz, 100 samples move the position by 0.2 quarter notes.
        head.advance (100, 1000.0f);

        EXPECT_NEAR (*head.getPosition()->getPpqPosition(), row.to, 1e-9);
        EXPECT_EQ (*head.getPosition()->getPpqPositionOfLastBarStart(), row.expectedBarStart);
    }
}

TEST (CustomPlayHead, FollowsAHostTransport)
{
    CustomPlayHead head;
    FakeHostPlayHead host;
    PositionInfo info;
    info.setBpm (93.0);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    info.setPpqPosition (17.25);
    info.setPpqPositionOfLastBarStart (14.0);
    info.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (25));
    info.setTimeInSamples (123456);
    info.setTimeInSeconds (2.8);
    info.setIsPlaying (false);
    info.setIsRecording (true);
    info.setIsLooping (true);
    host.answer = info;

    // Every reported field, the transport flags included, is expected to replace the playhead's
    // own, and previousPpq takes the host's position too.
    head.updateFromHost (&host);

    const auto pos = *head.getPosition();
    EXPECT_EQ (*pos.getBpm(), 93.0);
    EXPECT_EQ (head.getTimeSigNumerator(), 7);
    EXPECT_EQ (pos.getTimeSignature()->denominator, 8);
    EXPECT_EQ (*pos.getPpqPosition(), 17.25);
    EXPECT_EQ (head.previousPpq, 17.25);
    EXPECT_EQ (*pos.getPpqPositionOfLastBarStart(), 14.0);
    EXPECT_EQ (pos.getFrameRate()->getBaseRate(), 25);
    EXPECT_EQ (*pos.getTimeInSamples(), 123456);
    EXPECT_EQ (*pos.getTimeInSeconds(), 2.8);
    EXPECT_FALSE (pos.getIsPlaying());
    EXPECT_TRUE (pos.getIsRecording());
    EXPECT_TRUE (pos.getIsLooping());
}

TEST (CustomPlayHead, HostWithGapsKeepsTempoAndPositionAndDropsTheRest)
{
    CustomPlayHead head;
    FakeHostPlayHead host;
    PositionInfo full = hostAt (9.5);
    full.setBpm (140.0);
    full.setTimeInSamples (500);
    host.answer = full;
    head.updateFromHost (&host);

    // The next block's host reports neither tempo nor position nor times.
    host.answer = PositionInfo {};
    // Tempo and position are kept from the previous host block, while the bar start returns to 0,
    // the numerator to 4, frame rate and times are cleared, and playing follows the empty answer's
    // false.
    head.updateFromHost (&host);

    const auto pos = *head.getPosition();
    EXPECT_EQ (*pos.getBpm(), 140.0);
    EXPECT_EQ (*pos.getPpqPosition(), 9.5);
    EXPECT_EQ (*pos.getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_EQ (head.getTimeSigNumerator(), 4);
    EXPECT_FALSE (pos.getFrameRate().hasValue());
    EXPECT_FALSE (pos.getTimeInSamples().hasValue());
    EXPECT_FALSE (pos.getTimeInSeconds().hasValue());
    EXPECT_FALSE (pos.getIsPlaying());

    // With no tempo ever reported and none kept, 120 is used.
    CustomPlayHead fresh;
    // With the tempo cleared and an empty host answer there is nothing to keep, so 120 BPM must be
    // supplied.
    fresh.position.setBpm (juce::nullopt);
    fresh.updateFromHost (&host);
    EXPECT_EQ (*fresh.getPosition()->getBpm(), 120.0);
}

TEST (CustomPlayHead, NoHostOrNoPositionChangesNothing)
{
    CustomPlayHead head;
    head.advance (4410, 44100.0f);
    const auto before = *head.getPosition();

    // A null host and a host without a position must both leave the whole PositionInfo equal to
    // what it was.
    head.updateFromHost (nullptr);
    EXPECT_EQ (*head.getPosition(), before);

    FakeHostPlayHead silentHost;   // answers with no position at all
    head.updateFromHost (&silentHost);
    EXPECT_EQ (*head.getPosition(), before);
}

TEST (CustomPlayHead, HostPositionThenAdvanceContinuesFromIt)
{
    CustomPlayHead head;
    FakeHostPlayHead host;
    host.answer = hostAt (10.0);
    head.updateFromHost (&host);

    // 24000 samples at 48000 Hz are half a second, one quarter note at 120 BPM, so counting
    // continues from the host's 10.0 to 11.0.
    head.advance (24000, 48000.0f);   // half a second at 120 BPM
    EXPECT_DOUBLE_EQ (*head.getPosition()->getPpqPosition(), 11.0);
    EXPECT_DOUBLE_EQ (head.previousPpq, 10.0);
}

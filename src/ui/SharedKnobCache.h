#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>

/** The knob body frames all knobs of the process share: 128 pictures of the
    body, each turned to one value step (frame j at j / 127 of the knob's
    sweep), rendered once by the first knob that paints (`KW_Slider`).

    One object per process while any knob lives: `obtain` hands out the live
    one or creates it; it goes with the last knob. Frames are built and read
    on the message thread only; `obtain` may be called from any thread. */
class SharedKnobCache
{
public:
    static constexpr int numFrames = 128;
    static constexpr int frameSize = 80;

    /** The live cache, created (empty, not built) when none is alive. */
    static std::shared_ptr<SharedKnobCache> obtain();

    /** Array 0: the turned body frames. Array 1: the same number of frames
        turned from an empty picture, never drawn. Null images until built. */
    std::array<juce::Image, numFrames> frames[2];
    bool built = false;

    /** The angle of frame j (radians, clockwise from twelve o'clock). */
    static float angleOfFrame (int j) noexcept;
};

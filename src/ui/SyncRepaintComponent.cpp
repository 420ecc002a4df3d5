/*
 * Repaints from the display's vertical blank. Each blank passes through
 * PacedFrames::onVerticalBlank to handleVerticalBlank, which checks the rate, the shared gate and
 * hasNewFrame.
 */
#include "ui/SyncRepaintComponent.h"

#include "services/MySharedData.h"
#include "ui/PacedFrames.h"

SyncRepaintComponent::SyncRepaintComponent()
    : vblank (this, [this] { PacedFrames::onVerticalBlank (lastRepaintTime, [this] (double now) { handleVerticalBlank (now); }); }),
      sharedDataForPacing (getSharedData())
{
}

SyncRepaintComponent::~SyncRepaintComponent() = default;

void SyncRepaintComponent::handleVerticalBlank (double nowSeconds)
{
    if (! isEnabled())
        return;

    // The checks short-circuit, so hasNewFrame is asked only after the time and gate checks pass.
    // With the default 40 per second, a 60 Hz display repaints every second blank: 0.0167 s is
    // under 0.025 s, and 0.0333 s passes.
    if (nowSeconds - lastRepaintTime >= 1.0 / (double) maxRepaintRate
        && PacedFrames::mayRepaint (lastRepaintTime, nowSeconds) && hasNewFrame())
    {
        lastRepaintTime = nowSeconds;
        repaint();
    }
}

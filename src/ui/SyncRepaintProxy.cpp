/*
 * Paces repaints of another component from its display's vertical blanks. Blanks are skipped while
 * the session's noGraphPainting switch is on or the target is disabled; otherwise the rate limit
 * and the shared gate decide.
 */
#include "ui/SyncRepaintProxy.h"

#include "services/MySharedData.h"
#include "ui/PacedFrames.h"
#include "ui/UiSession.h"

SyncRepaintProxy::SyncRepaintProxy (juce::Component& targetToPace)
    : vblank (&targetToPace, [this] { PacedFrames::onVerticalBlank (lastRepaintTime, [this] (double now) { handleVerticalBlank (now); }); }),
      target (&targetToPace),
      sharedData (getSharedData())
{
}

SyncRepaintProxy::~SyncRepaintProxy() = default;

void SyncRepaintProxy::handleVerticalBlank (double nowSeconds)
{
    // Without shared data the switch is not consulted, and pacing goes on.
    if (sharedData != nullptr && UiSession::get (*sharedData).noGraphPainting)
        return;

    if (! target->isEnabled())
        return;

    // There is no hasNewFrame check here, so every paced blank that passes repaints the whole
    // target.
    if (nowSeconds - lastRepaintTime >= 1.0 / (double) maxRepaintRate
        && PacedFrames::mayRepaint (lastRepaintTime, nowSeconds))
    {
        lastRepaintTime = nowSeconds;
        target->repaint();
    }
}

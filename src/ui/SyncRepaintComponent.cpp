#include "ui/SyncRepaintComponent.h"

#include "services/MySharedData.h"
#include "ui/PacedFrames.h"
#include "ui/WindowSystemInput.h"

SyncRepaintComponent::SyncRepaintComponent()
    : vblank (this, [this]
              {
                  WindowSystemInput::handOnWaiting();
                  const double before = lastRepaintTime, now = juce::Time::getMillisecondCounterHiRes() * 0.001;
                  PacedFrames::blank (now);
                  handleVerticalBlank (now);
                  if (lastRepaintTime != before)
                      PacedFrames::repaintAsked (lastRepaintTime);
              }),
      sharedDataForPacing (getSharedData())
{
}

SyncRepaintComponent::~SyncRepaintComponent() = default;

void SyncRepaintComponent::handleVerticalBlank (double nowSeconds)
{
    if (! isEnabled())
        return;

    if (nowSeconds - lastRepaintTime >= 1.0 / (double) maxRepaintRate && PacedFrames::isOpen (nowSeconds)
        && hasNewFrame())
    {
        lastRepaintTime = nowSeconds;
        repaint();
    }
}

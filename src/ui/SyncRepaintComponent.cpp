#include "ui/SyncRepaintComponent.h"

#include "services/MySharedData.h"

SyncRepaintComponent::SyncRepaintComponent()
    : vblank (this, [this] { handleVerticalBlank (juce::Time::getMillisecondCounterHiRes() * 0.001); }),
      sharedDataForPacing (getSharedData())
{
}

SyncRepaintComponent::~SyncRepaintComponent() = default;

void SyncRepaintComponent::handleVerticalBlank (double nowSeconds)
{
    if (! isEnabled())
        return;

    if (nowSeconds - lastRepaintTime >= 1.0 / (double) maxRepaintRate && hasNewFrame())
    {
        lastRepaintTime = nowSeconds;
        repaint();
    }
}

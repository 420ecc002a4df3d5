#include "ui/UiSession.h"

#include "modulation/AutoMod.h"
#include "parameters/MidiParam.h"

UiSession::~UiSession() = default;

UiSession& UiSession::get (MySharedData& shared)
{
    auto& attachment = shared.getUiAttachment ([]() -> std::unique_ptr<MySharedData::Attachment>
                                               { return std::make_unique<UiSession>(); });

    // Only this class fills the slot, so the cast holds.
    return static_cast<UiSession&> (attachment);
}

void UiSession::setLinkingModulator (std::nullptr_t)
{
    if (linkingModulator.get() == nullptr)
        return;

    linkingModulator = juce::WeakReference<AutoMod>();
    sendChangeMessage();
}

/*
 * Forwards each host query and host write to the MidiParam it wraps, reached through a weak
 * reference, and answers with neutral values (zero, empty text, false, the base class's step
 * count, a 0..1 range) once that parameter is gone. The constructor stores this proxy in the
 * parameter's hostParameter slot, and the destructor clears that slot again.
 */
#include "core/HostParameter.h"

#include "core/MidiParam.h"

namespace
{
juce::String hostIdOf (MidiParam& param)
{
    // An empty parameter ID falls back to the identifier, so the host always gets a non-empty ID.
    auto paramId = param.getParameterID();
    return paramId.isNotEmpty() ? paramId : param.getIdentifier().toString();
}
} // namespace

HostParameter::HostParameter (MidiParam& param)
    : juce::RangedAudioParameter (juce::ParameterID (hostIdOf (param), 1), param.getName (1024)),
      target (&param)
{
    // The name is captured here, at up to 1024 characters, and is what getName falls back to after
    // the parameter dies.
    param.hostParameter.store (this);
}

HostParameter::~HostParameter()
{
    if (auto* param = target.get())
    {
        auto* expected = this;
        // Clears the slot only while it still points at this proxy, so a proxy registered later
        // for the same parameter stays in place.
        param->hostParameter.compare_exchange_strong (expected, nullptr);
    }
}

void HostParameter::detach() noexcept
{
    // After this, every forwarding method takes its neutral branch.
    target = nullptr;
}

MidiParam* HostParameter::getMidiParam() const noexcept
{
    return target.get();
}

float HostParameter::getValue() const
{
    if (auto* p = target.get())
        return p->getValue();
    return 0.0f;
}

void HostParameter::setValue (float newValue)
{
    if (auto* p = target.get())
        p->setValue (newValue);
}

float HostParameter::getDefaultValue() const
{
    if (auto* p = target.get())
        return p->getDefaultValue();
    return 0.0f;
}

juce::String HostParameter::getName (int maximumStringLength) const
{
    if (auto* p = target.get())
        return p->getName (maximumStringLength);
    return name.substring (0, maximumStringLength);
}

juce::String HostParameter::getLabel() const
{
    if (auto* p = target.get())
        return p->getLabel();
    return {};
}

int HostParameter::getNumSteps() const
{
    if (auto* p = target.get())
        return p->getNumSteps();
    return AudioProcessorParameter::getNumSteps();
}

bool HostParameter::isDiscrete() const
{
    if (auto* p = target.get())
        return p->isDiscrete();
    return false;
}

bool HostParameter::isBoolean() const
{
    if (auto* p = target.get())
        return p->isBoolean();
    return false;
}

juce::String HostParameter::getText (float normalisedValue, int maximumStringLength) const
{
    if (auto* p = target.get())
        return p->getText (normalisedValue, maximumStringLength);
    return {};
}

float HostParameter::getValueForText (const juce::String& text) const
{
    if (auto* p = target.get())
        return p->getValueForText (text);
    return 0.0f;
}

bool HostParameter::isOrientationInverted() const
{
    if (auto* p = target.get())
        return p->isOrientationInverted();
    return false;
}

juce::String HostParameter::getCurrentValueAsText() const
{
    if (auto* p = target.get())
        return p->getCurrentValueAsText();
    return {};
}

const juce::NormalisableRange<float>& HostParameter::getNormalisableRange() const
{
    if (auto* p = target.get())
        return p->getNormalisableRange();
    // Returned by reference, so the fallback is a member that outlives the call.
    return fallbackRange;
}

#include "parameters/HostParameter.h"

#include "parameters/MidiParam.h"
#include "parameters/ValueObjectRetirement.h"

#include <cmath>
#include <limits>
#include <utility>

namespace
{
juce::String hostIdOf (MidiParam& param)
{
    auto paramId = param.getParameterID();
    return paramId.isNotEmpty() ? paramId : param.getIdentifier().toString();
}
} // namespace

namespace
{
constexpr float none = std::numeric_limits<float>::quiet_NaN();

// Hosts call in on threads of their own (a VST3 host hands its automation to
// setValue on the audio thread before the block starts) while the message
// thread may re-link the parameter to another value object. Every call that
// reads through the parameter holds off the release of the object it read.
using ValueObjectInUse = ValueObjectRetirement::ScopedAudioRead;

/** Counts a host write as it starts and as it ends. */
struct CountedWrite
{
    explicit CountedWrite (HostWriteCount& c) noexcept : count (c) { count.started(); }
    ~CountedWrite() { count.ended(); }
    HostWriteCount& count;
};
} // namespace

HostParameter::HostParameter (MidiParam& param, bool declaredRealRange, std::shared_ptr<HostWriteCount> writes)
    : juce::RangedAudioParameter (juce::ParameterID (hostIdOf (param), 1), param.getName (1024)),
      target (&param),
      declaredMode (declaredRealRange),
      lastKnownByHost (none),
      lastAnnounced (none),
      prediction (none),
      setDuringLoad (none),
      hostWrites (writes != nullptr ? std::move (writes) : std::make_shared<HostWriteCount>())
{
    if (declaredMode)
    {
        declaredRange = param.getDeclaredHostRange();
        if (! (declaredRange.end > declaredRange.start))
            declaredRange = { 0.0f, 1.0f };
    }

    // Hosts start from the default they are given; it is the value this
    // parameter has now, so what a fresh instance holds is what they show.
    declaredDefault = getCurrentHostValue();
    lastKnownByHost = declaredDefault;

    param.hostParameter.store (this);
}

HostParameter::~HostParameter()
{
    if (auto* param = target.get())
    {
        auto* expected = this;
        param->hostParameter.compare_exchange_strong (expected, nullptr);
    }
}

void HostParameter::detach() noexcept
{
    target = nullptr;
}

MidiParam* HostParameter::getMidiParam() const noexcept
{
    return target.get();
}

float HostParameter::toHostView (MidiParam& p, float ownView) const
{
    if (! declaredMode)
        return ownView;

    const auto real = p.getNormalisableRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, ownView));
    return juce::jlimit (0.0f, 1.0f, declaredRange.convertTo0to1 (juce::jlimit (declaredRange.start, declaredRange.end, real)));
}

float HostParameter::fromHostView (MidiParam& p, float hostView) const
{
    if (! declaredMode)
        return hostView;

    const auto real = declaredRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, hostView));
    return juce::jlimit (0.0f, 1.0f, p.getNormalisableRange().convertTo0to1 (real));
}

float HostParameter::getCurrentHostValue() const
{
    const ValueObjectInUse inUse;
    if (auto* p = target.get())
        return toHostView (*p, p->getValue());
    return 0.0f;
}

float HostParameter::getValue() const
{
    const auto predicted = prediction.load (std::memory_order_acquire);
    if (! std::isnan (predicted))
        return predicted;

    return getCurrentHostValue();
}

void HostParameter::setValue (float newValue)
{
    // Counted from the start, ignored or not: the wrapper drops what it is
    // told while it hands any value over (see HostWriteCount). syncToHost
    // stores `lastAnnounced` before it reads the count, and this reads it
    // after counting: either that sees this write and tells the host nothing
    // now, or this sees what it is telling.
    const CountedWrite counted { *hostWrites };

    const ValueObjectInUse inUse;
    auto* p = target.get();
    if (p == nullptr || ! std::isfinite (newValue))
        return;

    // Set before the state the host has just handed over: the state is the
    // later of the two, and its value stands.
    if (valuesPredateLoad.load (std::memory_order_acquire))
        return;

    // A host may hand back a value we told it after we have moved on (VST3
    // hosts feed a controller's edits back to the processor, the transport
    // stopped or not). Taken now it would undo the newer value, or be read
    // through a mapping that has changed since: it is ignored. That holds only
    // until the host sets a value of its own: from then on the value it was
    // told is just another value, and setting it back is the host's own edit
    // (automation, undo or a compare returning to a saved value).
    const auto told = lastAnnounced.load();
    if (newValue == told && getCurrentHostValue() != told)
        return;

    if (newValue != told)
        lastAnnounced.store (none, std::memory_order_release);

    p->setValue (fromHostView (*p, newValue));
    lastKnownByHost.store (getCurrentHostValue(), std::memory_order_release);
    hostSets.fetch_add (1);
    setSinceStateApplied.store (true, std::memory_order_release);

    // While a state is on its way in, the host reads back what it set (its
    // wrappers compare against that before they forward the next value), and
    // the value outlasts the state: it is set again once the state is in.
    // (A value that came in as the state was handed over, and finds it held
    // back by now, was set before it: the state, applied later, replaces it.)
    if (hasPrediction() && ! valuesPredateLoad.load())
    {
        prediction.store (juce::jlimit (0.0f, 1.0f, newValue), std::memory_order_release);
        setDuringLoad.store (newValue, std::memory_order_release);
    }
}

void HostParameter::reapplyValueSetDuringLoad()
{
    const auto held = setDuringLoad.load (std::memory_order_acquire);
    setSinceStateApplied.store (! std::isnan (held), std::memory_order_release);
    if (std::isnan (held))
        return;

    const ValueObjectInUse inUse;
    if (auto* p = target.get())
        p->setValue (fromHostView (*p, held));
}

void HostParameter::holdBackWithPredictions (bool on) noexcept
{
    holdsBackWithPredictions.store (on);
}

void HostParameter::hostBlockStarted() noexcept
{
    valuesPredateLoad.store (false, std::memory_order_release);
}

float HostParameter::getDefaultValue() const
{
    if (target.get() != nullptr)
        return declaredDefault;
    return 0.0f;
}

void HostParameter::announce (float value)
{
    const auto sets = hostSets.load();
    const auto writes = hostWrites->mark();

    lastAnnounced.store (value, std::memory_order_release);
    lastKnownByHost.store (value, std::memory_order_release);
    sendValueChangedMessageToListeners (value);

    if (hostWrites->cameBetween (writes))
        owe (sets);
    else
        owed.store (false);
}

void HostParameter::owe (juce::uint32 hostSetsSeen) noexcept
{
    owedAtHostSets.store (hostSetsSeen);
    owed.store (true);
}

bool HostParameter::syncToHost (bool force)
{
    auto* p = target.get();
    if (p == nullptr)
        return false;

    const auto sets = hostSets.load();
    const auto writes = hostWrites->mark();

    // The host has set this parameter since it was owed a value: it holds
    // its own, which is newer.
    if (owed.load() && owedAtHostSets.load() != sets)
    {
        owed.store (false);
        owedGesture = false;
    }

    const bool triggered = p->takeTriggerGesture();
    const bool gesture = std::exchange (owedGesture, false) || triggered;
    const auto value = getCurrentHostValue();

    // After a load the host is told every value, but one it has set since:
    // it holds that one already.
    if (setSinceStateApplied.load (std::memory_order_acquire))
        force = false;

    if (! force && ! owed.load() && value == lastKnownByHost.load (std::memory_order_acquire))
        return false;

    // The host sets values on threads of its own, and a VST3 host takes what
    // it is told over what it has set and not yet handed over; a wrapper may
    // also drop what it is told while it hands a value over. With a write
    // under way or in between, the host is told nothing now: the value is
    // owed, and told on a later pass unless the host sets its own meanwhile.
    lastAnnounced.store (value);
    if (hostWrites->cameBetween (writes))
    {
        lastAnnounced.store (none);
        owe (sets);
        owedGesture = gesture;
        return false;
    }

    if (gesture)
        beginChangeGesture();

    announce (value);

    if (gesture)
        endChangeGesture();

    return true;
}

void HostParameter::setPrediction (float ownNormalised, float realValue) noexcept
{
    const auto hostValue = declaredMode ? declaredRange.convertTo0to1 (juce::jlimit (declaredRange.start, declaredRange.end, realValue))
                                        : ownNormalised;
    // Before the prediction shows: a value handed over from here on that
    // finds the prediction finds it held back too.
    if (holdsBackWithPredictions.load())
        valuesPredateLoad.store (true);

    // A newer state replaces what the host set during an earlier one.
    setDuringLoad.store (none, std::memory_order_release);
    prediction.store (juce::jlimit (0.0f, 1.0f, hostValue), std::memory_order_release);
}

void HostParameter::clearPrediction() noexcept
{
    prediction.store (none, std::memory_order_release);
    setDuringLoad.store (none, std::memory_order_release);
}

bool HostParameter::hasPrediction() const noexcept
{
    return ! std::isnan (prediction.load (std::memory_order_acquire));
}

juce::String HostParameter::getName (int maximumStringLength) const
{
    if (auto* p = target.get())
        return p->getName (maximumStringLength);
    return name.substring (0, maximumStringLength);
}

juce::String HostParameter::getLabel() const
{
    const ValueObjectInUse inUse;
    if (auto* p = target.get())
        return p->getLabel();
    return {};
}

// With a declared range the steps of the moment are not declared: the
// range covers every mode, and a host would otherwise snap to one mode's.
int HostParameter::getNumSteps() const
{
    const ValueObjectInUse inUse;
    if (auto* p = target.get(); p != nullptr && ! declaredMode)
        return p->getNumSteps();
    return AudioProcessorParameter::getNumSteps();
}

bool HostParameter::isDiscrete() const
{
    const ValueObjectInUse inUse;
    if (auto* p = target.get(); p != nullptr && ! declaredMode)
        return p->isDiscrete();
    return false;
}

bool HostParameter::isBoolean() const
{
    const ValueObjectInUse inUse;
    if (auto* p = target.get(); p != nullptr && ! declaredMode)
        return p->isBoolean();
    return false;
}

juce::String HostParameter::getText (float normalisedValue, int maximumStringLength) const
{
    const ValueObjectInUse inUse;
    auto* p = target.get();
    if (p == nullptr)
        return {};

    if (! declaredMode)
        return p->getText (normalisedValue, maximumStringLength);

    const auto n = std::isfinite (normalisedValue) ? juce::jlimit (0.0f, 1.0f, normalisedValue) : 0.0f;
    const juce::String text (declaredRange.convertFrom0to1 (n));
    return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
}

float HostParameter::getValueForText (const juce::String& text) const
{
    const ValueObjectInUse inUse;
    auto* p = target.get();
    if (p == nullptr)
        return 0.0f;

    if (! declaredMode)
        return p->getValueForText (text);

    const auto real = text.getFloatValue();
    if (! std::isfinite (real))
        return declaredDefault;
    return juce::jlimit (0.0f, 1.0f, declaredRange.convertTo0to1 (juce::jlimit (declaredRange.start, declaredRange.end, real)));
}

bool HostParameter::isOrientationInverted() const
{
    if (auto* p = target.get())
        return p->isOrientationInverted();
    return false;
}

juce::String HostParameter::getCurrentValueAsText() const
{
    const ValueObjectInUse inUse;
    if (auto* p = target.get())
        return p->getCurrentValueAsText();
    return {};
}

const juce::NormalisableRange<float>& HostParameter::getNormalisableRange() const
{
    if (declaredMode)
        return declaredRange;
    if (auto* p = target.get())
        return p->getNormalisableRange();
    return fallbackRange;
}

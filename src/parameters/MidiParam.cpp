#include "parameters/MidiParam.h"

#include "parameters/HostParameter.h"
#include "parameters/MessageThread.h"
#include "parameters/ParameterHost.h"
#include "parameters/ValueObjectRetirement.h"
#include "services/MySharedData.h"
#include "shared/Notices.h"
#include "shared/SharedTicker.h"

#include <cmath>

namespace
{
std::atomic<bool> synchronousGestures { true };

// Identifiers are made once: making one takes JUCE's string-pool lock.
const juce::Identifier valueKey ("value");

/** ScopedMessageThreadWorkDeferred objects alive on this thread. */
thread_local int messageThreadWorkDeferred = 0;

bool onMessageThread() noexcept
{
    return messageThreadWorkDeferred == 0 && isOnMessageThread();
}

/** Time after the last value change at which an asynchronous gesture ends. */
constexpr int asyncGestureEndMs = 100;

int nowMs() noexcept
{
    return (int) juce::Time::getMillisecondCounter();
}
} // namespace

//==============================================================================
/** Runs, on the message thread, the side effects that writes on other threads
    left behind. One per process, shared by every parameter; the process's
    housekeeping tick looks at an atomic flag and visits the parameters only
    when something is owed. */
struct MidiParam::Deferred : private juce::Timer
{
    Deferred() { SharedTicker::housekeeping().add (*this); }

    ~Deferred() override
    {
        SharedTicker::housekeeping().remove (*this);
        // The last parameter is gone: no block can read through one any more.
        ValueObjectRetirement::releaseAll();
    }

    void add (MidiParam* p)
    {
        const juce::ScopedLock sl (lock);
        live.add (p);
    }

    void remove (MidiParam* p)
    {
        const juce::ScopedLock sl (lock);
        live.removeFirstMatchingValue (p);
    }

    /** Any thread: lock free. */
    void signal() noexcept { owed.store (true, std::memory_order_release); }

    void timerCallback() override
    {
        ValueObjectRetirement::releaseFinished();

        if (! owed.exchange (false, std::memory_order_acquire))
            return;

        // Held while effects run, so that no parameter is deleted meanwhile
        // on another thread. Effects may add or remove parameters here.
        const juce::ScopedLock sl (lock);
        for (int i = 0; i < live.size(); ++i)
            live.getUnchecked (i)->deliverPendingEffects();
    }

    juce::CriticalSection lock;
    juce::Array<MidiParam*> live;
    std::atomic<bool> owed { false };
};

//==============================================================================
ParameterValueObject::Ptr MidiParam::ValueObjectSlot::exchange (ParameterValueObject::Ptr newObject) noexcept
{
    auto* incoming = newObject.get();
    if (incoming != nullptr)
        incoming->incReferenceCount();

    auto* previous = pointer.exchange (incoming, std::memory_order_acq_rel);

    // The slot's reference to the previous object passes to the result.
    ParameterValueObject::Ptr result (previous);
    if (previous != nullptr)
        previous->decReferenceCountWithoutDeleting();
    return result;
}

//==============================================================================
MidiParam::MidiParam (const juce::String& paramName, juce::NormalisableRange<float> range)
    : juce::RangedAudioParameter (juce::ParameterID (paramName, 1), paramName)
{
    valueObject.exchange (new ParameterValueObject());
    setIdentifierFrom (paramName);
    setName (paramName);

    auto& set = valueObject->getRangeSet (ParameterValueObject::Unquantised);
    set.maxRange = range;
    set.currentRange = range;

    addValueObjectListeners();
    deferred->add (this);
}

MidiParam::MidiParam (const juce::String& paramName, MidiParam* source)
    : juce::RangedAudioParameter (
        juce::ParameterID (paramName.isNotEmpty() || source == nullptr ? paramName : source->getParameterID(), 1),
        paramName.isNotEmpty() || source == nullptr ? paramName : source->getName (1024))
{
    if (paramName.isNotEmpty())
        setIdentifierFrom (paramName);
    else if (source != nullptr && source->getIdentifier().toString().isNotEmpty())
        id = source->getIdentifier();
    else
        id = juce::Identifier ("invalid");

    setName (paramName);

    if (source != nullptr)
        storageMode = source->storageMode;

    attach (source, true, true);
    deferred->add (this);
}

MidiParam::~MidiParam()
{
    deferred->remove (this);
    stopTimer();

    if (hostGestureOpen)
        hostEndGesture();

    if (auto* host = hostParameter.exchange (nullptr))
        host->detach();

    removeValueObjectListeners();
    masterReference.clear();
    masterParam = nullptr;
    ValueObjectRetirement::retire (valueObject.exchange (nullptr));
}

void MidiParam::attach (MidiParam* source, bool copyName, bool notify)
{
    if (source != nullptr)
    {
        if (copyName)
            setName (source->getDisplayName());

        setValueObject (source->valueObject.get(), notify);
        setEnabled (source->isActive());
    }
    else
    {
        setValueObject (new ParameterValueObject(), notify);
        findSharedInstanceParam();
        setEnabled (false);
        juce::String cleared;
        const juce::SpinLock::ScopedLockType sl (displayNameLock);
        displayName.swapWith (cleared);
    }

    sendChangeMessage();
}

void MidiParam::setValueObject (ParameterValueObject::Ptr newValueObject, bool)
{
    removeValueObjectListeners();
    // Setting the same object again only re-announces it: the pointer, which
    // the audio thread reads, is left alone. An object moved away from may
    // still be in use by a running audio block: it is retired, not released.
    if (newValueObject != valueObject.get())
    {
        ValueObjectRetirement::retire (valueObject.exchange (std::move (newValueObject)));
        // The object now reached through this parameter may owe a publish.
        ParameterValueObject::markModulationOffsetsChanged();
    }
    addValueObjectListeners();
    sendChangeMessage();
    findSharedInstanceParam();
}

void MidiParam::addValueObjectListeners()
{
    if (valueObject == nullptr)
        return;

    valueObject->addListener (this);
    valueObject->changing.addListener (this);
    valueObject->enabled.addListener (this);
}

void MidiParam::removeValueObjectListeners()
{
    if (valueObject == nullptr)
        return;

    valueObject->removeListener (this);
    valueObject->changing.removeListener (this);
    valueObject->enabled.removeListener (this);
}

//==============================================================================
float MidiParam::getValue() const
{
    if (valueObject == nullptr)
        return 0.0f;

    const auto n = valueObject->normalisedValue.load (std::memory_order_relaxed);
    return isInverted() ? 1.0f - n : n;
}

void MidiParam::setValue (float newValue)
{
    // Host automation never fights a user's drag.
    if (valueObject == nullptr || valueObject->isChanging() || ! std::isfinite (newValue))
        return;

    if (newValue != getValue())
        setValueInternal (newValue, false, 0.0);
}

float MidiParam::getDefaultValue() const
{
    return valueObject != nullptr ? valueObject->getDefaultValue() : 0.0f;
}

juce::String MidiParam::getName (int maximumStringLength) const
{
    const auto& text = hostName.isNotEmpty() ? hostName : name;
    return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
}

juce::String MidiParam::getLabel() const
{
    return valueObject != nullptr ? valueObject->getUnits() : juce::String();
}

int MidiParam::getNumSteps() const
{
    if (valueObject == nullptr)
        return AudioProcessorParameter::getNumSteps();

    if (isBoolean())
        return 2;

    if (valueObject->isIntegerOnly())
    {
        const auto& range = valueObject->getMaxRange();
        const auto span = (double) range.end - (double) range.start;
        return (int) juce::jlimit (1.0, (double) std::numeric_limits<int>::max(), std::trunc (span) + 1.0);
    }

    if (valueObject->getActiveMode() != ParameterValueObject::Unquantised)
        return 32767;

    return AudioProcessorParameter::getNumSteps();
}

bool MidiParam::isBoolean() const
{
    if (valueObject == nullptr)
        return false;

    const auto& range = valueObject->getMaxRange();
    return range.start == 0.0f && range.end == 1.0f && valueObject->isIntegerOnly();
}

bool MidiParam::isDiscrete() const
{
    if (valueObject == nullptr)
        return false;

    return isBoolean() || valueObject->isIntegerOnly()
           || valueObject->getActiveMode() != ParameterValueObject::Unquantised;
}

juce::String MidiParam::getText (float normalisedValue, int maximumStringLength) const
{
    if (valueObject == nullptr)
        return {};

    const auto n = std::isfinite (normalisedValue) ? juce::jlimit (0.0f, 1.0f, normalisedValue) : 0.0f;
    const juce::String text (getNormalisableRange().convertFrom0to1 (n));
    return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
}

float MidiParam::getValueForText (const juce::String& text) const
{
    if (valueObject == nullptr)
        return 0.0f;

    const auto real = text.getFloatValue();
    if (! std::isfinite (real))
        return getDefaultValue();

    return juce::jlimit (0.0f, 1.0f, getNormalisableRange().convertTo0to1 (real));
}

bool MidiParam::isOrientationInverted() const
{
    return isInverted();
}

juce::String MidiParam::getCurrentValueAsText() const
{
    if (valueObject == nullptr)
        return {};
    return juce::String (getRealValue(), 2);
}

//==============================================================================
void MidiParam::setValueInternal (float normalised, bool notify, double time)
{
    storeNormalised (normalised, notify, time, false);
}

void MidiParam::storeNormalised (float n, bool notify, double, bool force)
{
    auto* vo = valueObject.get();
    if (vo == nullptr || ! std::isfinite (n))
        return;

    if (n == getValue() && ! force)
    {
        // The very first write goes through even when it changes nothing, so
        // that the effective value gets computed once.
        if (vo->valueSeenOnce.load())
            return;
    }
    vo->valueSeenOnce = true;

    lastChangeTime = nowMs();
    lastInput = n;

    if (isInverted())
        n = 1.0f - n;
    n = juce::jlimit (0.0f, 1.0f, n);

    const auto& maxRange = vo->getMaxRange();
    auto r = maxRange.convertFrom0to1 (n);
    r = vo->quantise (r);
    if (vo->isIntegerOnly())
        r = std::round (r);

    const auto previousHostValue = getValue();
    vo->normalisedValue.store (juce::jlimit (0.0f, 1.0f, maxRange.convertTo0to1 (r)), std::memory_order_relaxed);
    const bool hostValueChanged = getValue() != previousHostValue;

    const auto modulated = juce::jlimit (0.0f, 1.0f, vo->normalisedValue.load() + vo->modulationOffset.load());
    auto v = maxRange.convertFrom0to1 (modulated);
    v = vo->getCurrentRange().snapToLegalValue (v);
    v = vo->quantise (v);
    v = maxRange.snapToLegalValue (v);
    if (vo->isIntegerOnly())
        v = std::round (v);

    if (v == vo->getValue())
        return;

    // The value itself: atomics only, whatever the thread.
    vo->setValue (v, false);

    const int effects = effectStateValue | effectCallback | (notify ? effectNotify : 0);

    if (onMessageThread())
    {
        runEffects (effects, notify && hostValueChanged);
        return;
    }

    // Elsewhere (the audio thread, the load-save thread) the rest waits for
    // the message thread. The host hears of the change from the processor.
    pendingEffects.fetch_or (effects, std::memory_order_acq_rel);
    deferred->signal();
}

void MidiParam::runEffects (int effects, bool announceToHost)
{
    if ((effects & effectStateValue) != 0)
    {
        const juce::ScopedLock sl (paramStateLock);
        if (paramState.isValid())
            paramState.setProperty (valueKey, getValue(), nullptr);
    }

    if ((effects & effectCallback) != 0 && onValueChange)
        onValueChange();

    if ((effects & effectNotify) != 0)
    {
        if (valueObject != nullptr)
            valueObject->notifyListeners (true);

        if (announceToHost)
            this->hostValueChanged();

        sendChangeMessage();
    }
}

void MidiParam::deliverPendingEffects()
{
    const int effects = pendingEffects.exchange (0, std::memory_order_acq_rel);
    if (effects != 0)
        runEffects (effects, false);
}

float MidiParam::toHostNormalised (float realValue) const
{
    const auto n = juce::jlimit (0.0f, 1.0f, getNormalisableRange().convertTo0to1 (realValue));
    return isInverted() ? 1.0f - n : n;
}

void MidiParam::setRealValue (float realValue)
{
    // The argument of setValueInternal is the host's view, which is mirrored
    // for an inverted parameter; convert so that the real value is what is stored.
    if (std::isfinite (realValue))
        setValueInternal (toHostNormalised (realValue), true, 0.0);
}

float MidiParam::getRealValue() const noexcept
{
    return valueObject != nullptr ? valueObject->getValue() : 0.0f;
}

float MidiParam::getNormalisedValue() const noexcept
{
    if (valueObject == nullptr)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, getNormalisableRange().convertTo0to1 (getRealValue()));
}

//==============================================================================
MidiParam::ScopedMessageThreadWorkDeferred::ScopedMessageThreadWorkDeferred() noexcept
{
    ++messageThreadWorkDeferred;
}

MidiParam::ScopedMessageThreadWorkDeferred::~ScopedMessageThreadWorkDeferred()
{
    --messageThreadWorkDeferred;
}

void MidiParam::setSynchronousGestures (bool shouldBeSynchronous) noexcept
{
    synchronousGestures = shouldBeSynchronous;
}

bool MidiParam::areGesturesSynchronous() noexcept
{
    return synchronousGestures.load();
}

int MidiParam::getHostIndex() const noexcept
{
    if (auto* host = hostParameter.load())
        return host->getParameterIndex();
    return -1;
}

void MidiParam::hostBeginGesture()
{
    if (auto* host = hostParameter.load())
        host->beginChangeGesture();
}

void MidiParam::hostEndGesture()
{
    if (auto* host = hostParameter.load())
        host->endChangeGesture();
}

void MidiParam::hostValueChanged()
{
    // In the host's own terms: an LV2 host's view is a declared range.
    if (auto* host = hostParameter.load())
        host->announce (host->getCurrentHostValue());
}

void MidiParam::beginGesture()
{
    if (valueObject == nullptr || valueObject->isChanging())
        return;

    // The host hears of gestures on the message thread only: JUCE's
    // notifications lock. A trigger's gesture off that thread reaches the
    // host later, around the value (see handleMidiValue).
    if (synchronousGestures.load() && onMessageThread() && getHostIndex() != -1)
        hostBeginGesture();

    valueObject->beginGesture();
}

void MidiParam::endGesture()
{
    if (valueObject == nullptr || ! valueObject->isChanging())
        return;

    if (synchronousGestures.load() && onMessageThread() && getHostIndex() != -1)
        hostEndGesture();

    valueObject->setChanging (false);
}

void MidiParam::valueChanged (juce::Value& v)
{
    if (valueObject == nullptr)
        return;

    if (v.refersToSameSourceAs (valueObject->changing))
    {
        if (synchronousGestures.load() || getHostIndex() == -1)
            return;

        // Value callbacks already arrive on the message thread. The host gets
        // a begin for every gesture, and the end 100 ms after the last change.
        if (! hostGestureOpen)
        {
            hostBeginGesture();
            hostGestureOpen = true;
        }

        if (! (bool) valueObject->changing.getValue())
            startTimer (10);
        return;
    }

    if (v.refersToSameSourceAs (valueObject->enabled))
        sendChangeMessage();
}

void MidiParam::timerCallback()
{
    if (nowMs() - lastChangeTime.load() < asyncGestureEndMs)
        return;

    stopTimer();
    if (hostGestureOpen)
    {
        hostGestureOpen = false;
        hostEndGesture();
    }
}

void MidiParam::valueObjectChanged (ParameterValueObject& source)
{
    if (&source == valueObject.get())
        sendChangeMessage();
}

void MidiParam::setEnabled (bool shouldBeEnabled)
{
    if (valueObject == nullptr)
        return;

    const bool was = (bool) valueObject->enabled.getValue();
    valueObject->enabled = shouldBeEnabled;
    if (was != shouldBeEnabled)
        sendChangeMessage();
}

bool MidiParam::isEnabled() const
{
    return valueObject != nullptr && (bool) valueObject->enabled.getValue();
}

bool MidiParam::isActive() const
{
    return isEnabled() || isChanging();
}

bool MidiParam::isChanging() const noexcept
{
    return valueObject != nullptr && valueObject->isChanging();
}

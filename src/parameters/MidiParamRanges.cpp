// MidiParam: its ranges, skew, unit, steps, modulation offset and choices.
#include "parameters/MidiParam.h"

#include <cmath>

namespace
{
// A static 0..1 range, so that getters can still return a valid reference when there is no
// valueObject.
const juce::NormalisableRange<float>& unitRange()
{
    static const juce::NormalisableRange<float> range (0.0f, 1.0f);
    return range;
}
} // namespace

//==============================================================================
const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    return valueObject != nullptr ? valueObject->getMaxRange() : unitRange();
}

void MidiParam::setCurrentRange (float min, float max)
{
    // `! (min < max)` rejects both reversed or equal bounds and NaN; `isfinite` rejects
    // infinities.
    if (valueObject == nullptr || ! (min < max) || ! std::isfinite (min) || ! std::isfinite (max))
        return;

    const auto& current = valueObject->getCurrentRange();
    if (current.start == min && current.end == max)
        return;

    auto& maxRange = valueObject->getMaxRange();
    // The max range is replaced outright when it is still the 0..1 default or when the new bounds
    // go past it. For example, with a max range of 0..10, a request for 2..5 keeps the max range,
    // while -5..5 sets it to -5..5.
    if ((maxRange.start == 0.0f && maxRange.end == 1.0f) || min < maxRange.start || max > maxRange.end)
    {
        maxRange.start = min;
        maxRange.end = max;
    }

    valueObject->setCurrentRange (min, max);
    noteHostInfoChange();

    // The real value is kept inside the new current range and stored again; for example, a value
    // of 8 becomes 5 when the range changes to 2..5.
    const auto clamped = juce::jlimit (min, max, getRealValue());
    storeNormalised (toHostNormalised (clamped), true, 0.0, true);
    sendChangeMessage();
}

void MidiParam::setSkew (float skew)
{
    // `! (skew > 0)` rejects zero, negative and NaN skews.
    if (valueObject == nullptr || ! (skew > 0.0f) || valueObject->getMaxRange().skew == skew)
        return;

    // Same position, new real value: store the normalised value again.
    const auto position = getValue();
    valueObject->setSkew (skew);
    noteHostInfoChange();
    storeNormalised (position, true, 0.0, true);
}

void MidiParam::setSkewForCentre (float centre)
{
    if (valueObject == nullptr)
        return;

    auto& range = valueObject->getMaxRange();
    // A centre at either end or outside the range gives a proportion outside (0,1) and is
    // rejected. So is a zero-width range, whose division gives NaN or infinity.
    const auto proportion = (centre - range.start) / (range.end - range.start);
    if (! (proportion > 0.0f && proportion < 1.0f))
        return;

    const auto position = getValue();
    range.symmetricSkew = false;
    // The skew is chosen so that normalised 0.5 lands on the centre. For range 0..100 with centre
    // 25, the proportion is 0.25 and the skew is log 0.5 / log 0.25 = 0.5.
    range.skew = std::log (0.5f) / std::log (proportion);
    noteHostInfoChange();
    storeNormalised (position, true, 0.0, true);
}

void MidiParam::setUnits (const juce::String& newUnit)
{
    if (valueObject == nullptr || newUnit == valueObject->getUnits())
        return;

    // "meas" is accepted only when the Beat range set is enabled; otherwise the current unit
    // stays.
    if (newUnit == "meas" && ! valueObject->getRangeSet (ParameterValueObject::Beat).enabled)
        return;

    valueObject->setUnits (newUnit);
    noteHostInfoChange();
}

juce::String MidiParam::getUnits() const
{
    return valueObject != nullptr ? valueObject->getUnits() : juce::String();
}

void MidiParam::setModulationOffset (float offset) noexcept
{
    if (valueObject != nullptr)
        valueObject->setModulationOffset (offset);
}

float MidiParam::getModulationOffset() const noexcept
{
    // Returns the published offset. isModulated, by contrast, checks the live offset and the
    // accumulator.
    return valueObject != nullptr ? valueObject->publishedModulationOffset.load() : 0.0f;
}

bool MidiParam::isModulated() const noexcept
{
    return valueObject != nullptr
           && (valueObject->modulationOffset.load() != 0.0f || valueObject->modulationAccumulator != 0.0f);
}

float MidiParam::skewProportion (float p) const noexcept
{
    p = juce::jlimit (0.0f, 1.0f, p);
    if (valueObject == nullptr)
        return p;

    const auto skew = valueObject->getMaxRange().skew;
    // Raises the clamped proportion to the max range's skew; for example, 0.25 with a skew of 0.5
    // gives 0.5.
    if (skew != 1.0f && p != 0.0f)
        p = std::pow (p, skew);
    return juce::jlimit (0.0f, 1.0f, p);
}

// The quantisation setters and setMaxRange notify the host of the info change; setRootNote does
// not.
void MidiParam::setQIndex (int index)                 { if (valueObject != nullptr) { valueObject->setQIndex (index); noteHostInfoChange(); } }
void MidiParam::setPitchQIndex (int index)            { if (valueObject != nullptr) { valueObject->setPitchQIndex (index); noteHostInfoChange(); } }
void MidiParam::setRootNote (int rootNote)            { if (valueObject != nullptr) valueObject->setRootNote (rootNote); }
// Bounds with min not below max are ignored.
void MidiParam::setMaxRange (float min, float max)    { if (valueObject != nullptr && min < max) { valueObject->setMaxRange (min, max); noteHostInfoChange(); } }

void MidiParam::setDefaultValue (float newDefault, bool isNormalised)
{
    if (valueObject != nullptr)
        valueObject->setDefaultValue (newDefault, isNormalised);
}

void MidiParam::setRangeForMode (int mode, const juce::NormalisableRange<float>& range, int rootNote, bool rootSelectable)
{
    if (valueObject != nullptr)
    {
        valueObject->setRangeForMode (mode, range, rootNote, rootSelectable);
        noteHostInfoChange();
    }
}

juce::NormalisableRange<float> MidiParam::getCurrentRange() const
{
    return valueObject != nullptr ? valueObject->getCurrentRange() : unitRange();
}

juce::NormalisableRange<float> MidiParam::getMaxRange() const
{
    return valueObject != nullptr ? valueObject->getMaxRange() : unitRange();
}

// Choices are stored on the parameter itself, so they are kept even without a valueObject, and
// listeners get a change message.
void MidiParam::setChoices (const juce::StringArray& newChoices, bool areTempoDivisions)
{
    choices = newChoices;
    choicesAreTempoDivisions = areTempoDivisions;
    sendChangeMessage();
}

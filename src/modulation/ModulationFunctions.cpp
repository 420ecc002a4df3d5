/*
 * Shared modulation routines that keep each per-modulator state list index-aligned with its
 * modulator list and add each block's modulator outputs into linked parameters' accumulators,
 * colours and per-sample sums. They also create and remove links, keeping each target value
 * object's linkCount in step, and provide small parameter set-up helpers. The audio-thread paths
 * take try-locks only and skip a busy list or link array for that block, while the message-side
 * edits take full locks. A modulator whose index has no state reads the fallback list at the same
 * index, or is skipped.
 */
#include "modulation/ModulationFunctions.h"

#include "parameters/MidiParam.h"
#include "parameters/ParameterValueObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
void lowerLinkCount (ParameterValueObject& vo) noexcept
{
    // Clamped at 0, so an extra decrement cannot drive the count negative.
    vo.linkCount = juce::jmax (0, vo.linkCount - 1);
}
} // namespace

//==============================================================================
void addPerSampleOutput (ParameterValueObject& vo, const juce::Array<float>& output, int numSamples,
                         float scalar) noexcept
{
    auto* sum = vo.getModulationSum();
    if (sum == nullptr)
        return;

    // Bounded by the block, the sum's capacity, the output's size and the fixed state maximum, so
    // neither array is read or written past its end.
    const int n = juce::jmin (numSamples, vo.getBufferCapacity(), output.size(), AutoMod::ModState::maxOutputSamples);
    const auto* out = output.begin();

    for (int i = 0; i < n; ++i)
        sum[i] += out[i] * scalar;
}

//==============================================================================
void syncModStates (AutoMod::StateList& states, AutoMod::ModList& mods)
{
    // Locks are taken modulators first, then states; code locking both should keep this order.
    const juce::ScopedLock modLock (mods.getLock());
    const juce::ScopedLock stateLock (states.getLock());

    while (states.size() < mods.size())
    {
        AutoMod::ModState::Ptr state = new AutoMod::ModState();
        states.add (state);

        // The new state sits at index states.size() - 1, the same index as its modulator, so each
        // state is registered once, when made; a null modulator slot gets a state but no
        // registration.
        if (auto* mod = mods.getObjectPointerUnchecked (states.size() - 1))
            mod->addModState (state);
    }

    // Surplus states go from the end only, so the remaining ones keep their indices.
    while (states.size() > mods.size())
        states.removeLast();
}

//==============================================================================
void applyModsToParams (AutoMod::ModList& mods, AutoMod::StateList& states, AutoMod::StateList& fallback,
                        int numSamples, bool ensureSize, bool audioRate, ParameterValueObject* onlyTarget)
{
    // The lists are held for the whole pass (try-locks only), so no element
    // can be released while it is used here.
    const juce::ScopedTryLock modLock (mods.getLock());
    // Without the modulator list nothing runs; a busy state or fallback list only makes its usable
    // count 0.
    if (! modLock.isLocked())
        return;

    const juce::ScopedTryLock stateLock (states.getLock());
    const juce::ScopedTryLock fallbackLock (fallback.getLock());
    const int numStates = stateLock.isLocked() ? states.size() : 0;
    const int numFallback = fallbackLock.isLocked() ? fallback.size() : 0;
    const int n = juce::jlimit (0, AutoMod::ModState::maxOutputSamples, numSamples);

    for (int i = 0; i < mods.size(); ++i)
    {
        auto* mod = mods.getObjectPointerUnchecked (i);
        if (mod == nullptr || ! mod->enabled.load())
            continue;

        const int type = mod->modType.load();
        if (type == blankMod || type == audioRateMod)
            continue;

        AutoMod::ModState* state = nullptr;
        // States come from the same index in states, else from fallback when states is busy or too
        // short: with 3 states and 5 fallback states, modulator 4 uses fallback[4].
        if (i < numStates)
            state = states.getObjectPointerUnchecked (i);
        else if (i < numFallback)
            state = fallback.getObjectPointerUnchecked (i);

        if (state == nullptr)
            continue;

        auto& output = state->output;
        if (ensureSize && output.size() < n)
            output.resize (n); // within the reserved storage: no allocation

        const ModLinkLock::ScopedTryLockType linkLock (mod->links.getLock());
        if (! linkLock.isLocked())
            continue;

        // Only the last sample drives the control-rate value; a NaN or infinity skips the whole
        // modulator so that it never reaches an accumulator.
        const float last = lastOutput (output);
        if (! std::isfinite (last))
            continue;

        for (auto& link : mod->links)
        {
            if (! AutoMod::isActiveScalar (link.scalar))
                continue;

            auto* param = link.param.get();
            auto* vo = param != nullptr ? param->getValueObject() : nullptr;
            if (vo == nullptr || (onlyTarget != nullptr && vo != onlyTarget))
                continue;

            // Per-sample output goes only to master parameters and only when the output covers the
            // whole block; the control-rate value below is added either way.
            if (audioRate && param->belongsToMaster.load() && output.size() >= n)
                addPerSampleOutput (*vo, output, n, link.scalar);

            const float v = last * link.scalar;

            // The mix amount is |v| x 0.4, clamped to 1: output 0.5 at depth 0.5 gives v = 0.25,
            // which moves the colour 0.1 of the way.
            const auto tinted = juce::Colour (vo->modulationColour.load())
                                    .interpolatedWith (mod->colour, juce::jlimit (0.0f, 1.0f, std::abs (v) * 0.4f));
            vo->modulationColour.store (tinted.getARGB());

            vo->modulationAccumulator += v;
        }
    }
}

//==============================================================================
void toggleModLink (MidiParam* param, AutoMod::Ptr mod, bool modifierHeld)
{
    if (param == nullptr || mod == nullptr)
        return;

    // 1. Link to the master instance's parameter that shares this value.
    param->findSharedInstanceParam();
    MidiParam* target = param->getMasterParam() != nullptr ? param->getMasterParam() : param;
    auto* vo = target->getValueObject();
    if (vo == nullptr)
        return;

    const ModLinkLock::ScopedLockType sl (mod->links.getLock());

    // 2. The first link to the same value object.
    int index = -1;
    // Links are matched by value object, not by parameter pointer, so a link made through another
    // parameter sharing the value counts as the same link.
    for (int i = 0; i < mod->links.size(); ++i)
    {
        auto* p = mod->links.getReference (i).param.get();
        if (p != nullptr && p->getValueObject() == vo)
        {
            index = i;
            break;
        }
    }

    // 3.
    if (index < 0)
    {
        mod->links.add ({ target, 0.5f });
        ++vo->linkCount;
        return;
    }

    auto& link = mod->links.getReference (index);

    // Without a modifier the depth is reset to 0.5 and linkCount stays as it is, whether or not
    // the link was active.
    if (! modifierHeld)
    {
        link.scalar = 0.5f;
        return;
    }

    // With a modifier, a link whose depth isActiveScalar accepts is removed along with its count;
    // any other is re-armed and counted again.
    if (AutoMod::isActiveScalar (link.scalar))
    {
        mod->links.remove (index);
        lowerLinkCount (*vo);
        return;
    }

    link.scalar = 0.5f;
    ++vo->linkCount;
}

void toggleModLink (MidiParam* param, AutoMod::Ptr mod)
{
    const auto mods = juce::ModifierKeys::getCurrentModifiersRealtime();
    toggleModLink (param, std::move (mod), mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
}

//==============================================================================
void clearLinkedModulation (AutoMod& mod)
{
    const int type = mod.modType.load();
    if (type == blankMod)
        return;

    const ModLinkLock::ScopedLockType sl (mod.links.getLock());

    for (auto& link : mod.links)
    {
        auto* param = link.param.get();
        auto* vo = param != nullptr ? param->getValueObject() : nullptr;
        if (vo == nullptr)
            continue;

        vo->publishedModulationOffset.store (0.0f);
        ParameterValueObject::markModulationOffsetsChanged();
        param->setModulationOffset (0.0f);

        if (type == audioRateMod)
        {
            vo->modulationMax.store (0.0f);
            vo->modulationMin.store (0.0f);
        }
    }
}

void removeAllModLinks (AutoMod& mod)
{
    const ModLinkLock::ScopedLockType sl (mod.links.getLock());

    // Counts are lowered before clear(), while each link's parameter can still be reached; a link
    // whose parameter is gone lowers no count.
    for (auto& link : mod.links)
        if (auto* param = link.param.get())
            if (auto* vo = param->getValueObject())
                lowerLinkCount (*vo);

    mod.links.clear();
}

void settleTail (juce::Array<float>& output, int numSamples) noexcept
{
    // Nothing is done for an empty block or an array the block already fills; with size 8 and
    // numSamples 5, element 4 is copied into elements 5..7.
    if (numSamples <= 0 || output.size() <= numSamples)
        return;

    const float last = output.getUnchecked (numSamples - 1);
    auto* data = output.getRawDataPointer();
    for (int i = numSamples; i < output.size(); ++i)
        data[i] = last;
}

float lastOutput (const juce::Array<float>& output) noexcept
{
    // An empty array reads as 0, so a modulator that has produced nothing adds nothing.
    return output.isEmpty() ? 0.0f : output.getLast();
}

bool isOn (const MidiParam& p) noexcept
{
    // Strictly above: exactly 0.5 counts as off.
    return p.getRealValue() > 0.5f;
}

void markIntegerOnly (MidiParam& p) noexcept
{
    if (auto* vo = p.getValueObject())
        vo->integerOnly = true;
}

void setUpMeasureLengthParam (MidiParam& p)
{
    p.setSkewForCentre (1.0f);
    const auto r = p.getMaxRange();
    p.setRangeForMode (ParameterValueObject::Beat, r, 0, false);
    p.setQIndex (3);
    p.setChoices ({ "1/8", "1/4", "1/2", "1", "2", "4", "8" }, true);
    // The default is passed as the 0..1 position of the value 1 within the max range r.
    p.setDefaultValue (r.convertTo0to1 (1.0f), true);
    p.setRealValue (1.0f);
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;
class ParameterValueObject;

/**
    An indexed, non-owning list of parameters in host order, with named groups.
    The processor frame derives from it; the host sees the parameters in this
    order. The list may only ever grow at its end once registered.

    Threads: built and read on the message thread; the audio thread may read
    the list while it does not change.
*/
class ObjectWithParamArray
{
public:
    /** A named run of parameter indices, firstIndex..lastIndex inclusive. */
    struct ParamGroup
    {
        int firstIndex = 0;
        int lastIndex = 0;
        juce::String name;
    };

    ObjectWithParamArray();
    virtual ~ObjectWithParamArray();

    virtual int getNumParams() const;
    /** The value object of parameter index (the index must be valid). */
    virtual ParameterValueObject* getParamValueObject (int index) const;

    /** Grows the list with parameters "Parameter<i>" (range 0..1, no display
        name) until it holds index + 1 entries; returns parameter index.
        Parameters made here are owned by the array. Message thread. */
    MidiParam* getOrCreateParam (int index);

    /** The name of the last group that contains index, else empty. */
    juce::String getGroupName (int index) const;

    /** The parameter at index, or null. */
    MidiParam* getParam (int index) const noexcept { return params[index]; }
    /** Index of the parameter in the list, or -1. */
    int indexOfParam (const MidiParam* param) const noexcept { return params.indexOf (const_cast<MidiParam*> (param)); }

    juce::Array<ParamGroup> paramGroups;
    juce::Array<MidiParam*> params;

private:
    juce::OwnedArray<MidiParam> createdParams;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ObjectWithParamArray)
};

/** Menu id of the first parameter item; item i has id parameterMenuBaseId + i. */
constexpr int parameterMenuBaseId = 30000;

/** Fills a menu with one item per parameter of owner (id 30000 + index),
    ticking items whose value object is the ticked parameter's. A processor
    owner shows display names under group headers; other owners show host
    names. Message thread. */
void buildParameterMenu (ObjectWithParamArray& owner, juce::PopupMenu& menu, const MidiParam* tickedParam);

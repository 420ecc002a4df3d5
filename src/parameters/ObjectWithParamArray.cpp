/*
 * Keeps an indexed list of MidiParam pointers and grows it on request with unnamed placeholder
 * parameters that it owns. Index ranges are mapped to group names. A popup menu is built from the
 * list, where each item's ID is parameterMenuBaseId plus the parameter's index. For processor
 * owners, the menu takes display names, adds a section header when the group changes and tints
 * grouped items; other owners list plain names.
 */
#include "parameters/ObjectWithParamArray.h"

#include "parameters/MidiParam.h"
#include "shared/FrameworkLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Uses the look-and-feel's text colour when one is specified, and light blue otherwise.
juce::Colour groupedItemBaseColour()
{
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    if (lf.isColourSpecified (FrameworkColourIds::textColourId))
        return lf.findColour (FrameworkColourIds::textColourId);
    return juce::Colours::lightblue;
}
} // namespace

ObjectWithParamArray::ObjectWithParamArray() = default;
ObjectWithParamArray::~ObjectWithParamArray() = default;

int ObjectWithParamArray::getNumParams() const
{
    return params.size();
}

ParameterValueObject* ObjectWithParamArray::getParamValueObject (int index) const
{
    jassert (juce::isPositiveAndBelow (index, params.size()));
    if (auto* param = params[index])
        return param->getValueObject();
    return nullptr;
}

MidiParam* ObjectWithParamArray::getOrCreateParam (int index)
{
    if (index < 0)
        return nullptr;

    // Fills every gap up to the index. For example, with size 2 and index 4, Parameter2 to
    // Parameter4 are created with their names cleared; createdParams owns them and params refers
    // to them.
    while (params.size() < index + 1)
    {
        auto* param = createdParams.add (new MidiParam ("Parameter" + juce::String (params.size()),
                                                         juce::NormalisableRange<float> (0.0f, 1.0f)));
        param->setName ({});
        params.add (param);
    }

    return params[index];
}

juce::String ObjectWithParamArray::getGroupName (int index) const
{
    juce::String result;
    // Group bounds include both ends. When groups overlap, the last matching group wins; an index
    // in no group gives an empty name.
    for (const auto& group : paramGroups)
        if (index >= group.firstIndex && index <= group.lastIndex)
            result = group.name;
    return result;
}

void buildParameterMenu (ObjectWithParamArray& owner, juce::PopupMenu& menu, const MidiParam* tickedParam)
{
    const bool ownerIsProcessor = dynamic_cast<juce::AudioProcessor*> (&owner) != nullptr;
    const auto* tickedValueObject = tickedParam != nullptr ? tickedParam->getValueObject() : nullptr;
    const auto baseColour = groupedItemBaseColour();

    juce::String previousGroup;
    int groupNumber = 0;

    for (int i = 0; i < owner.params.size(); ++i)
    {
        auto* param = owner.params[i];
        if (param == nullptr)
            continue;

        juce::PopupMenu::Item item;
        item.itemID = parameterMenuBaseId + i;
        // Ticks every parameter that shares the ticked parameter's value object, not just the
        // ticked pointer itself.
        item.isTicked = tickedValueObject != nullptr && param->getValueObject() == tickedValueObject;

        if (ownerIsProcessor)
        {
            item.text = param->getDisplayName();
            // Processor parameters with an empty display name are left out; their index, and so
            // their item ID, is skipped.
            if (item.text.isEmpty())
                continue;

            const auto group = owner.getGroupName (i);
            // A header is added only when the group changes to a non-empty name. Each new group
            // rotates the tint's hue by a further tenth, so the third group rotates it by 0.3.
            if (group != previousGroup && group.isNotEmpty())
            {
                menu.addSectionHeader (group);
                ++groupNumber;
            }
            previousGroup = group;

            if (group.isNotEmpty())
                item.colour = baseColour.withSaturation (0.5f).withRotatedHue ((float) groupNumber / 10.0f);
        }
        else
        {
            item.text = param->getName (1024);
        }

        menu.addItem (item);
    }
}

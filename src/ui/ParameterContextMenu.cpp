/*
 * Builds the popup menu of one parameter and carries out the item the user picked.
 * `createParameterContextMenu` stacks developer read-outs, a renumbered "Learn" submenu,
 * quantisation and base-key submenus taken from the value object's range sets, "Mix Mods",
 * "Invert" and the editor item. A chosen id goes to `handleParameterContextMenuResult`, which
 * first tries `applySharedParameterMenuResult` (the actions it shares with the knob's own handler)
 * and then opens a panel. Icons are copied from the default look-and-feel, and only when that is a
 * `StyleSheet`.
 */
#include "ui/ParameterContextMenu.h"

#include "parameters/MidiParam.h"
#include "shared/Notices.h"
#include "ui/CustomMenuItem.h"
#include "ui/ParameterPanels.h"
#include "ui/StyleSheet.h"

namespace
{
// A menu label and the number added to a base id to make its item id.
struct MenuEntry
{
    const char* text;
    int value;
};

/** Beat quantisation indices offered, in menu order. */
const MenuEntry beatGrids[] = { { "none", 0 },     { "dotted", 2 }, { "straight", 3 },
                                { "triplets", 4 }, { "common", 5 }, { "all ints", 6 } };

/** Pitch scales as 12-bit masks (bit k = k semitones above the root). */
const MenuEntry pitchScales[] = {
    { "none", 1 },          { "semis", 4095 },       { "major", 2741 },    { "minor", 1453 },
    { "maj pent", 661 },    { "min pent", 1193 },    { "maj blue", 669 },  { "min blue", 1257 },
    { "spanish", 1459 },    { "gypsy", 2483 },       { "mixolydian", 1717 }, { "dorian", 1709 },
    { "phrygian", 1451 },   { "locrian", 1387 },     { "whole tone", 1365 }, { "diminished", 2925 },
    { "half Dim", 1755 },   { "Mel Minor Asc", 2733 }
};

// Indexed by pitch class from C, in the same order as the ids `baseKeyBase + k`.
const char* const baseKeyNames[12] = { "C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B " };

namespace Icons
{
constexpr int learn = 58;
constexpr int quantisation = 60;
constexpr int mixMods = 94;
constexpr int invert = 35;
} // namespace Icons

// Null when the default look-and-feel is not a `StyleSheet`; both icon helpers then return
// nothing.
StyleSheet* defaultStyleSheet()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

// Copies path, fill and stroke into a value the custom menu items can hold. The result is an empty
// path when there is no style sheet or `number` is out of range.
juce::DrawablePath iconOrEmpty (int number)
{
    juce::DrawablePath icon;
    if (auto* style = defaultStyleSheet())
        if (juce::isPositiveAndBelow (number, FrameworkIcons::numIcons))
        {
            const auto& source = style->icons[number];
            icon.setPath (source.getPath());
            icon.setFill (source.getFill());
            icon.setStrokeFill (source.getStrokeFill());
            icon.setStrokeType (source.getStrokeType());
        }
    return icon;
}

// Shows "invalid" instead of an empty identifier.
juce::String identifierText (const MidiParam& p)
{
    const auto id = p.getIdentifier().toString();
    return id.isEmpty() ? juce::String ("invalid") : id;
}

/** The learner's menu with its learned entries moved to ids of their own
    (see ParameterMenuIds::learnedEntryBase); everything else as it is. */
juce::PopupMenu learnMenuFor (MidiParam& param)
{
    const auto source = param.getLearnMenu();
    juce::PopupMenu menu;
    bool inEntries = false;

    for (juce::PopupMenu::MenuItemIterator it (source); it.next();)
    {
        auto item = it.getItem();

        // Each header resets `inEntries`, so only items after the "Mapped MIDI:" header and before
        // the next header are renumbered. Learner id 3 becomes 70000 and id 11 becomes 70008, so
        // they no longer collide with `mixMods` and the other action ids. Items with id 0 keep
        // their id.
        if (item.isSectionHeader)
            inEntries = item.text == "Mapped MIDI:";
        else if (inEntries && item.itemID > 0)
            item.itemID = ParameterMenuIds::learnedEntryBase + (item.itemID - 3);

        menu.addItem (item);
    }

    return menu;
}
} // namespace

std::unique_ptr<juce::Drawable> copyFrameworkIcon (int number)
{
    if (auto* style = defaultStyleSheet())
        if (juce::isPositiveAndBelow (number, FrameworkIcons::numIcons))
            return style->icons[number].createCopy();
    return {};
}

juce::PopupMenu createQuantisationMenu (int current, bool pitch)
{
    juce::PopupMenu menu;

    if (pitch)
    {
        for (const auto& scale : pitchScales)
            menu.addItem (ParameterMenuIds::pitchScaleBase + scale.value, scale.text, true, current == scale.value);
    }
    else
    {
        for (const auto& grid : beatGrids)
        {
            // "none" is ticked for any index of 0 or below, so a negative index also shows as
            // none.
            const bool ticked = grid.value == 0 ? current <= 0 : current == grid.value;
            menu.addItem (ParameterMenuIds::beatGridBase + grid.value, grid.text, true, ticked);
        }
    }

    return menu;
}

juce::PopupMenu createParameterContextMenu (MidiParam* param, bool developer)
{
    juce::PopupMenu menu;

    // Every later step reads the value object, so without one the menu is left empty.
    if (param == nullptr || param->getValueObject() == nullptr)
        return menu;

    auto& p = *param;
    const auto& vo = *p.getValueObject();
    const auto learn = learnMenuFor (p);

    if (developer)
    {
        const auto current = p.getCurrentRange();
        const auto maximum = p.getMaxRange();

        menu.addItem (ParameterMenuIds::nameInfo, p.getName (10) + "(" + identifierText (p) + ")");
        menu.addItem (ParameterMenuIds::rangeInfo, "range: [" + juce::String (current.start) + " " + juce::String (current.end)
                                                       + "] / [" + juce::String (maximum.start) + " " + juce::String (maximum.end) + "]");
        menu.addItem (ParameterMenuIds::unitsInfo, "units: " + p.getUnits());
        menu.addItem (ParameterMenuIds::skewInfo, "skew: " + juce::String (maximum.skew));
        menu.addItem (ParameterMenuIds::valueInfo, "val: " + juce::String (p.getRealValue()) + " Prop: " + juce::String (p.getNormalisedValue()));

        if (auto* master = p.getMasterParam())
            menu.addItem (ParameterMenuIds::masterInfo, "master: " + identifierText (*master));

        menu.addItem (ParameterMenuIds::debugToggle, "DEBUG Param", true, vo.debugFlag.load());
        menu.addSeparator();
    }

    menu.addSubMenu ("Learn", learn, true, copyFrameworkIcon (Icons::learn));

    const bool beat = vo.getRangeSet (ParameterValueObject::Beat).enabled;
    const auto& pitchSet = vo.getRangeSet (ParameterValueObject::Pitch);
    const bool pitch = pitchSet.enabled;

    // When both range sets are enabled, the titles say "Beat" and "Pitch" to tell the two submenus
    // apart.
    if (beat)
        menu.addSubMenu (pitch ? "Beat Quantization" : "Quantization", createQuantisationMenu (vo.getQIndex(), false),
                         true, copyFrameworkIcon (Icons::quantisation));

    if (pitch)
    {
        menu.addSubMenu (beat ? "Pitch Quantization" : "Quantization", createQuantisationMenu (vo.getPitchQIndex(), true),
                         true, copyFrameworkIcon (Icons::quantisation));

        if (pitchSet.rootSelectable)
        {
            juce::PopupMenu keys;
            for (int k = 0; k < 12; ++k)
                keys.addColouredItem (ParameterMenuIds::baseKeyBase + k, baseKeyNames[k],
                                      juce::Colours::lightblue.withRotatedHue ((float) k * 0.02f), true, k == pitchSet.rootNote);
            menu.addSubMenu ("Base Key", keys, true);
        }
    }

    menu.addCustomItem (ParameterMenuIds::mixMods, std::make_unique<CustomMenuItem> (iconOrEmpty (Icons::mixMods), "Mix Mods", false),
                        nullptr, "Mods");

    // A parameter named "Crossfade" gets a plain tickable item under another label instead of the
    // icon item, but it uses the same `invert` id.
    if (p.getName (10).equalsIgnoreCase ("Crossfade"))
        menu.addItem (ParameterMenuIds::invert, "Hamster Style (inverted)", true, p.isInverted());
    else
        menu.addCustomItem (ParameterMenuIds::invert,
                            std::make_unique<CustomMenuItem> (iconOrEmpty (Icons::invert), "Invert", p.isInverted()),
                            nullptr, "Invert");

    // Every parameter's menu leads to its detail panel (range and MIDI maps).
    menu.addItem (ParameterMenuIds::parameterEditor, "Edit Range & MIDI...");

    return menu;
}

bool applySharedParameterMenuResult (int result, MidiParam& param)
{
    using namespace ParameterMenuIds;

    if (result == addMidiTrigger)
    {
        param.startMidiLearn();
        return true;
    }

    if (result == addKeyTrigger)
    {
        param.setKeyLearning (true);
        showDisplayMessage ("Press any key to map it to this parameter");
        return true;
    }

    if (result == clearTriggers)
    {
        param.clearMapping();
        return true;
    }

    // Each base owns ids up to base + 9999. Learned entries (70000 and up) match no check here and
    // return false.
    if (result >= beatGridBase && result < beatGridBase + 10000)
    {
        param.setQIndex (result - beatGridBase);
        return true;
    }

    if (result >= pitchScaleBase && result < pitchScaleBase + 10000)
    {
        param.setPitchQIndex (result - pitchScaleBase);
        return true;
    }

    if (result >= baseKeyBase && result < baseKeyBase + 10000)
    {
        // 59988 is `baseKeyBase` − 12, so the remainder is the pitch class: 60005 gives 17 % 12 =
        // 5.
        param.setRootNote ((result - 59988) % 12);
        return true;
    }

    if (result == invert)
    {
        param.setInverted (! param.isInverted());
        return true;
    }

    return false;
}

void handleParameterContextMenuResult (int result, MidiParam* param, juce::Component* origin)
{
    // A dismissed menu gives 0, which stops here.
    if (result <= 0 || param == nullptr || param->getValueObject() == nullptr)
        return;

    if (applySharedParameterMenuResult (result, *param))
        return;

    // Only this handler opens panels; these two ids are not among the shared actions.
    if (result == ParameterMenuIds::mixMods)
        ParameterPanels::openLinkViewer (*param, origin, ParameterPanels::Placement::nearMouse);
    else if (result == ParameterMenuIds::parameterEditor)
        ParameterPanels::openParameterEditor (*param, origin);
}

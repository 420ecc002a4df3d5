#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MidiParam;

/** Item ids of the parameter menu. Stored nowhere, but other menus offset
    and hand them back, so keep them stable. */
namespace ParameterMenuIds
{
constexpr int nameInfo = 1111;       ///< developer: host name and identifier
constexpr int rangeInfo = 1112;      ///< developer: current and maximum range
constexpr int unitsInfo = 1113;      ///< developer: unit
constexpr int skewInfo = 1114;       ///< developer: skew
constexpr int valueInfo = 1115;      ///< developer: real and normalised value
constexpr int masterInfo = 1117;     ///< developer: master parameter's identifier
constexpr int debugToggle = 1120;    ///< developer: the value's debug flag (knob only)

constexpr int addMidiTrigger = 221;
constexpr int clearTriggers = 222;
constexpr int addKeyTrigger = 223;
constexpr int mappedKey = 9999;

constexpr int mixMods = 11;          ///< opens the modulation link viewer
constexpr int invert = 12;           ///< toggles the inverted flag
constexpr int parameterEditor = 13;  ///< opens the parameter editor

constexpr int parameterLinkBase = 30000; ///< + owner parameter index (knob only)
constexpr int pitchScaleBase = 40000;    ///< + 12-bit pitch-class mask
constexpr int beatGridBase = 50000;      ///< + beat quantisation index
constexpr int baseKeyBase = 60000;       ///< + pitch class 0..11

/** The learned MIDI entries of the "Learn" submenu: + entry index (newest
    first). Kept clear of every id with an action: the learner numbers them
    from 3 on, which reaches the ids 11, 12 and 13 with nine or more entries. */
constexpr int learnedEntryBase = 70000;
} // namespace ParameterMenuIds

/** The parameter menu of `param` (which must have a value object): the
    "Learn" submenu, the quantisation submenus of its beat and pitch range
    sets, "Base Key", "Mix Mods", "Invert" and the parameter editor, and
    with `developer` the
    diagnostic items on top. Callers pass MySharedData::isDeveloperAccount().
    An empty menu for a null parameter or one without a value object.
    Message thread. */
juce::PopupMenu createParameterContextMenu (MidiParam* param, bool developer);

/** The beat-grid menu (`pitch` false, `current` = beat quantisation index) or
    the pitch-scale menu (`pitch` true, `current` = pitch-class mask), with the
    current entry ticked. */
juce::PopupMenu createQuantisationMenu (int current, bool pitch);

/** Applies a menu result for `param` (nothing for 0 or below, a null
    parameter or one without a value object): learn, clear, quantisation,
    base key, invert, the parameter editor (13), and the link viewer (11) for
    the processor of the editor that encloses `origin`, its top-left corner
    10 px left of and above the mouse. The knob's own handler
    (KW_Slider::handleMenuResult) also takes the parameter links and the debug
    flag. Message thread. */
void handleParameterContextMenuResult (int result, MidiParam* param, juce::Component* origin);

/** The actions both result handlers share (learn, clear, quantisation, base
    key, invert). True when `result` was one of them. */
bool applySharedParameterMenuResult (int result, MidiParam& param);

/** A copy of icon `number` of the default look-and-feel's icon set, or null
    when the default look-and-feel is not the framework's. */
std::unique_ptr<juce::Drawable> copyFrameworkIcon (int number);

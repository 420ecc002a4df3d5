/*
 * Panel of controls for the processor's selected filter band: a power toggle, a topology menu, a
 * filter-type icon menu, a channel-mode button, a remove button and four knobs bound to the band's
 * parameters. refresh() copies the band's state into the widgets and runs on each change message
 * from the processor. Each user action writes to the band or the processor and then calls
 * recompute() so the response curves follow. The filter types on offer depend on the topology, and
 * the list is rebuilt as a new selector whenever it changes. The panel can be dragged, but stays
 * partly inside its parent.
 */
#include "eq_editor/FilterBandControls.h"

#include "parameters/MidiParam.h"
#include "eq/OrvaneEQAP.h"
#include "eq/topologies/FilterTopologyFactory.h"
#include "eq_editor/EditorIcons.h"
#include "ui/StyleSheet.h"

namespace
{
// One entry of the filter-type menu: its label and the filter mode, which also serves as the menu
// item id.
struct FilterTypeItem
{
    const char* name;
    int mode;
};

// Icons 95..101 show modes 1..7 in mode order, 102..104 the morphing modes.
constexpr FilterTypeItem plainTypes[] = { { "LP", 1 }, { "HP", 2 }, { "BP", 3 }, { "Notch", 4 },
                                          { "Peak", 7 }, { "LS", 5 }, { "HS", 6 } };
// Modes offered by morphing topologies; neither list contains mode 8.
constexpr FilterTypeItem morphingTypes[] = { { "LP-BP-HP", 9 }, { "LP-Notch-HP", 10 }, { "LS-Peak-HS", 11 } };

// Maps a mode to its icon: modes 1..7 give 95..101 (Peak, mode 7, gives 101), and modes 9..11 give
// 102..104 (9 gives 93 + 9 = 102).
int iconForMode (int mode)
{
    return mode <= 7 ? 94 + mode : 93 + mode;
}

// Display names of the band parameters 0..3, one per knob, in knob order.
const char* const knobNames[] = { "Freq", "Res", "Drive", "Slope" };
} // namespace

//==============================================================================
OrvaneEditor::FilterBandControls::ChannelModeButton::ChannelModeButton()
{
    setName ("channelMode");
    setClickingTogglesState (false);
}

// Draws two overlapping circles centred on the button: the left one is lit in modes 0 and 2, the
// right one in modes 1 and 2.
void OrvaneEditor::FilterBandControls::ChannelModeButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Buttons smaller than 6 px on either side draw nothing.
    if (w < 6.0f || h < 6.0f)
        return;

    if (auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        style->drawButtonShape (g, *this, isMouseOver, isButtonDown, getToggleState());
    else
        getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), isMouseOver, isButtonDown);

    // The radius is 0.3 h, and the circles sit 1 r apart. At h = 20, r = 6, so the pair spans 3 r
    // = 18 px and overlaps by 6 px.
    const float r = 0.3f * h;
    const float y = h / 2.0f - r;
    const float xs[] = { w / 2.0f - r / 2.0f - r, r / 2.0f + w / 2.0f - r };
    const bool lit[] = { channelMode == 0 || channelMode == 2, channelMode == 1 || channelMode == 2 };

    for (int i = 0; i < 2; ++i)
    {
        // An unlit circle keeps a quarter of the alpha of a lit one, so both stay visible.
        const float a = lit[i] ? 1.0f : 0.25f;
        const auto b = findColour (StyleSheet::textColourId, true).withAlpha (a).withMultipliedBrightness (1.1f);
        const juce::Rectangle<float> circle (xs[i], y, 2.0f * r, 2.0f * r);
        g.setColour (b.withAlpha (0.2f * a));
        g.fillEllipse (circle);
        g.setColour (b.brighter (0.5f).withAlpha (0.6f * a));
        g.drawEllipse (circle, 1.0f);
    }
}

//==============================================================================
OrvaneEditor::FilterBandControls::FilterBandControls (OrvaneEQAP* processorToEdit)
    : processor (processorToEdit)
{
    look = std::make_unique<StyleSheet>();
    setLookAndFeel (look.get());

    for (int j = 0; j < 4; ++j)
    {
        auto& knob = knobs[(size_t) j];
        // Knobs start on band 0's parameters; refresh rebinds them to the selected band.
        knob = std::make_unique<KW_Slider> (processor->getBandParameter (0, j));
        knob->setDisplayName (knobNames[j]);
        knob->alwaysKnob = true;
        addAndMakeVisible (*knob);
    }

    setRepaintsOnMouseActivity (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);

    setPowerButtonImages (powerButton, *look);
    powerButton.setClickingTogglesState (true);
    powerButton.onClick = [this] { powerClicked(); };
    addAndMakeVisible (powerButton);

    removeButton.onClick = [this] { removeClicked(); };
    addAndMakeVisible (removeButton);

    makeFilterTypeSelector();
    // A first list of the plain modes, without labels; fillFilterTypeList replaces it with a new
    // selector when the list is refilled.
    for (const auto& item : plainTypes)
        filterTypeSelector->addItem (*copyEditorIcon (*look, iconForMode (item.mode)), item.mode, {});

    // Item ids are the menu index + 1, because a ComboBox id of 0 means nothing is selected;
    // topologyChosen subtracts the 1 again.
    for (const auto& entry : getFilterTopologyMenu())
        topologySelector.addItem (entry.text, entry.index + 1);
    topologySelector.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    topologySelector.onChange = [this] { topologyChosen(); };
    addAndMakeVisible (topologySelector);

    channelModeButton.onClick = [this] { channelModeClicked(); };
    addAndMakeVisible (channelModeButton);

    // Keeps 20 px on screen off the top, left and bottom, 50 px off the right.
    constrainer.setMinimumOnscreenAmounts (20, 20, 20, 50);

    // The widgets show the band before change messages start arriving; refresh itself does nothing
    // until the component can repaint.
    refresh();
    processor->addChangeListener (this);
}

OrvaneEditor::FilterBandControls::~FilterBandControls()
{
    setLookAndFeel (nullptr);
    processor->removeChangeListener (this);

    // Children go before the style sheet they were drawn with.
    filterTypeSelector.reset();
    for (auto& knob : knobs)
        knob.reset();
    removeAllChildren();
}

void OrvaneEditor::FilterBandControls::makeFilterTypeSelector()
{
    // The selector has no way to drop its items: a new list is a new selector.
    if (filterTypeSelector != nullptr)
        removeChildComponent (filterTypeSelector.get());

    // Reassigning the unique_ptr destroys the old selector after it has been taken out of the
    // children.
    filterTypeSelector = std::make_unique<KW_IconComboBox> (juce::String());
    filterTypeSelector->onChange = [this] { filterTypeChosen(); };
    addAndMakeVisible (*filterTypeSelector);
}

//==============================================================================
bool OrvaneEditor::FilterBandControls::isMorphingTopology (int topologyIndex)
{
    // Built once, on first use, by creating each topology and asking whether it supports morph
    // modes. Any index outside 0..numFilterTopologies-1 counts as not morphing.
    static const auto morphing = []
    {
        std::array<bool, numFilterTopologies> result {};
        for (int i = 0; i < numFilterTopologies; ++i)
            result[(size_t) i] = createFilterTopology (i)->supportsMorphModes();
        return result;
    }();

    return juce::isPositiveAndBelow (topologyIndex, numFilterTopologies) && morphing[(size_t) topologyIndex];
}

int OrvaneEditor::FilterBandControls::selectedBandIndex() const
{
    // The result is -1 when the processor's selection is outside the band array, for example after
    // the last band has been removed.
    const int band = processor->selectedBand;
    return juce::isPositiveAndBelow (band, processor->bands.size()) ? band : -1;
}

CreativeFilter* OrvaneEditor::FilterBandControls::selectedBandObject() const
{
    const int band = selectedBandIndex();
    return band >= 0 ? processor->bands.getUnchecked (band) : nullptr;
}

int OrvaneEditor::FilterBandControls::shownTopology (const CreativeFilter& band) const
{
    // A pending topology that is ready takes precedence over the current one.
    return band.pendingTopologyReady.load() ? band.pendingTopologyIndex.load() : band.topologyIndex.load();
}

void OrvaneEditor::FilterBandControls::refresh()
{
    if (! isReadyToRepaint())
        return;

    if (auto* band = selectedBandObject())
    {
        const int b = selectedBandIndex();
        const auto c = band->colour;

        look->setSeedColour (c);
        powerButton.setColour (juce::TextButton::buttonColourId, c.withMultipliedBrightness (0.5f));
        powerButton.setColour (juce::TextButton::buttonOnColourId, c);
        powerButton.setColour (juce::TextButton::textColourOnId, c.withMultipliedBrightness (2.5f));
        powerButton.setColour (juce::TextButton::textColourOffId, c);
        powerButton.setToggleState (band->isEnabled.load(), juce::dontSendNotification);

        const bool left = band->useLeft.load(), right = band->useRight.load();
        // Left only is 0, right only is 1, and both is 2. A band using neither channel also shows
        // as 1.
        channelModeButton.channelMode = left && right ? 2 : (left ? 0 : 1);
        channelModeButton.repaint();

        const int t = shownTopology (*band);
        const int mode = band->filterMode.load();
        // The mode id currently selected in the type menu.
        const int shownMode = filterTypeSelector->getItemId (filterTypeSelector->getSelectedItemIndex());

        // The type list is rebuilt only when the topology or the mode has moved, so repeated
        // change messages with no change leave the selector alone.
        if (t != lastTopology || shownMode != mode)
        {
            lastTopology = t;
            topologySelector.setSelectedId (t + 1, juce::dontSendNotification);
            if (shownMode != mode)
                filterTypeSelector->setSelectedId (mode);

            // Showing a band never changes it: only a topology the user has
            // just chosen may move the band to a type of the new list.
            if (applyTypeListToBand)
                refreshFilterTypeList();
            else
                fillFilterTypeList (*band, mode);
        }

        for (int j = 0; j < 4; ++j)
        {
            // Each knob is bound to the selected band's parameter j; the parameter takes the
            // band's own name for that slot when the band gives one that differs.
            auto* p = processor->getBandParameter (b, j);
            const auto name = band->getParameterName (j);
            if (name.isNotEmpty() && p->getDisplayName() != name)
                p->setName (name);
            knobs[(size_t) j]->setParameter (p, true);
        }

        // Only colours set on this panel are passed to the topology menu.
        for (auto id : { juce::ComboBox::backgroundColourId, juce::ComboBox::textColourId, juce::ComboBox::arrowColourId })
            if (isColourSpecified (id))
                topologySelector.setColour (id, findColour (id));
        topologySelector.repaint();
    }

    resized();
    repaint();
}

// Refills the list for the band's current topology, keeping the previous choice where the new list
// offers it. If the selection differs from the band's mode, it is written back to the band, and
// then the processor updates that band's parameters.
void OrvaneEditor::FilterBandControls::refreshFilterTypeList()
{
    auto* band = selectedBandObject();
    if (band == nullptr)
        return;

    const int b = selectedBandIndex();
    // An empty selector counts as no previous choice (0), which leads to the default mode.
    const int previous = filterTypeSelector->getNumItems() > 0
                             ? filterTypeSelector->getItemId (filterTypeSelector->getSelectedItemIndex())
                             : 0;

    fillFilterTypeList (*band, previous);

    const int selected = filterTypeSelector->getItemId (filterTypeSelector->getSelectedItemIndex());
    if (selected > 0 && selected != band->filterMode.load())
        band->setFilterMode (selected);

    processor->updateBandParameters (b);
}

void OrvaneEditor::FilterBandControls::fillFilterTypeList (const CreativeFilter& band, int wanted)
{
    makeFilterTypeSelector();

    const bool morphing = isMorphingTopology (shownTopology (band));

    bool wantedInList = false;
    if (morphing)
        for (const auto& item : morphingTypes)
        {
            filterTypeSelector->addItem (*copyEditorIcon (*look, iconForMode (item.mode)), item.mode, item.name);
            wantedInList = wantedInList || item.mode == wanted;
        }
    else
        for (const auto& item : plainTypes)
        {
            filterTypeSelector->addItem (*copyEditorIcon (*look, iconForMode (item.mode)), item.mode, item.name);
            wantedInList = wantedInList || item.mode == wanted;
        }

    // A wanted mode outside the list falls back to 9 on morphing topologies and 1 otherwise. For
    // example, Peak (7) on a morphing topology becomes LP-BP-HP (9).
    filterTypeSelector->setSelectedId (wanted > 0 && wantedInList ? wanted : (morphing ? 9 : 1));
    resized();
}

//==============================================================================
void OrvaneEditor::FilterBandControls::recompute (int band)
{
    // The curve is marked dirty only for a band index that exists in the array.
    if (auto* b = processor->bands[band])
        b->curveDirty = true;

    // At the point count the graph last used; the graph recomputes at its own
    // count on its next frame anyway.
    processor->updateResponseCurves (juce::jmax (250, processor->responseFrequencies.size()));
}

void OrvaneEditor::FilterBandControls::powerClicked()
{
    if (auto* band = selectedBandObject())
    {
        // The band takes the toggle state, which the button has already flipped on click.
        band->isEnabled = powerButton.getToggleState();
        recompute (selectedBandIndex());
    }
}

void OrvaneEditor::FilterBandControls::filterTypeChosen()
{
    const int b = selectedBandIndex();
    if (b < 0)
        return;

    const int index = filterTypeSelector->getSelectedItemIndex();
    // With no valid selection, mode 0 is passed on.
    const int mode = juce::isPositiveAndBelow (index, filterTypeSelector->getNumItems()) ? filterTypeSelector->getItemId (index) : 0;
    processor->setBandFilterType (b, mode);
    recompute (b);
}

void OrvaneEditor::FilterBandControls::topologyChosen()
{
    const int b = selectedBandIndex();
    if (b < 0 || topologySelector.getSelectedId() <= 0)
        return;

    // The menu id minus 1 gives the topology index.
    processor->setBandTopology (b, topologySelector.getSelectedId() - 1, true);
    recompute (b);

    // The filter types on offer depend on the topology: follow it now rather
    // than at the processor's next change message, so that the band never
    // keeps a mode its new topology does not offer.
    const juce::ScopedValueSetter<bool> applyList (applyTypeListToBand, true);
    refresh();
}

void OrvaneEditor::FilterBandControls::channelModeClicked()
{
    auto* band = selectedBandObject();
    if (band == nullptr)
        return;

    auto& mode = channelModeButton.channelMode;
    // Cycles left, then right, then both, then back to left.
    mode = (mode + 1) % 3;
    channelModeButton.repaint();

    band->useLeft = mode == 0 || mode == 2;
    band->useRight = mode == 1 || mode == 2;
    recompute (selectedBandIndex());
}

void OrvaneEditor::FilterBandControls::removeClicked()
{
    const int b = selectedBandIndex();
    if (b < 0)
        return;

    // The band is marked unused, and the mod links to its four parameters are removed. For b = 2
    // these are firstBandParameter + 8 to + 11.
    processor->bands.getUnchecked (b)->isSet = false;
    processor->removeModLinksToParams (OrvaneEQAP::firstBandParameter + 4 * b, 4);
    recompute (b);

    // The panel never stays on a band that is gone: it moves to the nearest
    // band still in use, or to none (the editor then hides it).
    int next = -1;
    // Searches outward one step at a time, trying the lower index first. With b = 3 and bands 1
    // and 5 set, distance 2 tries 1 first and picks it.
    for (int distance = 1; distance < processor->bands.size() && next < 0; ++distance)
        for (int candidate : { b - distance, b + distance })
            if (next < 0 && juce::isPositiveAndBelow (candidate, processor->bands.size())
                && processor->bands.getUnchecked (candidate)->isSet.load())
                next = candidate;

    processor->setSelectedBand (next);
}

void OrvaneEditor::FilterBandControls::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

//==============================================================================
void OrvaneEditor::FilterBandControls::mouseDown (const juce::MouseEvent& e)
{
    dragger.startDraggingComponent (this, e);
}

void OrvaneEditor::FilterBandControls::mouseDrag (const juce::MouseEvent& e)
{
    // Without a parent there is nothing to keep on screen, so no constrainer is applied.
    dragger.dragComponent (this, e, getParentComponent() != nullptr ? &constrainer : nullptr);
}

// Applies the drag limits to the current bounds, for example after the parent has shrunk.
// setBounds is called only when the limits actually move the panel.
void OrvaneEditor::FilterBandControls::keepWithinReach()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    auto bounds = getBounds();
    constrainer.checkBounds (bounds, getBounds(), parent->getLocalBounds(), false, false, false, false);
    if (bounds != getBounds())
        setBounds (bounds);
}

void OrvaneEditor::FilterBandControls::resized()
{
    const int w = getWidth();

    powerButton.setBounds (4, 6, 20, 20);
    // The topology menu takes 40 % of the panel width; the type menu and channel button follow it
    // with 4 px gaps, all in one 20 px row at y = 6.
    topologySelector.setBounds (powerButton.getRight() + 4, 6, (int) ((float) w * 0.4f), 20);
    filterTypeSelector->setBounds (topologySelector.getRight() + 4, 6, 30, 20);
    channelModeButton.setBounds (filterTypeSelector->getRight() + 4, 6, 20, 20);
    removeButton.setBounds (w - 20, 3, 17, 17);

    int x = 4;
    for (auto& knob : knobs)
    {
        // Knobs are 44 px squares, 48 px apart from x = 4, so the four of them span 192 px.
        knob->setBounds (x, 28, 44, 44);
        x += 44 + 4;
    }
}

void OrvaneEditor::FilterBandControls::paint (juce::Graphics& g)
{
    shiftColours();

    const auto* band = selectedBandObject();
    // With no band selected, the panel uses grey; it always uses the colour at half saturation.
    const auto c = (band != nullptr ? band->colour : juce::Colour (85, 85, 85)).withMultipliedSaturation (0.5f);
    const auto top = c.withMultipliedBrightness (0.5f);
    const auto bounds = getLocalBounds().toFloat();

    // The fill fades from the darkened colour at the top to half its alpha at the bottom.
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, top.withMultipliedAlpha (0.5f), 0.0f, bounds.getBottom(), false));
    g.fillRoundedRectangle (bounds, 8.0f);

    g.setGradientFill (juce::ColourGradient (c, 0.0f, 0.0f, top.withMultipliedAlpha (0.5f), 0.0f, bounds.getBottom(), false));
    // The outline is inset by 0.75 px so that its 1.5 px stroke stays within the bounds.
    g.drawRoundedRectangle (bounds.reduced (0.75f), 8.0f, 1.5f);
}

/*
 * Lays out the graph, the side column and the floating band panel, and keeps them following the
 * processor's selected band. Change messages from the processor and the graph act only when the
 * selection differs from lastBand; they then steer the graph and refresh the panels. A 60 Hz timer
 * eases sideWidth towards sideTarget, laying out on each step. A band-panel x of -1 marks a panel
 * not yet placed.
 */
#include "eq_editor/OrvaneEditor.h"

#include "eq/OrvaneEQAP.h"
#include "eq_editor/EditorIcons.h"
#include "eq_editor/FilterBandControls.h"
#include "eq_editor/LimiterControl.h"
#include "services/MySharedData.h"
#include "ui/StyleSheet.h"
#include "ui/UiSession.h"

//==============================================================================
OrvaneEditor::FilterSelectorCombo::FilterSelectorCombo (OrvaneEQAP* processorToShow)
    : KW_ComboBox ("Filter Select", nullptr),
      processor (processorToShow)
{
    setTextWhenNothingSelected ("filter");
}

void OrvaneEditor::FilterSelectorCombo::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ComboBox::backgroundColourId));

    // Any selection outside the band list, such as -1 for none, draws the grey placeholder instead
    // of a band.
    const int band = processor->selectedBand;
    const auto area = getLocalBounds().toFloat().reduced (2.0f);

    if (! juce::isPositiveAndBelow (band, processor->bands.size()))
    {
        g.setColour (juce::Colour (128, 128, 128));
        g.setFont (12.0f);
        g.drawText ("filter", getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    const auto c = processor->bands.getUnchecked (band)->colour;
    g.setColour (c);
    g.drawEllipse (area, 1.5f);
    g.setColour (c.withAlpha (0.3f));
    g.fillEllipse (area);
    g.setColour (c);
    g.setFont (12.0f);
    g.drawText (juce::String (band + 1), area, juce::Justification::centred, true);
}

void OrvaneEditor::FilterSelectorCombo::showPopup()
{
    juce::PopupMenu menu;

    for (int b = 0; b < processor->bands.size(); ++b)
    {
        const auto* band = processor->bands.getUnchecked (b);
        auto c = band->colour;
        if (! band->isEnabled.load())
            c = c.withMultipliedSaturation (0.05f);

        auto image = std::make_unique<juce::DrawablePath>();
        const int mode = band->filterMode.load();
        // Only modes 1 to 7 get an icon; any other mode leaves the item with an empty drawable.
        if (mode >= 1 && mode <= 7)
        {
            image = copyEditorIcon (juce::LookAndFeel::getDefaultLookAndFeel(), 94 + mode);
            image->setStrokeFill (c);
            image->setStrokeType (juce::PathStrokeType (1.5f));
            image->setFill (c.withMultipliedAlpha (0.2f));
        }

        juce::PopupMenu::Item item (juce::String (b + 1));
        // Ids are band numbers from 1, so that 0 stays free for a dismissed menu;
        // handlePopupResult subtracts the 1 again.
        item.itemID = b + 1;
        item.colour = c;
        item.isEnabled = true;
        item.isTicked = b == processor->selectedBand;
        item.image = std::move (image);
        menu.addItem (std::move (item));
    }

    // The menu answers later; if the combo is deleted first, the safe pointer is null and the
    // result is dropped.
    juce::Component::SafePointer<FilterSelectorCombo> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safeThis] (int result)
    {
        if (auto* box = safeThis.getComponent())
            box->handlePopupResult (result);
    });
}

void OrvaneEditor::FilterSelectorCombo::handlePopupResult (int result)
{
    if (result != 0)
        processor->setSelectedBand (result - 1);

    hidePopup();
    repaint();
}

//==============================================================================
OrvaneEditor::OrvaneEditor (OrvaneEQAP* processorToEdit)
    : processor (processorToEdit),
      graph (processorToEdit),
      mixKnob (processorToEdit->params[0]),
      bandSelector (processorToEdit),
      limiterPanel (std::make_unique<LimiterControl> (&processorToEdit->eqLimiter)),
      bandPanel (std::make_unique<FilterBandControls> (processorToEdit)),
      outputMeter (&processorToEdit->outputStrip, juce::String())
{
    setName ("Para EQ UI");
    getProperties().set ("miniview", true);
    processor->addChangeListener (this);

    setRepaintsOnMouseActivity (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (mixKnob);

    addAndMakeVisible (*bandPanel);
    bandPanel->setSize (FilterBandControls::panelWidth, FilterBandControls::panelHeight);
    bandPanel->setAlwaysOnTop (true);
    // The position (-1, -1) means never placed: refresh and resized test for an x of -1 and place
    // the panel only once a band is selected and the editor can hold it.
    bandPanel->setTopLeftPosition (-1, -1);
    bandPanel->setVisible (false);

    addAndMakeVisible (graph);
    collapseButton.setClickingTogglesState (true);
    collapseButton.onClick = [this] { collapseClicked(); };
    addAndMakeVisible (collapseButton);
    addAndMakeVisible (bandSelector);
    addAndMakeVisible (outputMeter);
    outputMeter.setParameter (processor->getPostGainParameter(), false);
    addAndMakeVisible (*limiterPanel);

    graph.addChangeListener (this);
    setSize (defaultWidth, defaultHeight);
    refresh();
}

OrvaneEditor::~OrvaneEditor()
{
    // Stops the side-column animation and detaches from both broadcasters before the members are
    // destroyed.
    stopTimer();
    graph.removeChangeListener (this);
    processor->removeChangeListener (this);

    if (sharedData != nullptr)
        UiSession::get (*sharedData).editorLeftScreen (*this);
}

//==============================================================================
void OrvaneEditor::refresh()
{
    if (! isReadyToRepaint())
        return;

    const int selected = processor->selectedBand;

    if (selected != -1 && bandPanel->getX() == -1)
    {
        // A host may show the editor at a few pixels before its real size;
        // placed then, the panel would sit outside it for good.
        if (canHoldBandPanel())
            placeBandPanel();
    }
    else if (bandPanel->getX() != -1)
    {
        // Once placed, the panel shows whenever a band is selected, at the
        // place the user left it; with none selected its knobs would edit a
        // band that is not on the graph, so it hides.
        bandPanel->setVisible (selected != -1);
    }

    // Only changeListenerCallback updates lastBand, and it has already refreshed the band panel
    // when it calls refresh. This branch therefore acts when refresh is reached while the
    // selection differs from the one last handled.
    if (selected != lastBand)
    {
        bandPanel->refresh();
        limiterPanel->refresh();
    }

    resized();
    repaint();
}

void OrvaneEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const int selected = processor->selectedBand;
    // Change messages that leave the selection where it was, from either broadcaster, end here.
    if (selected == lastBand)
        return;

    lastBand = selected;
    graph.selectBand (selected);
    processor->setSelectedBand (selected);
    bandPanel->refresh();
    refresh();
}

void OrvaneEditor::catchUpWithModel()
{
    bandPanel->refresh();
    limiterPanel->refresh();
    refresh();
}

bool OrvaneEditor::canHoldBandPanel() const
{
    // Needs 4 px of margin on each side: at least 228 x 88 for the 220 x 80 panel.
    return getWidth() >= bandPanel->getWidth() + 8 && getHeight() >= bandPanel->getHeight() + 8;
}

void OrvaneEditor::placeBandPanel()
{
    bandPanel->setTopLeftPosition (4, getHeight() - bandPanel->getHeight() - 4);
    bandPanel->setVisible (true);
}

//==============================================================================
void OrvaneEditor::collapseClicked()
{
    if (collapseButton.getToggleState())
    {
        sideTarget = openSideWidth;
        collapseButton.setButtonText (">>");
    }
    else
    {
        sideTarget = collapsedSideWidth;
        collapseButton.setButtonText ("<<");
    }

    startTimerHz (60);
}

void OrvaneEditor::timerCallback()
{
    // Within half a pixel the width snaps to its target and the animation stops.
    if (std::abs (sideTarget - sideWidth) < 0.5f)
    {
        sideWidth = sideTarget;
        stopTimer();
        resized();
        return;
    }

    // Each tick closes a fifth of the remaining gap: opening from 24 goes 33.2, 40.6 and so on,
    // ending after about 21 ticks, a third of a second.
    sideWidth += (sideTarget - sideWidth) * 0.2f;
    resized();
}

//==============================================================================
void OrvaneEditor::paint (juce::Graphics& g)
{
    // Marks the editor that holds this content (or, shown on its own, this
    // content) as on screen.
    if (sharedData != nullptr)
        UiSession::get (*sharedData).editorPainted (*this);

    shiftColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void OrvaneEditor::resized()
{
    const int w = getWidth(), h = getHeight();

    // Whatever size the host gives the editor, the band panel stays within
    // reach; one still waiting for room takes its first place once there is.
    if (canHoldBandPanel())
    {
        if (bandPanel->getX() != -1)
            bandPanel->keepWithinReach();
        else if (processor->selectedBand != -1 && isReadyToRepaint())
            placeBandPanel();
    }

    // The full layout needs at least 790 x 390; smaller sizes fall through to the graph alone.
    if (w >= 790 && h >= 390)
    {
        bandSelector.setBounds (0, h - 24, 20, 20);
        bandSelector.setVisible (false);

        // At width 800 with the column open, the graph is 726 px wide and the column starts at
        // 730, 66 px wide.
        graph.setBounds (0, 0, (int) ((float) w - sideWidth - 4.0f), h);

        const int x = graph.getRight() + 4;
        const int cw = w - x - 4;
        const int gh = graph.getHeight();

        // At height 400 the mix knob, meter and limiter end at 80, 244 and 380, leaving 380 to 400
        // for the collapse button.
        mixKnob.setBounds (x, graph.getY(), cw, gh / 5);
        outputMeter.setBounds (x, mixKnob.getBottom() + 4, cw, 2 * gh / 5);
        limiterPanel->setBounds (x, outputMeter.getBottom() + 4, cw, 2 * gh / 5 - 28);
        collapseButton.setBounds (x, graph.getBottom() - 20, 20, 20);
        return;
    }

    // The column's controls keep their last bounds; bringing the graph to the front covers them.
    graph.setBounds (getLocalBounds());
    graph.toFront (false);
}

void OrvaneEditor::parentHierarchyChanged()
{
    // Counts as leaving the screen only when the content has neither a parent nor a desktop window
    // of its own.
    if (sharedData != nullptr && getParentComponent() == nullptr && ! isOnDesktop())
        UiSession::get (*sharedData).editorLeftScreen (*this);
}

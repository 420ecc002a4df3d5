#include "ui/ParameterEditor.h"

#include "parameters/MidiParam.h"
#include "services/MySharedData.h"
#include "ui/StyleSheet.h"

//==============================================================================
MidiMonitor::MidiMonitor()
    : sharedData (getSharedData())
{
    startTimer (100);
}

MidiMonitor::~MidiMonitor()
{
    stopTimer();
}

juce::MidiMessage MidiMonitor::getNewest (int k) const
{
    // The audio thread only tries this lock and drops a message while it is
    // held, so the copy never meets a half-written slot.
    const juce::SpinLock::ScopedLockType sl (sharedData->midiMonitorLock);
    const auto& ring = sharedData->midiMonitorMessages;
    const int size = ring.size();

    if (size == 0 || ! juce::isPositiveAndBelow (k, size))
        return {};

    const int index = ((sharedData->midiMonitorWriteIndex - 1 - k) % size + size) % size;
    return ring.getReference (index);
}

void MidiMonitor::select (int r)
{
    selected = getNewest (juce::jlimit (0, numRows - 1, r));
    repaint();
}

bool MidiMonitor::isHighlighted (const juce::MidiMessage& m) const
{
    if (m.isNoteOn() && selected.isNoteOn())
        return m.getChannel() == selected.getChannel() && m.getNoteNumber() == selected.getNoteNumber();

    if (m.isController() && selected.isController())
        return m.getChannel() == selected.getChannel() && m.getControllerNumber() == selected.getControllerNumber();

    return false;
}

void MidiMonitor::mouseDown (const juce::MouseEvent& e)
{
    // Rows are picked at the pitch they are drawn at.
    select (e.getPosition().y / rowHeight);
}

void MidiMonitor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::deepColourId));

    const auto text = findColour (StyleSheet::textColourId);
    const auto highlight = findColour (StyleSheet::accentColourId);

    if (getHeight() < 26)
    {
        g.setColour (text);
        g.drawFittedText (getNewest (0).getDescription(), getLocalBounds(), juce::Justification::centred, 1);
    }
    else
    {
        for (int k = 0; k < numRows; ++k)
        {
            const auto m = getNewest (k);
            g.setColour (isHighlighted (m) ? highlight : text);
            g.drawFittedText (m.getDescription(), 4, rowHeight * k, getWidth() - 8, 22, juce::Justification::centredLeft, 1);
        }
    }

    g.setColour (findColour (StyleSheet::highlightColourId));
    g.drawRect (getLocalBounds(), 2);
}

void MidiMonitor::timerCallback()
{
    repaint();
}

//==============================================================================
ParameterEditor::MidiMapUI::MidiMapUI (MidiParam* p)
    : param (p)
{
}

void ParameterEditor::MidiMapUI::mouseDown (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    const auto& map = p->getMidiMap();
    if (auto* entry = map[e.getPosition().y / rowHeight])
    {
        const auto message = entry->message;
        p->setFine (message, ! entry->fine);
        repaint();
    }
}

void ParameterEditor::MidiMapUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::deepColourId));

    auto* p = param.get();
    if (p == nullptr)
        return;

    int y = 2;
    for (auto* entry : p->getMidiMap())
    {
        g.setColour (entry->fine ? juce::Colours::green : juce::Colours::white);
        g.drawText (entry->message.getDescription(), 4, y, getWidth() - 8, 20, juce::Justification::centredLeft, true);
        y += rowHeight;
    }
}

//==============================================================================
ParameterEditor::ParameterEditor (MidiParam* p)
    : param (p), mapView (p)
{
    // The slider works in proportions of the parameter's maximum range, so
    // that its two thumbs and the range they set are in the same unit.
    rangeSlider.setRange (0.0, 1.0, 0.0);
    if (p != nullptr)
    {
        // Both thumbs at once: set one by one, the lower thumb would be
        // clamped to the upper one's old place.
        const auto maxRange = p->getMaxRange();
        const auto current = p->getCurrentRange();
        shownStart = maxRange.convertTo0to1 (juce::jlimit (maxRange.start, maxRange.end, current.start));
        shownEnd = maxRange.convertTo0to1 (juce::jlimit (maxRange.start, maxRange.end, current.end));
        rangeSlider.setMinAndMaxValues (shownStart, shownEnd, juce::sendNotification);
    }
    // Only the user's drags set the range; the slider reports values
    // asynchronously, so the value at the drag's end is applied too.
    rangeSlider.onDragStart = [this] { dragging = true; };
    rangeSlider.onValueChange = [this] { if (dragging) rangeChanged(); };
    rangeSlider.onDragEnd = [this] { rangeChanged(); dragging = false; };
    learnButton.onClick = [this] { learn(); };

    for (auto* c : { static_cast<juce::Component*> (&rangeSlider), static_cast<juce::Component*> (&learnButton),
                     static_cast<juce::Component*> (&monitor), static_cast<juce::Component*> (&mapView) })
        addAndMakeVisible (c);

    setSize (420, 400);
    startTimer (100);
}

ParameterEditor::~ParameterEditor()
{
    stopTimer();
}

void ParameterEditor::resized()
{
    rangeSlider.setBounds (10, 10, 100, 20);
    learnButton.setBounds (10, 100, 60, 20);
    monitor.setBounds (4, 120, getWidth() / 2 - 8, 200);
    mapView.setBounds (getWidth() / 2, 120, getWidth() / 2 - 8, 200);
}

void ParameterEditor::rangeChanged()
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    const double lo = rangeSlider.getMinValue();
    const double hi = rangeSlider.getMaxValue();
    const bool startMoved = lo != shownStart;
    const bool endMoved = hi != shownEnd;

    if (! startMoved && ! endMoved)
        return;

    const auto maxRange = p->getMaxRange();
    const auto current = p->getCurrentRange();

    auto startProportion = juce::jlimit (0.0, 0.99, lo);
    auto endProportion = juce::jlimit (0.1, 1.0, hi);
    if (endProportion <= startProportion)
        endProportion = juce::jmin (1.0, startProportion + 0.01);

    // The thumb that was not moved keeps its end exactly: a round trip
    // through proportions would shift it.
    const auto start = startMoved ? maxRange.convertFrom0to1 ((float) startProportion) : current.start;
    const auto end = endMoved ? maxRange.convertFrom0to1 ((float) endProportion) : current.end;

    if (start < end)
    {
        p->setCurrentRange (start, end);
        shownStart = lo;
        shownEnd = hi;
    }

    repaint();
}

void ParameterEditor::learn()
{
    auto* p = param.get();
    const auto& picked = monitor.getSelected();

    if (p == nullptr || ! (picked.isNoteOn() || picked.isController()))
        return;

    p->addMapEntry (MidiMapEntry (picked));
    mapView.repaint();
}

void ParameterEditor::timerCallback()
{
    // The parameter went with its processor: close.
    if (param == nullptr && isVisible())
        setVisible (false);
}

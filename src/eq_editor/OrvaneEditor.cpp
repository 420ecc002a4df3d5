#include "eq_editor/OrvaneEditor.h"

#include "shared/MySharedData.h"

OrvaneEditor::OrvaneEditor (OrvaneEQAP* processorToEdit)
    : processor (processorToEdit),
      sharedData (getSharedData()),
      graph (processorToEdit)
{
    addAndMakeVisible (graph);
    setSize (defaultWidth, defaultHeight);
}

OrvaneEditor::~OrvaneEditor()
{
    if (sharedData != nullptr)
        sharedData->editorShowing = false;
}

void OrvaneEditor::paint (juce::Graphics& g)
{
    if (sharedData != nullptr)
        sharedData->editorShowing = true;

    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
}

void OrvaneEditor::resized()
{
    graph.setBounds (getLocalBounds());
}

void OrvaneEditor::parentHierarchyChanged()
{
    if (sharedData != nullptr && getParentComponent() == nullptr && ! isOnDesktop())
        sharedData->editorShowing = false;
}

#pragma once

// A parameter's knob in a window of its own, right-clicked as a user opens
// its menu.

#include "ControlTestSupport.h"

#include "ui/KW_Slider.h"

#include <gtest/gtest.h>

namespace controltest
{
struct KnobInWindow
{
    explicit KnobInWindow (MidiParam& param) : knob (&param), window (sized (knob)) {}

    /** Right-clicks the knob's centre. Exactly one menu must open; its
        window, the first modal component, is handed back in `menuWindow`.
        (The click goes straight to the knob, and no turn of the message loop
        comes before the test chooses from the menu: see Mouse::clickDirectly.) */
    ::testing::AssertionResult rightClick (juce::Component*& menuWindow)
    {
        Mouse mouse (knob);
        auto* modal = juce::ModalComponentManager::getInstance();
        const int before = modal->getNumModalComponents();
        mouse.clickDirectly (knob, knob.getLocalBounds().getCentre(), juce::ModifierKeys::rightButtonModifier);
        const int opened = modal->getNumModalComponents() - before;
        if (opened != 1)
            return ::testing::AssertionFailure() << opened << " modal components opened, not one menu";
        menuWindow = modal->getModalComponent (0);
        if (menuWindow == nullptr)
            return ::testing::AssertionFailure() << "no modal component";
        return ::testing::AssertionSuccess();
    }

    KW_Slider knob;
    orvane::test::TestWindow window;

private:
    static juce::Component& sized (juce::Component& c)
    {
        c.setSize (100, 118);
        return c;
    }
};
} // namespace controltest

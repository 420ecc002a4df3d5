/*
 * Builds the account window from three owned pages kept in a fixed order (profile 0, news 1,
 * updates 2) and shows one at a time in a viewport. The left-hand selector holds the chosen index.
 * A click updates the index and broadcasts a change. The window listens to the selector and to the
 * profile page, and on any change it reruns its layout, which swaps the viewed page, centres a
 * page smaller than the viewport and hides the rest.
 */
#include "shell/AccountUI.h"

#include "core/InternalPlugin.h"
#include "services/MySharedData.h"
#include "shell/NewsList.h"
#include "shell/UpdatePanel.h"
#include "shell/UserProfileLayout.h"
#include "ui/StyleSheet.h"

//==============================================================================
void AccountUI::SectionSelector::mouseDown (const juce::MouseEvent& e)
{
    // Each tab is a third of the height, and jmax keeps the divisor at 1 or more when the height
    // is under 3 px. Example: a height of 300 gives rows of 100, so a click at y 250 picks section
    // 2, and any click below the last row is clamped to 2.
    const int rowHeight = juce::jmax (1, getHeight() / 3);
    selectedSection = juce::jlimit (0, 2, juce::roundToInt (e.position.y) / rowHeight);
    repaint();
    sendChangeMessage();
}

void AccountUI::SectionSelector::paint (juce::Graphics& g)
{
    static const char* const names[] = { "MY ACCOUNT", "NEWS", "GET UPDATES" };
    g.setFont (juce::Font (17.0f));
    // Integer division comes first, so a height of 301 still gives rows of 100 and the spare pixel
    // stays unpainted.
    const float r = (float) (getHeight() / 3);
    const float w = (float) getWidth();
    for (int i = 0; i < 3; ++i)
    {
        const float y = r * (float) i;
        if (i == selectedSection)
        {
            g.setColour (findColour (StyleSheet::highlightColourId, true).withAlpha (0.5f));
            g.fillRect (4.0f, y, w, r);
            g.setColour (findColour (StyleSheet::accentColourId, true));
            g.drawLine (4.0f, y, 4.0f, y + r, 10.0f);
        }
        else
        {
            g.setColour (findColour (StyleSheet::textColourId, true));
        }
        g.drawText (names[i], juce::Rectangle<float> (24.0f, y, w, r), juce::Justification::centredLeft, true);
    }
}

//==============================================================================
AccountUI::AccountUI (InternalPlugin* p) : processor (p)
{
    setName ("My Account");
    sections.add (new UserProfileLayout (processor != nullptr ? processor->getName() : juce::String()));
    sections.add (new NewsList());
    sections.add (new UpdatePanel (sharedData->getUserData()));

    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    addAndMakeVisible (selector);
    selector.addChangeListener (this);
    getProfilePage().addChangeListener (this);
    setSize (640, 422);
}

AccountUI::~AccountUI()
{
    selector.removeChangeListener (this);
    getProfilePage().removeChangeListener (this);
    // Passing false detaches the page without deleting it; the pages belong to sections, which
    // deletes them itself.
    viewport.setViewedComponent (nullptr, false);
}

// These casts depend on the order of the adds in the constructor.
UserProfileLayout& AccountUI::getProfilePage() const { return *static_cast<UserProfileLayout*> (sections[0]); }
NewsList& AccountUI::getNewsList() const { return *static_cast<NewsList*> (sections[1]); }
UpdatePanel& AccountUI::getUpdatePanel() const { return *static_cast<UpdatePanel*> (sections[2]); }

void AccountUI::resized()
{
    selector.setBounds (20, 50, 200, getHeight() - 70);
    viewport.setBounds (250, 40, getWidth() - 260, getHeight() - 50);

    const int chosen = selector.getSelectedSection();
    auto* section = sections[chosen];
    if (viewport.getViewedComponent() != section)
        viewport.setViewedComponent (section, false);

    const int vw = viewport.getWidth(), vh = viewport.getHeight();
    // A page with no size yet fills the viewport; otherwise it keeps its own size and is centred
    // along any axis where it is smaller. Example: the default 640 x 422 window gives a 380 x 372
    // viewport, so a 300 x 500 page lands at x 40, y 0.
    const int w = section->getWidth() == 0 || section->getHeight() == 0 ? vw : section->getWidth();
    const int h = section->getWidth() == 0 || section->getHeight() == 0 ? vh : section->getHeight();
    section->setBounds (w < vw ? (vw - w) / 2 : 0, h < vh ? (vh - h) / 2 : 0, w, h);
    for (int i = 0; i < sections.size(); ++i)
        sections[i]->setVisible (i == chosen);
}

void AccountUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Rerunning the layout is what actually switches the page after a selector click.
    resized();
    repaint();
    selector.repaint();
}

void AccountUI::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

#include "shell/Screen.h"

Screen::Screen (juce::Component* contentToOwn)
    : content (contentToOwn)
{
    setName ("Screen");

    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->addComponentListener (this);

        if (content->getWidth() == 0)
            content->setSize (300, 450);
    }

    setVisible (true);
    setOpaque (false);
    setAlwaysOnTop (true);
    toFront (false);
    setInterceptsMouseClicks (true, true);

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (display->totalArea);
    else
        setSize (800, 600);

    addToDesktop (juce::ComponentPeer::windowIsTemporary);

    if (content != nullptr)
    {
        content->toFront (true);
        content->setAlwaysOnTop (true);
        content->setCentrePosition (getLocalBounds().getCentre());
    }

    repaint();
}

Screen::~Screen()
{
    if (content != nullptr)
        content->removeComponentListener (this);

    content.reset();
}

void Screen::releaseContent()
{
    if (content != nullptr)
    {
        content->removeComponentListener (this);
        content.release(); // not ours any more: deleted elsewhere, or living on
    }
}

void Screen::closeSoon()
{
    if (closing)
        return;

    closing = true;
    juce::Component::SafePointer<Screen> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
    {
        if (auto* screen = safeThis.getComponent())
            delete screen;
    });
}

void Screen::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the panel go to the panel; this is a press beside it.
    if (e.eventComponent == this)
        closeSoon();
}

void Screen::childrenChanged()
{
    if (content != nullptr && content->getParentComponent() != this)
    {
        releaseContent();
        closeSoon();
    }
}

void Screen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.7f));
}

void Screen::resized()
{
    if (content != nullptr)
        content->setCentrePosition (getLocalBounds().getCentre());
    repaint();
}

void Screen::componentVisibilityChanged (juce::Component& c)
{
    if (&c == content.get())
        closeSoon();
}

void Screen::componentBeingDeleted (juce::Component& c)
{
    if (&c == content.get())
    {
        releaseContent();
        closeSoon();
    }
}

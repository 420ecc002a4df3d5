#include "shell/Screen.h"

#include "ui/WindowManagerState.h"

namespace
{
const juce::Colour dimColour = juce::Colours::black.withAlpha (0.7f);
} // namespace

//==============================================================================
/** The dimming painted inside the dimmed window, over everything in it; a
    press on it is a press beside the panel. */
class Screen::Dimming : public juce::Component
{
public:
    explicit Dimming (Screen& owner) : screen (owner)
    {
        setName ("Screen Dimming");
        setOpaque (false);
        setAlwaysOnTop (true);
        setInterceptsMouseClicks (true, false);
    }

    void paint (juce::Graphics& g) override { g.fillAll (dimColour); }
    void mouseDown (const juce::MouseEvent&) override { screen.closeSoon(); }

private:
    Screen& screen;
};

//==============================================================================
/** While a closed Screen waits for the held button's release: deletes it
    once JUCE has seen the release (in whichever window), or hands JUCE the
    release when the pointer has shown no button held for a while without
    one arriving. */
class Screen::ReleaseWatch : private juce::Timer,
                             private juce::MouseListener
{
public:
    explicit ReleaseWatch (Screen& owner) : screen (owner)
    {
        juce::Desktop::getInstance().addGlobalMouseListener (this);
        startTimer (intervalMs);
    }

    ~ReleaseWatch() override { juce::Desktop::getInstance().removeGlobalMouseListener (this); }

private:
    void mouseUp (const juce::MouseEvent&) override { check(); }

    bool check()
    {
        if (juce::Desktop::getInstance().getNumDraggingMouseSources() > 0)
            return false;

        stopTimer();
        screen.deleteSoon();
        return true;
    }

    void timerCallback() override
    {
        if (check())
            return;

        // Asks the display server, not JUCE's record of the events it read.
        if (juce::ComponentPeer::getCurrentModifiersRealtime().isAnyMouseButtonDown())
        {
            ticksReleased = 0;
            return;
        }

        // A release still on its way arrives within a few ticks; after that
        // it went to some other window and never will.
        if (++ticksReleased >= ticksBeforeMissed)
        {
            stopTimer();
            screen.deliverMissedRelease();
            screen.deleteSoon();
        }
    }

    static constexpr int intervalMs = 50;
    static constexpr int ticksBeforeMissed = 4;

    Screen& screen;
    int ticksReleased = 0;
};

//==============================================================================
Screen::Screen (juce::Component* contentToOwn, juce::Component* origin) : content (contentToOwn)
{
    setName ("Screen");

    // A translucent window over the display needs a compositing manager;
    // without one the window of the origin is dimmed instead, from inside.
    coveringDisplay = WindowManagerState::hasCompositingManager();
    if (! coveringDisplay && origin != nullptr && origin->getTopLevelComponent()->isOnDesktop())
    {
        dimmed = origin->getTopLevelComponent();
        dimmedFor = origin;
    }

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

    if (! coveringDisplay)
        placeOverDimmedWindow();
    else if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (display->totalArea);
    else
        setSize (800, 600);

    addToDesktop (juce::ComponentPeer::windowIsTemporary);

    if (dimmed != nullptr)
    {
        dimming = std::make_unique<Dimming> (*this);
        dimming->setBounds (dimmed->getLocalBounds());
        dimmed->addAndMakeVisible (*dimming);
        dimmed->addComponentListener (this);
        dimmedFor->addComponentListener (this);
    }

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
    releaseWatch.reset();
    stopDimming();

    if (content != nullptr)
        content->removeComponentListener (this);

    content.reset();
}

juce::Component* Screen::getWindowDimming() const noexcept
{
    return dimming.get();
}

void Screen::releaseContent()
{
    if (content != nullptr)
    {
        content->removeComponentListener (this);
        content.release(); // not ours any more: deleted elsewhere, or living on
    }
}

void Screen::stopDimming()
{
    for (auto* c : { dimmed.getComponent(), dimmedFor.getComponent() })
        if (c != nullptr)
            c->removeComponentListener (this);

    dimming.reset();
    dimmed = nullptr;
    dimmedFor = nullptr;
}

void Screen::placeOverDimmedWindow()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display =
        dimmed != nullptr ? displays.getDisplayForRect (dimmed->getScreenBounds()) : displays.getPrimaryDisplay();
    const auto over =
        dimmed != nullptr ? dimmed->getScreenBounds() : (display != nullptr ? display->userArea : getScreenBounds());
    const auto size = content != nullptr ? content->getBounds() : getLocalBounds();
    auto bounds = size.withZeroOrigin().withCentre (over.getCentre());

    if (display != nullptr)
        bounds = bounds.constrainedWithin (display->userArea);

    setBounds (bounds);
}

//==============================================================================
void Screen::closeSoon()
{
    if (closing)
        return;

    closing = true;

    if (dimming != nullptr)
        dimming->setVisible (false);

    // The press that closes the Screen (or any other held button) holds the
    // X server's pointer grab on the window it went to. Were that window
    // destroyed now, the release would go to whatever lies under the pointer
    // (the desktop beside the editor, another program) or be dropped with
    // the window's pending events: JUCE would never see it and would take
    // the next press anywhere for the rest of a drag. The window stays,
    // emptied and out of sight, until JUCE has read the release.
    if (isOnDesktop() && juce::Desktop::getInstance().getNumDraggingMouseSources() > 0)
    {
        const auto corner = juce::Desktop::getInstance().getDisplays().getTotalBounds (false).getTopLeft();
        setBounds (corner.x - 1, corner.y - 1, 1, 1);
        releaseWatch = std::make_unique<ReleaseWatch> (*this);

        // The panel goes now, as it would without a button held.
        juce::MessageManager::callAsync (
            [safeThis = juce::Component::SafePointer<Screen> (this)]
            {
                if (auto* screen = safeThis.getComponent(); screen != nullptr && screen->content != nullptr)
                {
                    screen->content->removeComponentListener (screen);
                    screen->content.reset();
                }
            });
        return;
    }

    deleteSoon();
}

void Screen::deleteSoon()
{
    if (deleting)
        return;

    deleting = true;
    juce::MessageManager::callAsync (
        [safeThis = juce::Component::SafePointer<Screen> (this)]
        {
            if (auto* screen = safeThis.getComponent())
                delete screen;
        });
}

void Screen::deliverMissedRelease()
{
    if (auto* peer = getPeer())
        peer->handleMouseEvent (
            juce::MouseInputSource::InputSourceType::mouse,
            peer->globalToLocal (juce::Desktop::getInstance().getMainMouseSource().getScreenPosition()),
            juce::ModifierKeys::currentModifiers.withoutMouseButtons(), juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

//==============================================================================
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

void Screen::childBoundsChanged (juce::Component* child)
{
    // A window just the panel's size follows the panel's size.
    if (child != nullptr && child == content.get() && ! coveringDisplay && ! closing)
        placeOverDimmedWindow();
}

void Screen::paint (juce::Graphics& g)
{
    if (! closing)
        g.fillAll (dimColour);
}

void Screen::resized()
{
    if (content != nullptr && ! closing)
        content->setCentrePosition (getLocalBounds().getCentre());
    repaint();
}

void Screen::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    if (&c != dimmed.getComponent() || closing)
        return;

    if (wasResized && dimming != nullptr)
        dimming->setBounds (dimmed->getLocalBounds());

    placeOverDimmedWindow();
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
    else if (&c == dimmed.getComponent() || &c == dimmedFor.getComponent())
    {
        // The editor goes (its window with it, or after it) before the
        // panel: the panel stays, undimmed, and the window keeps nothing of
        // the Screen's.
        stopDimming();
    }
}

/*
 * Implements a framed panel that owns one scaled content component and can be torn off its parent
 * onto the desktop as an always-on-top window. A private singleton list holds weak pointers to
 * every component moved to the desktop, so they can be listed or deleted together, and it deletes
 * any still open when JUCE shuts down. Each window sizes itself from its content in resized. It
 * tears itself off on a title-bar press, or when a 100 ms timer finds the process in the
 * background or nothing focused. It deletes itself asynchronously when its content is hidden or
 * the close button is clicked.
 */
#include "ui/SettingsWindow.h"

#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

#include <algorithm>
#include <vector>

namespace
{
/** The components torn off to the desktop, held weakly. At shutdown the ones
    still open are deleted, so nothing outlives JUCE. */
class FloatingWindows : public juce::DeletedAtShutdown
{
public:
    ~FloatingWindows() override
    {
        // Deletes any windows still open, then clears instance so getIfExists sees no list during
        // or after shutdown.
        deleteAll();
        instance = nullptr;
    }

    static FloatingWindows& get()
    {
        // Created on first use, and only moveToDesktop calls this; the destructor and the static
        // queries use getIfExists, so they do not create a list.
        JUCE_ASSERT_MESSAGE_THREAD
        if (instance == nullptr)
            instance = new FloatingWindows();
        return *instance;
    }

    static FloatingWindows* getIfExists() { return instance; }

    void add (juce::Component* c)
    {
        // Dead pointers are pruned on each add, so entries for deleted windows do not pile up.
        removeWhere ([] (juce::Component* w) { return w == nullptr; });
        windows.emplace_back (c);
    }

    void remove (juce::Component* c)
    {
        removeWhere ([c] (juce::Component* w) { return w == nullptr || w == c; });

        // Shrink once less than half the storage is used, keeping room for 8.
        if (windows.size() < windows.capacity() / 2)
        {
            // For example, capacity 32 with 10 left shrinks to 10; the reserve then guarantees
            // room for 8 again.
            windows.shrink_to_fit();
            windows.reserve (8);
        }
    }

    bool contains (juce::Component* c) const
    {
        for (const auto& w : windows)
            if (w.getComponent() == c)
                return true;
        return false;
    }

    juce::Array<juce::Component*> live() const
    {
        juce::Array<juce::Component*> result;
        for (const auto& w : windows)
            if (auto* c = w.getComponent())
                result.add (c);
        return result;
    }

    void deleteAll()
    {
        // Deleting a window removes it from the list; work on a copy.
        const auto current = live();
        for (auto* c : current)
        {
            // Taken off the desktop first, then deleted; a SettingsWindow's destructor also
            // removes itself from this list during the loop.
            if (c->isOnDesktop())
                c->removeFromDesktop();
            delete c;
        }
        windows.clear();
    }

private:
    FloatingWindows() { windows.reserve (8); }

    template <typename Predicate>
    void removeWhere (Predicate shouldGo)
    {
        windows.erase (std::remove_if (windows.begin(), windows.end(),
                                       [&] (const auto& w) { return shouldGo (w.getComponent()); }),
                       windows.end());
    }

    std::vector<juce::Component::SafePointer<juce::Component>> windows;
    static FloatingWindows* instance;
};

FloatingWindows* FloatingWindows::instance = nullptr;

std::unique_ptr<juce::Drawable> makeDesktopIcon()
{
    // Empty when the default look-and-feel is not a StyleSheet; the desktop button then gets no
    // image.
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return style->icons[40].createCopy();

    return {};
}
} // namespace

//==============================================================================
SettingsWindow::SettingsWindow (const juce::String& windowTitle, juce::Component* contentToOwn, float contentScale)
{
    setName ("Settings Window");
    // The caller's scale times the desktop's global scale: 1.5 under a global factor of 2 draws
    // the content at 3.
    scale = contentScale * juce::Desktop::getInstance().getGlobalScaleFactor();

    content.reset (contentToOwn);
    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        // Listening lets componentVisibilityChanged close the window when the content is hidden.
        content->addComponentListener (this);
    }

    title = windowTitle;

    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    closeButton.onClick = [this] { closeSoon(); };
    addAndMakeVisible (closeButton);

    if (auto icon = makeDesktopIcon())
        desktopButton.setImages (icon.get());
    desktopButton.onClick = [this] { moveToDesktop (this); };
    addAndMakeVisible (desktopButton);

    setOpaque (false);
    setVisible (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    // Every 100 ms the timer checks whether to tear the window off; see timerCallback.
    startTimer (100);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // Sizes the window from its content and places the buttons.
    resized();
}

SettingsWindow::~SettingsWindow()
{
    stopTimer();
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    // getIfExists, so a window destroyed with no list yet, or after shutdown, does not create one.
    if (auto* list = FloatingWindows::getIfExists())
        list->remove (this);

    // Stops listening before the content is destroyed along with the members.
    if (content != nullptr)
        content->removeComponentListener (this);
}

void SettingsWindow::moveToDesktop (juce::Component* c)
{
    if (c == nullptr || c->isOnDesktop())
        return;

    // Torn off in place: the window stays where it was on screen.
    const auto screenPosition = c->getScreenPosition();

    // The screen position is read before removal, while the parent still places the component, and
    // then becomes the desktop window's position.
    if (auto* parent = c->getParentComponent())
        parent->removeChildComponent (c);

    c->setTopLeftPosition (screenPosition);
    c->setAlwaysOnTop (true);
    c->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    c->setVisible (true);

    auto& list = FloatingWindows::get();
    // The contains check keeps each component recorded only once.
    if (! list.contains (c))
        list.add (c);

    c->toFront (true);

    if (auto* window = dynamic_cast<SettingsWindow*> (c))
        window->resized();
}

void SettingsWindow::removeAllFromDesktop()
{
    if (auto* list = FloatingWindows::getIfExists())
        list->deleteAll();
}

juce::Array<juce::Component*> SettingsWindow::getFloatingWindows()
{
    if (auto* list = FloatingWindows::getIfExists())
        return list->live();

    return {};
}

void SettingsWindow::closeSoon()
{
    juce::Component::SafePointer<SettingsWindow> safeThis (this);
    // The SafePointer makes the queued call do nothing if the window is already gone, for example
    // after removeAllFromDesktop or a second closeSoon.
    juce::MessageManager::callAsync ([safeThis]
    {
        if (auto* window = safeThis.getComponent())
            delete window;
    });
}

//==============================================================================
void SettingsWindow::mouseDown (const juce::MouseEvent& e)
{
    // Only presses on the frame itself within its top 30 pixels tear it off; presses on children
    // or lower down are ignored.
    if (e.eventComponent != this || e.y >= 30)
        return;

    moveToDesktop (this);
    // Dragging starts after the tear-off, so the dragger measures from the window's desktop
    // position.
    dragger.startDraggingComponent (this, e);
}

void SettingsWindow::mouseDrag (const juce::MouseEvent& e)
{
    // Inside a parent the window stays put; only a desktop window follows the mouse.
    if (isOnDesktop())
        dragger.dragComponent (this, e, nullptr);
}

void SettingsWindow::paint (juce::Graphics& g)
{
    shiftColours();

    const auto bounds = getLocalBounds();
    const auto highlight = findColour (StyleSheet::highlightColourId);

    drawBox (g, bounds.toFloat(), findColour (StyleSheet::backgroundColourId));

    // The title-bar shading runs from 0.6 alpha at the top to 0.33 at titleBarHeight.
    g.setGradientFill (juce::ColourGradient (highlight.withAlpha (0.6f), 0.0f, 0.0f,
                                             highlight.withAlpha (0.33f), 0.0f, (float) titleBarHeight, false));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) getWidth(), (float) titleBarHeight, 4.0f);

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (15.0f));
    g.drawText (title, 0, 0, getWidth(), titleBarHeight, juce::Justification::centred, true);

    g.setColour (highlight);
    g.drawRect (bounds, 1);
}

void SettingsWindow::resized()
{
    if (content != nullptr)
    {
        // Scaled about its own origin and placed at (4, 28) in the window.
        content->setTopLeftPosition (0, 0);
        content->setTransform (juce::AffineTransform::scale (scale).translated (4.0f, 28.0f));

        // Width adds 4 on each side and height 28 above and 4 below: content of 200 by 100 at
        // scale 1.5 gives 308 by 182.
        const int w = juce::roundToInt ((float) content->getWidth() * scale) + 8;
        const int h = juce::roundToInt ((float) content->getHeight() * scale) + 32;

        if (w != getWidth() || h != getHeight())
        {
            setSize (w, h);
            return; // resized again with the new size
        }
    }

    // Both buttons are 20 pixels square and 2 from the top, the close button 2 from the right edge
    // and the desktop button 2 to its left.
    closeButton.setBounds (getWidth() - 22, 2, 20, 20);
    desktopButton.setBounds (closeButton.getX() - 22, 2, 20, 20);
    desktopButton.setVisible (! isOnDesktop());
}

void SettingsWindow::childBoundsChanged (juce::Component* child)
{
    // Only size changes of the owned content matter.
    if (child == nullptr || child != content.get())
        return;

    const int w = juce::roundToInt ((float) content->getWidth() * scale) + 8;
    const int h = juce::roundToInt ((float) content->getHeight() * scale) + 28;

    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds().withSizeKeepingCentre (w, h));
    else
        setSize (w, h);

    resized();
}

void SettingsWindow::componentVisibilityChanged (juce::Component& c)
{
    // Hiding the content closes the window.
    if (&c == content.get() && ! c.isVisible())
        closeSoon();
}

void SettingsWindow::timerCallback()
{
    // Once the window is on the desktop the timer has nothing left to do; no code here returns it
    // to a parent.
    if (isOnDesktop())
    {
        stopTimer();
        return;
    }

    // Tears the window off when the process loses the foreground or nothing has keyboard focus,
    // then stops checking.
    if (! juce::Process::isForegroundProcess() || juce::Component::getCurrentlyFocusedComponent() == nullptr)
    {
        moveToDesktop (this);
        stopTimer();
    }
}

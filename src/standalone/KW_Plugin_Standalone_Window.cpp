#include "standalone/KW_Plugin_Standalone_Window.h"

#include "services/MySharedData.h"
#include "shell/AP_Editor.h"
#include "ui/ResizeGrip.h"
#include "ui/WindowManagerState.h"

#include <utility>

namespace
{
/** The framework's window background colour id. */
constexpr int frameworkBackgroundColourId = 10000;

juce::ComponentBoundsConstrainer* getConstrainerOf (juce::Component& content)
{
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (&content))
        return editor->getConstrainer();
    return nullptr;
}
} // namespace

KW_Plugin_Standalone_Window::KW_Plugin_Standalone_Window (const juce::String& title,
                                                          juce::AudioProcessorEditor* editor,
                                                          std::shared_ptr<MySharedData> shared)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::allButtons, true),
      sharedData (std::move (shared))
{
    setTitleBarHeight (titleBarHeight);
    setResizable (true, false);

    // No smaller than the editor shown whole: the header's menu holds the
    // audio set-up and the settings, which the mini view would hide. A drag
    // of the border stops there; a smaller size from the window manager
    // (which JUCE's own title bar leaves without the limit) makes the
    // editor take its smallest whole size, which the window then follows.
    if (auto* whole = dynamic_cast<AP_Editor*> (editor))
        whole->keepWhole();
    if (auto* limits = editor != nullptr ? editor->getConstrainer() : nullptr)
    {
        const auto border = getContentComponentBorder();
        borderDrag.setMinimumSize (limits->getMinimumWidth() + border.getLeftAndRight(),
                                   limits->getMinimumHeight() + border.getTopAndBottom());
    }
    setConstrainer (&borderDrag);

    const int editorWidth = editor != nullptr ? editor->getWidth() : 0;
    const int editorHeight = editor != nullptr ? editor->getHeight() : 0;
    centreWithSize (juce::jmax (editorWidth, 500), juce::jmax (editorHeight, 200));
    setWantsKeyboardFocus (true);

    if (editor != nullptr)
    {
        // Resizes the window around the editor, keeping its top-left corner.
        setContentOwned (editor, true);
        editor->resized();
        keepInsideWorkArea();
    }

    setVisible (true);
}

KW_Plugin_Standalone_Window::~KW_Plugin_Standalone_Window()
{
    clearContentComponent();
    // The border and the peer keep no pointer to a member that goes first.
    setConstrainer (nullptr);
}

void KW_Plugin_Standalone_Window::paint (juce::Graphics& g)
{
    auto& look = getLookAndFeel();
    g.fillAll (look.findColour (frameworkBackgroundColourId));

    if (! isFullScreen())
        look.drawResizableWindowBorder (g, getWidth(), getHeight(), getBorderThickness(), *this);

    const auto titleArea = getTitleBarArea();

    if (titleArea.isEmpty())
        return;

    // The title text goes between the title-bar buttons (they sit on the right).
    int titleRight = titleArea.getWidth() - 6;

    for (auto* button : { getMinimiseButton(), getMaximiseButton(), getCloseButton() })
        if (button != nullptr)
            titleRight = juce::jmin (titleRight, button->getX() - button->getX() / 8);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (titleArea);
    g.setOrigin (titleArea.getPosition());
    look.drawDocumentWindowTitleBar (*this, g, titleArea.getWidth(), titleArea.getHeight(),
                                     6, juce::jmax (1, titleRight - 6), nullptr, false);

    if (statusNote.isNotEmpty())
    {
        g.setColour (findColour (juce::DocumentWindow::textColourId).withMultipliedAlpha (0.75f));
        g.setFont ((float) titleArea.getHeight() * 0.6f);
        g.drawText (statusNote, 8, 0, titleArea.getWidth() / 3, titleArea.getHeight(), juce::Justification::centredLeft, true);
    }
}

void KW_Plugin_Standalone_Window::setStatusNote (const juce::String& note)
{
    if (note != statusNote)
    {
        statusNote = note;
        repaint();
    }
}

juce::Rectangle<int> KW_Plugin_Standalone_Window::getWorkArea() const
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

void KW_Plugin_Standalone_Window::maximiseButtonPressed()
{
    draggedBounds.reset();

    // Maximised by the window manager: only it can give the window back
    // its earlier size and place (any size the window asked for would be
    // refused); the window learns that it has from the new size.
    heldByWindowManager = WindowManagerState::holdsSize (*this);
    if (heldByWindowManager)
    {
        WindowManagerState::askToLetGo (*this);
        showMaximisedState();
        return;
    }

    auto* editor = getContentComponent();
    if (editor == nullptr)
        return;

    if (maximised)
    {
        restoreFromMaximised();
        return;
    }

    if (getWorkArea().isEmpty())
        return;

    restorePosition = getPosition();
    restoreEditorWidth = editor->getWidth();
    maximised = true;
    fitToWorkArea();
    showMaximisedState();
}

void KW_Plugin_Standalone_Window::showMaximisedState()
{
    if (auto* button = getMaximiseButton())
        button->setToggleState (isMaximised(), juce::dontSendNotification);
}

bool KW_Plugin_Standalone_Window::waitForWindowManagerToLetGo (juce::Rectangle<int> bounds)
{
    if (! draggedBounds.has_value())
    {
        // A move (a drag of the title bar) is left to the window manager.
        if (! heldByWindowManager || bounds.withZeroOrigin() == getLocalBounds())
            return false;

        // The drag's sizes wait until the window manager has let go: one
        // sent before would be refused, and one sent meanwhile could be
        // overtaken by the window following the size from before that the
        // window manager gives back on the way.
        WindowManagerState::askToLetGo (*this);
    }

    draggedBounds = bounds;
    return true;
}

bool KW_Plugin_Standalone_Window::endMaximiseByGripDrag (juce::Component& editor)
{
    // A drag of the editor's grip is the user's choice of size, as a drag
    // of the border is: it ends the maximised state rather than being
    // fitted back into the maximised window.
    maximised = false;

    const auto border = getContentComponentBorder();
    const auto asked = getBounds().withSize (editor.getWidth() + border.getLeftAndRight(),
                                             editor.getHeight() + border.getTopAndBottom());
    if (waitForWindowManagerToLetGo (asked))
        return true;

    showMaximisedState();
    return false;
}

void KW_Plugin_Standalone_Window::BorderDrag::applyBoundsToComponent (juce::Component& component,
                                                                      juce::Rectangle<int> bounds)
{
    if (&component == &window && window.waitForWindowManagerToLetGo (bounds))
        return;

    juce::ComponentBoundsConstrainer::applyBoundsToComponent (component, bounds);
}

void KW_Plugin_Standalone_Window::restoreFromMaximised()
{
    maximised = false;

    if (auto* editor = getContentComponent())
    {
        const juce::ScopedValueSetter<bool> guard (adjusting, true);
        // The editor settles its own height for that width (the strip may
        // have opened or closed meanwhile); the window then takes its size
        // and earlier place in one request, so the window manager never
        // shows (or reports) the size at the maximised place on the way.
        {
            const juce::ScopedValueSetter<bool> hold (placing, true);
            editor->setSize (restoreEditorWidth, editor->getHeight());
        }
        placeAroundEditor (restorePosition);
    }
    showMaximisedState();
}

void KW_Plugin_Standalone_Window::placeAroundEditor (juce::Point<int> topLeft)
{
    if (auto* editor = getContentComponent())
    {
        const auto border = getContentComponentBorder();
        setBounds (topLeft.x, topLeft.y, editor->getWidth() + border.getLeftAndRight(),
                   editor->getHeight() + border.getTopAndBottom());
    }
}

void KW_Plugin_Standalone_Window::fitToWorkArea()
{
    auto* editor = getContentComponent();
    const auto area = getWorkArea();
    if (editor == nullptr || area.isEmpty())
        return;

    // The editor takes its size first; the window then takes that size and
    // its place in one request, never a size the work area can't hold.
    const juce::ScopedValueSetter<bool> guard (adjusting, true);
    {
        const juce::ScopedValueSetter<bool> hold (placing, true);
        fitEditorInto (*editor, getContentComponentBorder().subtractedFrom (area));
    }

    const int width = editor->getWidth() + getContentComponentBorder().getLeftAndRight();
    placeAroundEditor ({ area.getX() + juce::jmax (0, (area.getWidth() - width) / 2), area.getY() });
    fittedSize = { getWidth(), getHeight() };
}

void KW_Plugin_Standalone_Window::keepInsideWorkArea()
{
    auto* editor = getContentComponent();
    const auto area = getWorkArea();
    if (editor == nullptr || area.isEmpty())
        return;

    // Larger than the work area (the editor's opening size can only guess
    // at the display the window lands on): the editor takes the largest
    // size it allows inside, and the window that size in one request.
    if (getWidth() > area.getWidth() || getHeight() > area.getHeight())
    {
        const juce::ScopedValueSetter<bool> guard (adjusting, true);
        {
            const juce::ScopedValueSetter<bool> hold (placing, true);
            fitEditorInto (*editor, getContentComponentBorder().subtractedFrom (area));
        }
        placeAroundEditor (getPosition());
    }

    const auto inside = getBounds().constrainedWithin (area);
    if (inside.getPosition() != getPosition())
        setTopLeftPosition (inside.getPosition());
}

void KW_Plugin_Standalone_Window::liftAboveWorkAreaBottom()
{
    // The editor narrows for rows the screen below it is too short for, as
    // far as its whole layout goes; what it still can't fit moves the
    // window up, as far as the work area's top.
    const auto area = getWorkArea();
    const int overflow = getBottom() - area.getBottom();
    if (! area.isEmpty() && overflow > 0 && getY() > area.getY())
        setTopLeftPosition (getX(), juce::jmax (area.getY(), getY() - overflow));
}

void KW_Plugin_Standalone_Window::fitEditorInto (juce::Component& editor, juce::Rectangle<int> room)
{
    // The editor keeps its aspect ratio and limits; its own rounding may give
    // a pixel more height than asked for, so the room shrinks until it fits.
    for (int attempt = 0; attempt < 8 && ! room.isEmpty(); ++attempt)
    {
        juce::Rectangle<int> size (0, 0, room.getWidth(), room.getHeight());
        if (auto* editorLimits = getConstrainerOf (editor))
            editorLimits->checkBounds (size, editor.getBounds(), {}, false, false, false, false);

        editor.setSize (size.getWidth(), size.getHeight());

        const int overflow = editor.getHeight() - room.getHeight();
        if (overflow <= 0 && editor.getWidth() <= room.getWidth())
            break;
        room.setHeight (room.getHeight() - juce::jmax (1, overflow));
    }
}

void KW_Plugin_Standalone_Window::fitEditorToWindow()
{
    auto* editor = getContentComponent();
    if (editor == nullptr)
        return;

    const juce::ScopedValueSetter<bool> guard (adjusting, true);
    const auto room = getContentComponentBorder().subtractedFrom (getLocalBounds());
    fitEditorInto (*editor, room);
    editor->setTopLeftPosition (room.getX() + juce::jmax (0, (room.getWidth() - editor->getWidth()) / 2), room.getY());
}

void KW_Plugin_Standalone_Window::followEditor()
{
    auto* editor = getContentComponent();
    if (editor == nullptr)
        return;

    heldByWindowManager = WindowManagerState::holdsSize (*this);
    showMaximisedState();
    if (heldByWindowManager)
    {
        fitEditorToWindow();
        return;
    }

    // Maximised, the window keeps to the work area: the editor is fitted
    // there again for its new shape, without the window first taking the
    // editor's own size (which may be more than the work area holds).
    if (maximised)
    {
        fitToWorkArea();
        return;
    }

    const juce::ScopedValueSetter<bool> guard (adjusting, true);
    juce::DocumentWindow::childBoundsChanged (editor);
}

void KW_Plugin_Standalone_Window::resized()
{
    // A size from outside: whether the window manager holds the window at
    // it decides whether the window may follow the editor.
    if (! adjusting)
        heldByWindowManager = WindowManagerState::holdsSize (*this);

    // The window manager has let go of the window as a drag of its border
    // asked, giving it its size from before: the window takes the dragged
    // size instead, before the editor is laid out for the other one (the
    // window would then ask for that after the drag's).
    if (draggedBounds.has_value() && ! heldByWindowManager && ! adjusting)
    {
        const auto given = getLocalBounds();
        const auto dragged = *std::exchange (draggedBounds, std::nullopt);
        setBounds (dragged);
        if (dragged.withZeroOrigin() != given)
            return; // laid out for the dragged size inside setBounds
    }

    const juce::ScopedValueSetter<bool> outside (outsideSize, ! adjusting);

    // A size the window did not choose itself (a drag of its border) ends
    // the maximised state, before the editor follows it; the window
    // manager's maximise over it does not, and its un-maximise gives back
    // the size "+" fitted.
    if (maximised && ! adjusting && ! heldByWindowManager && juce::Point<int> (getWidth(), getHeight()) != fittedSize)
        maximised = false;

    if (heldByWindowManager && ! adjusting)
    {
        // The editor takes the whole inside first and settles its own size
        // for it, which the window must not follow; then it is fitted in.
        {
            const juce::ScopedValueSetter<bool> guard (adjusting, true);
            juce::DocumentWindow::resized();
        }
        fitEditorToWindow();
    }
    else
    {
        juce::DocumentWindow::resized();
    }

    showMaximisedState();
}

void KW_Plugin_Standalone_Window::childBoundsChanged (juce::Component* child)
{
    // The editor settled its own size inside a size from outside, or
    // changed it by itself (the modulation strip opened, say), in the middle
    // of its own layout. The window follows it once that is done and the
    // window manager has told what it did (it may say that it maximised the
    // window only after giving it the size): a window the window manager
    // holds keeps its size, and the editor is fitted in instead; a window
    // maximised by "+" keeps to the work area, and the editor is fitted
    // there. The editor lays itself out for a size given in the middle of
    // its own layout only once it is done, so it can't be fitted before.
    if (child == getContentComponent() && ((adjusting && heldByWindowManager) || placing))
        return;

    // The editor's grip dragged while maximised: the window takes the
    // editor's new size (once the window manager has let go, when it holds
    // the window), unlike a shape the editor takes by itself.
    if (child == getContentComponent() && ! adjusting && isMaximised() && isOwnResizeGripHeld (*child)
        && endMaximiseByGripDrag (*child))
        return;

    if (child == getContentComponent() && ! adjusting && (heldByWindowManager || outsideSize || maximised))
    {
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<KW_Plugin_Standalone_Window> (this)]
        {
            if (safeThis != nullptr)
                safeThis->followEditor();
        });
        return;
    }

    const bool byItself = child == getContentComponent() && ! adjusting && ! isOwnResizeGripHeld (*child);
    {
        const juce::ScopedValueSetter<bool> guard (adjusting, true);
        juce::DocumentWindow::childBoundsChanged (child);
    }

    // The editor changed its own shape (its rows): the window stays on screen.
    if (byItself)
        liftAboveWorkAreaBottom();
}

void KW_Plugin_Standalone_Window::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

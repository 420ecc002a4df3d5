#include "shell/AP_Editor.h"

#include "core/InternalPlugin.h"
#include "services/MySharedData.h"
#include "shell/AP_EditorScreenRoom.h"
#include "ui/EmbeddingWindow.h"
#include "ui/KW_Button.h"
#include "ui/OwnDisplayErrors.h"
#include "ui/ResizeGrip.h"
#include "ui/StyleSheet.h"
#include "ui/UiSession.h"

#include <cmath>
#include <utility>

namespace
{
// Below this share of the design width the editor leaves the scaled layout.
constexpr float minimumScale = 0.985f;

StyleSheet* defaultStyleSheet()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

bool hasMiniView (const juce::Component* content)
{
    return content != nullptr && (bool) content->getProperties().getWithDefault ("miniview", false);
}

/** Gives the default style sheet the theme colour kept in `settings` and tells
    the editor's window; the settings lock is held only while reading. */
void applyRememberedSeedColour (const juce::ValueTree& settings, juce::Component& editor)
{
    juce::String text;
    {
        const juce::ScopedLock sl (MySharedData::getSettingsLock());
        text = settings
                   .getProperty (
                       "UISeedColor",
                       juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColourId).toString())
                   .toString();
    }

    if (text.isNotEmpty())
    {
        if (auto* style = defaultStyleSheet())
        {
            style->setSeedColour (juce::Colour::fromString (text));
            if (auto* top = editor.getTopLevelComponent())
                top->sendLookAndFeelChange();
        }
    }
}
} // namespace

AP_Editor::AP_Editor (juce::Component* content, InternalPlugin* processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processor (processorToEdit),
      layout (content, processorToEdit),
      sharedData (getSharedData())
{
    // The widgets inside refresh while this editor is on screen, whatever
    // other editors of the process do.
    if (sharedData != nullptr)
        UiSession::get (*sharedData).addEditorRoot (*this);

    // The layout, the only visible child; keys come here first.
    addAndMakeVisible (layout);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    // The theme colour a master instance remembers.
    juce::ValueTree settings;
    if (sharedData != nullptr && processor != nullptr)
        settings = sharedData->getSettings (processor->getName());

    if (processor != nullptr && processor->isMasterProcessor() && settings.isValid())
        applyRememberedSeedColour (settings, *this);

    // The debugging toggle, hidden until a resize while debugging.
    addChildComponent (d2dButton);
    d2dButton.setClickingTogglesState (true);
    d2dButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::green);
    d2dButton.setColour (StyleSheet::highlightColourId, juce::Colours::green);

    // At least 300 x 200.
    if (layout.getWidth() < 300)
        layout.setSize (300, layout.getHeight());
    if (layout.getHeight() < 200)
        layout.setSize (layout.getWidth(), 200);

    // Resize limits and the fixed aspect ratio of the design size.
    const int w = layout.getWidth();
    const int h = layout.getHeight();
    if (hasMiniView (getContent()))
        constrainer.setSizeLimits (w / 4, h / 4, (int) (2.5 * w), (int) (2.5 * h));
    else
        constrainer.setSizeLimits (w, h, (int) (2.5 * w), (int) (2.5 * h));
    constrainer.setLayoutExtent (w, layout.getY() + h, layout.getY() + layout.getHeightWithoutRows());
    setConstrainer (&constrainer);
    setResizable (true, true);

    // The width every instance remembers, as one that opens whole and on
    // screen.
    juce::var remembered;
    if (settings.isValid())
    {
        const juce::ScopedLock sl (MySharedData::getSettingsLock());
        remembered = settings.getProperty ("width");
    }

    const int width = openingWidth (remembered);
    setSize (width, constrainer.heightForWidth (width));
    layout.resized();

    // The usage session (the processor acts once, and only as a master).
    if (processor != nullptr)
        processor->startUsageSession();

    // Presses anywhere in the window reach mouseDown and mouseUp.
    addMouseListener (this, true);

    // Inside a host, X errors of JUCE's connection (a request naming a
    // window the host has just destroyed) must not reach the host's handler.
    OwnDisplayErrors::keepFromHost();
}

AP_Editor::~AP_Editor()
{
    removeMouseListener (this);

    // The look and size go into the settings before anything is torn down.
    if (sharedData != nullptr && processor != nullptr)
    {
        auto settings = sharedData->getSettings (processor->getName());
        if (settings.isValid())
        {
            const auto seed = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColourId);
            const auto text = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::textColourId);
            const auto back = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::backgroundColourId);

            const juce::ScopedLock sl (MySharedData::getSettingsLock());
            settings.setProperty ("UISeedColor", seed.toString(), nullptr);
            settings.setProperty ("contrast", std::abs (text.getPerceivedBrightness() - back.getPerceivedBrightness()), nullptr);
            settings.setProperty ("sat", seed.getSaturation(), nullptr);
            // The size chosen, not one the rows shown at the time made it
            // take, nor one that would open without the header.
            const int width = usableWidth (constrainer.widthToRemember (chosenWidth > 0 ? chosenWidth : getWidth()));
            settings.setProperty ("width", width, nullptr);
            settings.setProperty ("height", constrainer.heightWithoutRowsForWidth (width), nullptr);
        }
    }

    if (engaged && processor != nullptr)
    {
        engaged = false;
        processor->enabledParam.setValueInternal (0.0f, true, 0.0);
        processor->enabledParam.endGesture();
    }

    if (sharedData != nullptr)
        UiSession::get (*sharedData).editorLeftScreen (*this);
}

//==============================================================================
void AP_Editor::resized()
{
    if (inResized)
        return;

    const juce::ScopedValueSetter<bool> guard (inResized, true);

    const int lw = juce::jmax (1, layout.getWidth());
    const int lh = juce::jmax (1, layout.getHeight());

    // 1. The shape follows the layout's unscaled size.
    const int bottom = layout.getY() + lh;
    const bool rowsChanged = lastLayoutBottom != 0 && bottom != lastLayoutBottom;
    lastLayoutBottom = bottom;
    constrainer.setLayoutExtent (lw, bottom, layout.getY() + layout.getHeightWithoutRows());
    noteWidth();

    // 2. Scale of the window against the layout's design size. When rows
    // show or hide, an editor that a window too short for its rows had
    // narrowed asks for the width chosen again (where the window still
    // can't follow, it is narrowed again), and narrows where the screen
    // below it is too short for its new height. An editor kept whole takes
    // the narrowest scaled layout for any narrower size (a window
    // manager's, which knows no limit).
    int width = rowsChanged && getWidth() < chosenWidth ? chosenWidth : getWidth();
    if (rowsChanged)
        width = widestOnScreen (width);
    if (wholeOnly)
        width = juce::jmax (width, narrowestScaledWidth());
    const float s = (float) width / (float) lw;

    if (s >= minimumScale)
    {
        // 3. The whole layout scaled; the height follows the width.
        layout.setMiniView (false);
        layout.setTransform (juce::AffineTransform::scale (s));
        layout.resized();

        const int target = constrainer.heightForWidth (width);
        if (getWidth() != width || getHeight() != target)
            setSize (width, target);
    }
    else if (hasMiniView (getContent()))
    {
        // 4. The mini view: the content takes the editor's whole area.
        layout.setMiniView (true);
        layout.setTransform ({});
        layout.resized();
    }
    else
    {
        // 5. Without a mini view the editor returns to its design size.
        layout.setTransform ({});
        layout.resized();
        setSize (layout.getWidth(), layout.getHeight());
    }

    // 6. The debugging toggle.
    if (sharedData != nullptr && UiSession::get (*sharedData).debugView)
    {
        d2dButton.setBounds (15, 40, 60, 30);
        d2dButton.setVisible (true);
        d2dButton.toFront (false);
    }

    // 7. The vignette follows the new size.
    layout.markBackgroundDirty();

    // A width set above is the editor's own (its design size, or the one
    // chosen).
    noteWidth();
    askHostForOwnSize();
}

void AP_Editor::askHostForOwnSize()
{
    // Only a shown editor (before the view is attached the host takes the
    // editor's size when it asks for it), and only where the host's window
    // reaches past the editor: a band of it would stay unpainted.
    auto* parent = getParentComponent();
    if (processor == nullptr || parent == nullptr || ! isShowing())
        return;

    // An LV2 host's window is measured once the host has had its say.
    if (processor->wrapperType == juce::AudioProcessor::wrapperType_LV2)
    {
        triggerAsyncUpdate();
        return;
    }

    if (processor->wrapperType != juce::AudioProcessor::wrapperType_VST3)
        return;

    const auto hostSize = parent->getLocalBounds();
    if (! leavesHostAreaUnfilled())
    {
        hostSizeLeft = {};
        return;
    }

    if (std::exchange (hostSizeLeft, hostSize) != hostSize)
        triggerAsyncUpdate();
}

bool AP_Editor::leavesHostAreaUnfilled() const
{
    auto* parent = getParentComponent();
    const auto shown = getBoundsInParent();
    return parent != nullptr && (parent->getWidth() > shown.getRight() || parent->getHeight() > shown.getBottom());
}

void AP_Editor::handleAsyncUpdate()
{
    if (! isShowing())
        return;

    if (processor->wrapperType == juce::AudioProcessor::wrapperType_VST3)
    {
        // The wrapper hears of the editor's size as it does of any change of
        // it, and hands it to the host.
        if (leavesHostAreaUnfilled())
            getParentComponent()->childBoundsChanged (this);
        return;
    }

    // An LV2 host hears of every size the editor takes, but a resizable GTK
    // window only ever grows to it, and its window holding the editor's
    // keeps the room the editor no longer fills (JUCE's wrapper, whose
    // window the host may leave at the editor's size, never sees it).
    const auto area = EmbeddingWindow::findArea (*this);
    if (! area.has_value() || (area->getWidth() <= getWidth() && area->getHeight() <= getHeight()))
    {
        hostSizeLeft = {};
        shrinkTries = 0;
        return;
    }

    if (*area == hostSizeLeft)
        return;

    // The host's window is asked to shrink as a drag of its border would
    // shrink it: not while a button is held anywhere (a drag of the host's
    // border or of the editor's corner), which the resize would fight, and
    // not before the host has lowered its minimum size to the editor's
    // (until it has, the window manager would refuse). A host whose
    // minimum stays larger is asked all the same after a while.
    const auto retryLater = [this]
    {
        juce::Component::SafePointer<AP_Editor> safeThis (this);
        juce::Timer::callAfterDelay (hostRetryMs,
                                     [safeThis]
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->triggerAsyncUpdate();
                                     });
    };

    if (juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
    {
        retryLater();
        return;
    }

    if (EmbeddingWindow::shrinkHostWindowToFit (*this, ++shrinkTries > maxShrinkTries)
        == EmbeddingWindow::Shrink::notYet)
    {
        retryLater();
        return;
    }

    hostSizeLeft = *area;
    shrinkTries = 0;
}

void AP_Editor::parentSizeChanged()
{
    // A host's new size that leaves the editor's own as it was (a window
    // that keeps its size when the editor asks for a smaller one) changes
    // nothing of the editor's, and reaches it only here.
    askHostForOwnSize();
}

void AP_Editor::noteWidth()
{
    if (getWidth() == lastWidth)
        return;

    lastWidth = getWidth();
    const bool narrowedByRows = constrainer.takeNarrowedByRows (lastWidth);
    const int narrowedTo = std::exchange (narrowedForRowsOnScreen, 0);
    const bool narrowedForScreen = narrowedTo > 0 && narrowedTo == lastWidth;
    if (! narrowedByRows && ! narrowedForScreen)
        chosenWidth = lastWidth;
}

int AP_Editor::narrowestScaledWidth() const
{
    // The scale test of resized, to the pixel.
    const int lw = juce::jmax (1, layout.getWidth());
    int width = (int) std::ceil (minimumScale * (float) lw);
    while (width > 1 && (float) (width - 1) / (float) lw >= minimumScale)
        --width;
    while ((float) width / (float) lw < minimumScale)
        ++width;
    return width;
}

int AP_Editor::usableWidth (int width) const
{
    const int narrowest = narrowestScaledWidth();
    return juce::jlimit (narrowest, juce::jmax (narrowest, constrainer.getMaximumWidth()), width);
}

int AP_Editor::openingWidth (const juce::var& remembered) const
{
    // Nothing usable remembered (none, zero or less, not a number): the
    // design width. One narrower than the scaled layout (remembered from a
    // moment the editor was squeezed into its mini view) opens at the
    // narrowest that shows the header and the whole product instead.
    const double stored = remembered.isVoid() ? 0.0 : (double) remembered;
    int width = std::isfinite (stored) && stored >= 1.0 ? (int) juce::jmin (stored, 1.0e6) : layout.getWidth();
    width = usableWidth (width);

    // Where the editor's window will go is not known yet: on the main
    // display, whose work area holds the window around the editor too.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        const juce::Rectangle<int> room (display->userArea.getWidth() - windowFrameWidth,
                                         display->userArea.getHeight() - windowFrameHeight);
        if (! room.isEmpty())
            width = juce::jmax (narrowestScaledWidth(), juce::jmin (width, constrainer.widestFitting (room)));
    }
    return width;
}

int AP_Editor::widestOnScreen (int width)
{
    const auto tallest = AP_EditorScreenRoom::tallestOnScreen (*this);
    if (! tallest.has_value() || constrainer.heightForWidth (width) <= *tallest)
        return width;

    // Narrower, as when maximised, down to the narrowest scaled layout: the
    // mini view would hide the rows just opened. The width chosen stays the
    // one to come back to.
    const int fitting = juce::jlimit (juce::jmin (width, narrowestScaledWidth()), width,
                                      constrainer.widestFitting ({ width, *tallest }));
    narrowedForRowsOnScreen = fitting != getWidth() ? fitting : 0;
    return fitting;
}

juce::Rectangle<int> AP_Editor::getSmallestWholeSize() const
{
    const int narrowest = narrowestScaledWidth();
    return { narrowest, constrainer.heightWithoutRowsForWidth (narrowest) };
}

void AP_Editor::keepWhole()
{
    const auto smallest = getSmallestWholeSize();
    constrainer.setMinimumSize (smallest.getWidth(), smallest.getHeight());
    wholeOnly = true;
    if (getWidth() < smallest.getWidth())
        setSize (smallest.getWidth(), smallest.getHeight());
}

//==============================================================================
void AP_Editor::FittingConstrainer::setLayoutExtent (int layoutWidth, int layoutBottom, int layoutBottomWithoutRows)
{
    extentWidth = layoutWidth;
    extentBottom = layoutBottom;
    bareBottom = juce::jmin (layoutBottom, layoutBottomWithoutRows);
    setFixedAspectRatio ((double) layoutWidth / (double) juce::jmax (1, layoutBottom));
}

int AP_Editor::FittingConstrainer::heightAt (int width, int bottom) const
{
    // The same arithmetic as the scaled layout's own, to the pixel.
    const float scale = (float) width / (float) juce::jmax (1, extentWidth);
    return (int) ((float) bottom * scale + (float) footHeight);
}

int AP_Editor::FittingConstrainer::widestWithin (int height, int widest, int bottom) const
{
    // From the arithmetic's inverse, then to the pixel.
    const double estimate = (double) (height - footHeight + 1) * extentWidth / juce::jmax (1, bottom);
    int width = (int) juce::jlimit (1.0, (double) juce::jmax (1, widest), estimate);
    while (width > 0 && heightAt (width, bottom) > height)
        --width;
    while (width < widest && heightAt (width + 1, bottom) <= height)
        ++width;
    return width;
}

int AP_Editor::FittingConstrainer::narrowestReaching (int height) const
{
    // Never beyond the maximum, which holds the width anyway.
    return juce::jmax (1,
                       juce::jmin (widestWithin (height - 1, getMaximumWidth(), extentBottom) + 1, getMaximumWidth()));
}

int AP_Editor::FittingConstrainer::widestFittingAt (juce::Rectangle<int> area, int bottom) const
{
    // Below the minimum nothing fits.
    const int cap = juce::jmax (getMinimumWidth(), juce::jmin (area.getWidth(), getMaximumWidth()));
    return juce::jmax (getMinimumWidth(), 1, widestWithin (area.getHeight(), cap, bottom));
}

int AP_Editor::FittingConstrainer::widthToRemember (int width) const
{
    // The host's window may not have followed the rows yet: without them,
    // the width fits or it doesn't.
    return lastHostWindow.has_value() ? juce::jmin (width, widestFittingAt (*lastHostWindow, bareBottom)) : width;
}

bool AP_Editor::FittingConstrainer::takeNarrowedByRows (int width) noexcept
{
    return std::exchange (narrowedByRows, std::nullopt) == width;
}

bool AP_Editor::FittingConstrainer::isOwnCornerDragged() const
{
    return isOwnResizeGripHeld (editor);
}

std::optional<juce::Rectangle<int>> AP_Editor::FittingConstrainer::findHostWindow (juce::Rectangle<int> request) const
{
    // JUCE's LV2 wrapper asks for the whole of the editor's parent, its own
    // window, whenever that window changes size.
    auto* parent = editor.getParentComponent();
    if (parent == nullptr)
        return std::nullopt;

    const auto parentArea = editor.getLocalArea (parent, parent->getLocalBounds());
    if (request != juce::Rectangle<int> (parentArea.getWidth(), parentArea.getHeight()))
        return std::nullopt;

    return EmbeddingWindow::findArea (editor);
}

AP_Editor::FittingConstrainer::Widths AP_Editor::FittingConstrainer::widthsInHostArea (juce::Rectangle<int> request,
                                                                                       juce::Rectangle<int> previous,
                                                                                       juce::Rectangle<int> hostWindow,
                                                                                       bool dragging)
{
    // The wrapper sizes its window after the editor's every change of size,
    // then the editor after its window: the editor's own size comes back,
    // however much room the host has given. The host's window is seen all
    // the same.
    if (request == previous.withZeroOrigin())
    {
        lastHostWindow = hostWindow;
        return { previous.getWidth(), previous.getWidth() };
    }

    // A window the host has changed is filled, and so is a new area a host
    // hands over before its window follows (JUCE's own LV2 host). The same
    // window again (a host that never shrinks its window answers the
    // editor's smaller size with its old size, during the drag or long
    // after), or any during a drag of the corner, which the pointer leads,
    // only keeps the editor inside it.
    const bool changed = lastHostWindow != hostWindow || (request != hostWindow && lastHostArea != request);
    lastHostArea = request;
    lastHostWindow = hostWindow;

    const auto inside = [&] (int fitting)
    { return changed && ! dragging ? fitting : juce::jmin (previous.getWidth(), fitting); };
    return { inside (widestFitting (request)), inside (widestFittingAt (request, bareBottom)) };
}

int AP_Editor::FittingConstrainer::widthForCornerDrag (juce::Rectangle<int> request,
                                                       juce::Rectangle<int> previous) const
{
    // JUCE's rule for a corner: the editor follows the edge the pointer
    // pushed further, by the height's own arithmetic (foot included).
    const int width = juce::jlimit (getMinimumWidth(), juce::jmax (getMinimumWidth(), getMaximumWidth()),
                                    juce::jmax (request.getWidth(), narrowestReaching (request.getHeight())));

    // Pulled inward both ways, the editor never grows.
    if (request.getWidth() <= previous.getWidth() && request.getHeight() <= previous.getHeight())
        return juce::jmin (width, previous.getWidth());
    return width;
}

void AP_Editor::FittingConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                                 const juce::Rectangle<int>& previousBounds,
                                                 const juce::Rectangle<int>& limits, bool isStretchingTop,
                                                 bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    if (extentWidth <= 0 || extentBottom <= 0 || bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
    {
        ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                 isStretchingBottom, isStretchingRight);
        return;
    }

    const bool dragging = isOwnCornerDragged();
    Widths widths {};
    bool ownSize = false;
    if (const auto hostWindow = findHostWindow (bounds))
    {
        ownSize = bounds == previousBounds.withZeroOrigin();
        widths = widthsInHostArea (bounds, previousBounds, *hostWindow, dragging);
    }
    else if (dragging)
    {
        const int width = widthForCornerDrag (bounds, previousBounds);
        widths = { width, width };
    }
    else
    {
        widths = { widestFitting (bounds), widestFittingAt (bounds, bareBottom) };
    }

    narrowedByRows.reset();
    if (widths.shown < widths.withoutRows)
        narrowedByRows = widths.shown;

    // The editor's own size handed back stays as it is; any other takes the
    // height of its width.
    const auto size = ownSize ? previousBounds : bounds.withWidth (widths.shown);
    const int w = size.getWidth();
    const int h = size == previousBounds ? size.getHeight() : heightForWidth (w);

    // Anchored at the edges that stay where they are.
    const int x = isStretchingLeft ? bounds.getRight() - w : bounds.getX();
    const int y = isStretchingTop ? bounds.getBottom() - h : bounds.getY();
    bounds = { x, y, w, h };
}

void AP_Editor::childBoundsChanged (juce::Component* child)
{
    if (child == &layout)
        resized();
}

//==============================================================================
bool AP_Editor::keyPressed (const juce::KeyPress& key)
{
    if (layout.keyPressed (key))
        return true;

    // Plain printable keys never reach the host.
    return key.getTextDescription().length() == 1;
}

bool AP_Editor::keyStateChanged (bool isKeyDown)
{
    return layout.keyStateChanged (isKeyDown);
}

//==============================================================================
void AP_Editor::mouseDown (const juce::MouseEvent& e)
{
    if (processor == nullptr || engaged)
        return;

    // A press on the "Live" switch that has just switched Live mode off
    // leaves the processor playing: Live mode held "Enabled" at 0 between
    // presses, and outside Live mode nothing would ever bring it back.
    auto& liveButton = layout.getLiveButton();
    if ((e.eventComponent == &liveButton || liveButton.isParentOf (e.eventComponent)) && liveButton.isEnabled()
        && ! e.mods.isPopupMenu() && processor->liveParam.getRealValue() != 1.0f)
    {
        if (processor->enabledParam.getRealValue() == 0.0f)
        {
            processor->enabledParam.beginGesture();
            processor->enabledParam.setValueInternal (1.0f, true, 0.0);
            processor->enabledParam.endGesture();
        }
        return;
    }

    // While "Live" is on, a press anywhere engages "Enabled" until the release.
    if (processor->liveParam.getRealValue() == 1.0f)
    {
        engaged = true;
        processor->enabledParam.beginGesture();
        processor->enabledParam.setValueInternal (1.0f, true, 0.0);
    }
}

void AP_Editor::mouseUp (const juce::MouseEvent&)
{
    if (processor == nullptr || ! engaged)
        return;

    // The gesture this press began always ends. "Enabled" drops back to 0
    // only while "Live" is still on: a press that switched "Live" off (its
    // own switch, a key or the host) leaves the processor playing, as it
    // does outside Live mode.
    engaged = false;
    if (processor->liveParam.getRealValue() == 1.0f)
        processor->enabledParam.setValueInternal (0.0f, true, 0.0);
    processor->enabledParam.endGesture();
}

//==============================================================================
void AP_Editor::paint (juce::Graphics& g)
{
    // The layout paints the window but for the 4 px foot under it, which
    // takes the background colour instead of whatever the host's window holds.
    g.fillAll (findColour (StyleSheet::backgroundColourId));

    // Painting marks the editor as shown.
    if (sharedData != nullptr)
        UiSession::get (*sharedData).editorPainted (*this);

    // Shown in a new window: the host's may have opened with more room than
    // the editor takes (a size the host remembers).
    if (std::exchange (askHostOnPaint, false))
        askHostForOwnSize();
}

void AP_Editor::parentHierarchyChanged()
{
    askHostOnPaint = true;

    // A new window or parent: shown again by its next paint.
    if (sharedData != nullptr)
        UiSession::get (*sharedData).editorLeftScreen (*this);
}

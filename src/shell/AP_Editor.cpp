#include "shell/AP_Editor.h"

#include "core/InternalPlugin.h"
#include "services/MySharedData.h"
#include "ui/KW_Button.h"
#include "ui/StyleSheet.h"
#include "ui/UiSession.h"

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

/** The height of the tallest connected display's area, 0 when none is known. */
int tallestDisplayHeight()
{
    int tallest = 0;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        tallest = juce::jmax (tallest, display.totalArea.getHeight());
    return tallest;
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
    constrainer.setFixedAspectRatio ((double) w / (double) h);
    setConstrainer (&constrainer);
    setResizable (true, true);

    // The width every instance remembers, kept within the tallest display.
    int width = w;
    if (settings.isValid())
    {
        const juce::ScopedLock sl (MySharedData::getSettingsLock());
        width = (int) settings.getProperty ("width", w);
    }

    if (width > 0)
    {
        const double aspect = (double) w / (double) h;
        setSize (width, (int) (width / aspect));

        const int tallest = tallestDisplayHeight();
        if (tallest > 0 && getHeight() > tallest)
            setSize ((int) (aspect * 0.95 * tallest), (int) (0.95 * tallest));
    }
    layout.resized();

    // The usage session (the processor acts once, and only as a master).
    if (processor != nullptr)
        processor->startUsageSession();

    // Presses anywhere in the window reach mouseDown and mouseUp.
    addMouseListener (this, true);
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
            settings.setProperty ("width", getWidth(), nullptr);
            settings.setProperty ("height", getHeight(), nullptr);
        }
    }

    if (engaged && processor != nullptr)
    {
        engaged = false;
        processor->enabledParam.setValueInternal (0.0f, true, 0.0);
        processor->enabledParam.endGesture();
    }

    if (sharedData != nullptr)
        UiSession::get (*sharedData).editorShowing = false;
}

//==============================================================================
void AP_Editor::resized()
{
    if (inResized)
        return;

    const juce::ScopedValueSetter<bool> guard (inResized, true);

    const int lw = juce::jmax (1, layout.getWidth());
    const int lh = juce::jmax (1, layout.getHeight());

    // 1. The aspect ratio follows the layout's unscaled size.
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio ((double) lw / (double) lh);

    // 2. Scale of the window against the layout's design size.
    const float s = (float) getWidth() / (float) lw;

    if (s >= minimumScale)
    {
        // 3. The whole layout scaled; the height follows the width.
        layout.setMiniView (false);
        layout.setTransform (juce::AffineTransform::scale (s));
        layout.resized();

        const int target = (int) ((float) (layout.getY() + layout.getHeight()) * s + (float) footHeight);
        if (getHeight() != target)
            setSize (getWidth(), target);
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
}

void AP_Editor::FittingConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                                 const juce::Rectangle<int>& limits, bool isStretchingTop,
                                                 bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    const auto draggingOwnCorner = []
    {
        for (auto& source : juce::Desktop::getInstance().getMouseSources())
            if (source.isDragging() && dynamic_cast<juce::ResizableCornerComponent*> (source.getComponentUnderMouse()) != nullptr)
                return true;
        return false;
    }();

    const double aspect = getFixedAspectRatio();

    if (draggingOwnCorner || aspect <= 0.0 || bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
    {
        ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                 isStretchingBottom, isStretchingRight);
        return;
    }

    // The largest size of the aspect ratio (plus the editor's foot) inside
    // the area asked for, kept within the width limits (below the minimum it
    // can't fit).
    int w = juce::jmin (bounds.getWidth(), (int) ((double) (bounds.getHeight() - footHeight) * aspect));
    w = juce::jlimit (getMinimumWidth(), juce::jmax (getMinimumWidth(), getMaximumWidth()), w);
    const int h = (int) ((double) w / aspect) + footHeight;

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
    if (sharedData != nullptr && ! UiSession::get (*sharedData).editorShowing.load())
        UiSession::get (*sharedData).editorShowing.exchange (true);
}

void AP_Editor::parentHierarchyChanged()
{
    if (sharedData != nullptr)
        UiSession::get (*sharedData).editorShowing.exchange (false);
}

/*
 * Implements a two-state pad button bound weakly to a MidiParam. The constructor binds the given
 * parameter or a privately owned 0..1 one and listens to its change messages. A left press opens a
 * host gesture and sets the value; mouseUp releases a momentary value and closes the gesture, and
 * a right press only opens the learn menu. Change messages, and catchUpWithModel, go through
 * refreshFromParameter, which sets the glow and the on and off colours that paint later reads back
 * through drawPad. The gestureOpen flag is the state that press, release and destruction share.
 */
#include "ui/KW_Button.h"

#include "parameters/MidiParam.h"
#include "services/MySharedData.h"
#include "ui/StyleSheet.h"
#include "ui/UiSession.h"

namespace
{
void setBrightness (juce::Colour& c, float brightness)
{
    c = c.withBrightness (juce::jlimit (0.0f, 1.0f, brightness));
}
} // namespace

// A null parameter is replaced by the private one from getOrCreateParam, so every later step has a
// parameter; param is still empty here, so that call always creates it.
KW_Button::KW_Button (MidiParam* p)
{
    if (p == nullptr)
        p = getOrCreateParam();

    // The name from getName (10) is the fallback; once a value object exists, its display name
    // replaces it.
    setName (p->getName (10));
    if (p->getValueObject() != nullptr)
        setName (p->getDisplayName());

    param = p;
    setRepaintsOnMouseActivity (true);
    p->addChangeListener (this);

    // Colours and glow are only applied when the component is ready to repaint; otherwise
    // catchUpWithModel applies them later through the same refresh.
    if (isReadyToRepaint())
        refreshFromParameter();
}

KW_Button::~KW_Button()
{
    // The glow is a member, so the component's pointer to it is cleared before the member is
    // destroyed.
    setComponentEffect (nullptr);

    if (auto* p = param.get())
    {
        // A press still held when the button is destroyed closes its host gesture here, so every
        // beginGesture keeps its endGesture.
        if (gestureOpen)
            p->endGesture();
        p->removeChangeListener (this);
    }

    param = nullptr;
    privateParam.reset();
}

MidiParam* KW_Button::getParameter() const
{
    return param.get();
}

MidiParam* KW_Button::getOrCreateParam()
{
    // A deleted parameter reads as null through the weak reference, so it is replaced by a new
    // private one.
    if (auto* p = param.get())
        return p;

    // Start 0, end 1, interval 0 and skew 1: a continuous, linear range.
    privateParam = std::make_unique<MidiParam> ("button", juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f));
    param = privateParam.get();
    privateParam->addChangeListener (this);
    return privateParam.get();
}

//==============================================================================
void KW_Button::mouseDown (const juce::MouseEvent& e)
{
    auto* p = param.get();
    // A disabled button, a deleted parameter or one without a value object ignores the press, and
    // no gesture opens.
    if (! isEnabled() || p == nullptr || p->getValueObject() == nullptr)
        return;

    if (e.mods.isRightButtonDown())
    {
        // The learn menu; a right click never changes the value.
        juce::WeakReference<MidiParam> weak (p);
        // The menu answers later, so its callback holds the parameter weakly and does nothing if
        // the parameter has been deleted by then.
        p->getLearnMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                         [weak] (int result)
                                         {
                                             if (auto* target = weak.get())
                                                 target->handleLearnMenuResult (result);
                                         });
        return;
    }

    if (sharedData != nullptr)
        UiSession::get (*sharedData).lastClickedParam = p;

    const bool momentary = p->keyMode.load() == MidiParam::MomentaryMode;

    p->beginGesture();
    gestureOpen = true;

    // A momentary parameter at 0 is set to 1, and mouseUp sets it back to 0. Every other case
    // toggles the normalised value: 0 becomes 1 and anything else becomes 0 (0.4 gives 0).
    if (momentary && p->getRealValue() == 0.0f)
        p->setValueInternal (1.0f, true, 0.0);
    else
        p->setValueInternal (p->getNormalisedValue() == 0.0f ? 1.0f : 0.0f, true, 0.0);

    // onClick runs after the value has changed, so it reads the new state.
    if (onClick)
        onClick();

    repaint();
}

void KW_Button::mouseUp (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    // A right release with no open gesture is ignored, because the right press opened none.
    if (e.mods.isRightButtonDown() && ! gestureOpen)
        return;

    if (p->keyMode.load() == MidiParam::MomentaryMode && p->getRealValue() != 0.0f)
        p->setValueInternal (0.0f, true, 0.0);

    // Every press that began a gesture is closed here, also a momentary
    // parameter's that the press already turned off.
    if (gestureOpen)
    {
        gestureOpen = false;
        p->endGesture();
    }

    repaint();
}

//==============================================================================
void KW_Button::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (isReadyToRepaint())
        refreshFromParameter();
}

void KW_Button::refreshFromParameter()
{
    auto* p = param.get();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;
    if (vo == nullptr)
        return;

    // MIDI learn outranks modulation. A learning parameter glows green, or orange once it has a
    // mapping; a modulated one glows halfway between the contrast colour and blue; otherwise the
    // effect is removed.
    if (p->isMidiLearning())
    {
        glow.setGlowProperties (3.0f, p->hasMapping() ? juce::Colours::orange : juce::Colours::green);
        setComponentEffect (&glow);
    }
    else if (p->isModulated())
    {
        glow.setGlowProperties (3.0f, findColour (StyleSheet::contrastColourId).interpolatedWith (juce::Colours::blue, 0.5f));
        setComponentEffect (&glow);
    }
    else
    {
        setComponentEffect (nullptr);
    }

    const auto colour = vo->getColour();
    // Brightness clamped to 0.1..0.66 gives the on colour, and half of that gives the off colour.
    // A colour of brightness 0.9 yields 0.66 and 0.33; one of 0.05 yields 0.1 and 0.05.
    const auto u = juce::jlimit (0.1f, 0.66f, colour.getBrightness());
    setColour (juce::TextButton::buttonOnColourId, colour.withBrightness (u));
    setColour (juce::TextButton::buttonColourId, colour.withBrightness (u * 0.5f));

    if (owner != nullptr)
        setName (p->getDisplayName());

    repaint();
}

//==============================================================================
void KW_Button::drawPad (juce::Graphics& g, bool on)
{
    const int w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;

    const auto& properties = getProperties();
    auto c = on ? findColour (juce::TextButton::buttonOnColourId) : findColour (juce::TextButton::buttonColourId);
    // An off pad's saturation is capped at 0.33, and the "alwaysOn" property forces the on colour
    // whatever the state.
    if (! on)
        c = c.withSaturation (juce::jmin (c.getSaturation(), 0.33f));
    if (properties.contains ("alwaysOn"))
        c = findColour (juce::TextButton::buttonOnColourId);

    if (isMouseButtonDown() || isMouseOverOrDragging (true))
        c = c.brighter (0.2f);
    if (! isEnabled())
        c = c.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.25f);

    // The hue turns with the button's position, so buttons in different places get slightly
    // different hues.
    c = c.withRotatedHue ((float) (getX() + getY()) / StyleSheet::positionHueDivisor);
    c = c.withAlpha (juce::jmin (c.getFloatAlpha(), 0.45f));

    const auto halfWidth = (float) w * 0.5f;
    // The vertical gradient fades to transparent at the larger of the height and half the width.
    // On a 100x20 pad it ends at y 50, so the bottom edge still has 60% of the top alpha.
    g.setGradientFill (juce::ColourGradient (c, halfWidth, 0.0f, c.withAlpha (0.0f), halfWidth,
                                             (float) juce::jmax ((float) h, (float) w * 0.5f), false));

    const juce::Rectangle<float> area (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f);
    // "square" must be present and true. Otherwise the corner radius is h / 3 - 2, which is 6 for
    // a height of 24.
    if (properties.contains ("square") && (bool) properties["square"])
        g.fillRect (area);
    else
        g.fillRoundedRectangle (area, (float) h / 3.0f - 2.0f);
}

void KW_Button::paint (juce::Graphics& g)
{
    auto* p = param.get();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;
    // Without a value object nothing is drawn, not even the pad.
    if (vo == nullptr)
        return;

    shiftColours();

    const bool on = p->getRealValue() > 0.0f;
    // The on icon, with fill3 and fill4, is used only while on and when it is non-empty; otherwise
    // the plain icon uses fill1 and fill2.
    const bool useOnIcon = on && ! vo->onIcon.isEmpty();
    const auto& iconPath = useOnIcon ? vo->onIcon : vo->icon;
    const auto iconFill = (useOnIcon ? vo->fill3 : vo->fill1).colour;
    const auto iconStroke = (useOnIcon ? vo->fill4 : vo->fill2).colour;
    const bool hasIcon = iconPath.getLength() > 0.0f;

    drawPad (g, on);

    // The order of precedence is the text colour, then the icon stroke when an icon exists, then
    // the value object's colour whenever its alpha is above zero.
    auto c = findColour (StyleSheet::textColourId);
    if (hasIcon)
        c = iconStroke;
    if (vo->colour.getAlpha() > 0)
        c = vo->getColour();

    // On a dark seed colour the foreground brightness is kept in 0.75..1, and on a light one in
    // 0..0.25, so it always contrasts.
    if (findColour (StyleSheet::seedColourId).getBrightness() < 0.5f)
        setBrightness (c, juce::jlimit (0.75f, 1.0f, c.getBrightness()));
    else
        setBrightness (c, juce::jlimit (0.0f, 0.25f, c.getBrightness()));

    if (! hasIcon && c.getSaturation() > 0.33f)
        c = c.withSaturation (0.33f);
    if (! on)
        c = c.withMultipliedSaturation (0.3f);

    const int w = getWidth(), h = getHeight();
    // Small buttons still get the pad, drawn above, but no icon or text.
    if (w < 10 || h < 10)
        return;

    // The margin is a fifth of the shorter side: a 60x30 button gets 6.
    const int m = juce::jmin (h / 5, w / 5);

    if (hasIcon)
    {
        auto stroke = c.interpolatedWith (iconStroke, 0.5f);
        if (stroke.getLightness() > 0.66f)
            stroke = juce::Colour::fromHSL (stroke.getHue(), stroke.getSaturation(), 0.66f, stroke.getFloatAlpha());

        // A transparent icon fill stays transparent instead of being mixed with the foreground
        // colour.
        const auto fill = iconFill.isTransparent() ? iconFill : c.interpolatedWith (iconFill, 0.5f);

        juce::DrawablePath icon;
        icon.setPath (iconPath);
        icon.setFill (fill);
        icon.setStrokeFill (stroke);
        icon.setStrokeType (juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        icon.drawWithin (g, juce::Rectangle<int> (m, m, w - 2 * m, h - 2 * m).toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    else
    {
        const auto text = findColour (StyleSheet::textColourId);
        g.setColour (juce::Colour::fromHSL (c.getHue(), c.getSaturation(), text.getBrightness(), c.getFloatAlpha()));
        // The font height is h - 6, capped at 14.
        g.setFont (juce::Font ((float) juce::jmin (h - 6, 14)));
        g.drawText (p->getDisplayName(), juce::Rectangle<int> (m / 2, m / 2, w - m, h - m), juce::Justification::centred, true);
    }
}

// KW_Slider: the mouse, typed values and the parameter menus.
#include "ui/KW_Slider.h"

#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"
#include "services/MySharedData.h"
#include "ui/ParameterContextMenu.h"
#include "ui/ParameterPanels.h"
#include "ui/PointerWarp.h"
#include "ui/UiSession.h"

#include <cmath>

namespace
{
/** True for a non-empty text that reads as one plain decimal number:
    an optional minus sign, digits, at most one point, at least one digit. */
bool isPlainNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    if (*p == '-')
        ++p;

    int digits = 0, points = 0;
    for (; ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && points == 0)
            ++points;
        else
            return false;
    }
    return digits > 0;
}

} // namespace

//==============================================================================
void KW_Slider::resetToDefault (MidiParam& p)
{
    // The parameter's default is a host-normalised position of its maximum
    // range (skew included), the value a host's reset gives.
    const auto real = p.getMaxRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p.getDefaultValue()));
    p.beginGesture();
    p.setRealValue (real);
    p.endGesture();
}

void KW_Slider::dragValue (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    const int w = getWidth(), h = getHeight();
    float position;

    if (style != 7)
        position = h > 0 ? (float) (h - e.y) / (float) h : 0.0f;
    else if (! alwaysKnob && w >= 2 * h)
        position = w > 0 ? (float) e.x / (float) w : 0.0f;
    else if (! alwaysKnob && h >= 2 * w)
        position = h > 0 ? (float) (h - e.y) / (float) h : 0.0f;
    else
        position = dragStartValue + (float) (e.getDistanceFromDragStartX() - e.getDistanceFromDragStartY()) / 300.0f;

    position = juce::jlimit (0.0f, 1.0f, position);

    if (e.mods.isAltDown() || e.mods.isShiftDown() || e.mods.isCtrlDown())
        position = (position - dragStartValue) / 10.0f + dragStartValue;

    p->setValueInternal (position, true, 0.0);
    setMouseCursor (juce::MouseCursor::NoCursor);
    repaint();
}

void KW_Slider::mouseDown (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (p == nullptr || p->getValueObject() == nullptr || ! p->isActive() || ! isEnabled())
        return;

    if (sharedData != nullptr)
    {
        UiSession::get (*sharedData).lastClickedParam = p;
        if (isLinking())
            return; // the modulation strip takes the click
    }

    if (e.mods.isCtrlDown())
    {
        ParameterPanels::openLinkViewer (*p, this, ParameterPanels::Placement::belowOrigin);
        return;
    }

    if (e.mods.isAltDown())
    {
        resetToDefault (*p);
        return;
    }

    if (e.mods.isRightButtonDown())
    {
        showContextMenu();
        return;
    }

    if (p->isMidiLearning())
        p->startMidiLearn();

    if (isToggle())
    {
        p->beginGesture();
        p->setValueInternal (p->getValue() > 0.0f ? 0.0f : 1.0f, true, 0.0);
        p->endGesture();
        repaint();
        return;
    }

    dragGestureOpen = true;
    p->beginGesture();
    dragStartValue = p->getValue();
    dragValue (e);
}

void KW_Slider::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (! dragGestureOpen || p == nullptr || p->getValueObject() == nullptr || ! p->isActive() || ! isEnabled()
        || isLinking() || isToggle())
        return;

    dragValue (e);
}

void KW_Slider::mouseUp (const juce::MouseEvent& e)
{
    auto* p = param.get();
    const bool wasDragGesture = dragGestureOpen;
    dragGestureOpen = false;

    if (p != nullptr && ! isLinking())
    {
        const bool dragged = e.mouseWasDraggedSinceMouseDown();

        // The step list only follows a plain press that left the value alone.
        if (wasDragGesture && ! dragged && ! p->choices.isEmpty())
            showChoiceMenu();

        if (wasDragGesture)
            p->endGesture();

        // After a drag the pointer goes back to where the press began, but
        // only while it still rests where it let go: a host that hands the
        // editor its input in batches from its idle time (an LV2 host)
        // delivers the release after the user may have moved on, and the
        // pointer taken back would catch the next press (on this control,
        // which would jump back to where the drag began).
        if (wasDragGesture && dragged && ! juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
            PointerWarp::moveIfStillAt (e.getScreenPosition(), 3, e.getMouseDownScreenPosition());
    }

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void KW_Slider::mouseEnter (const juce::MouseEvent&)
{
    nameLabel.showValueFor (500);
}

void KW_Slider::mouseDoubleClick (const juce::MouseEvent&)
{
    auto* p = param.get();
    if (p == nullptr || ! isEnabled() || ! nameLabel.isShowing())
        return;

    nameLabel.setText (juce::String (p->getRealValue()), juce::dontSendNotification);
    nameLabel.showEditor();
    repaint();
}

void KW_Slider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    auto* p = param.get();
    if (p == nullptr || p->getValueObject() == nullptr || ! p->isActive() || nameLabel.isDiscardingEdit())
        return;

    const auto text = editor.getText().trim();
    if (! isPlainNumber (text))
        return;

    double x = text.getDoubleValue();
    if (p->valuePrefix == ":1")
    {
        // A ratio x:1 is stored as 1 - 1/x.
        if (x == 0.0)
            return;
        x = 1.0 - 1.0 / x;
    }

    if (! std::isfinite (x))
        return;

    // Out of range: the nearest end.
    const auto range = p->getMaxRange();
    x = juce::jlimit ((double) range.start, (double) range.end, x);

    p->beginGesture();
    p->setRealValue ((float) x);
    p->endGesture();
    repaint();
}

void KW_Slider::focusLost (FocusChangeType)
{
    if (dragGestureOpen)
    {
        dragGestureOpen = false;
        if (auto* p = param.get())
            p->endGesture();
    }
}

//==============================================================================
juce::PopupMenu KW_Slider::createContextMenu()
{
    auto* p = param.get();
    const bool developer = sharedData != nullptr && sharedData->isDeveloperAccount();
    auto menu = createParameterContextMenu (p, developer);

    if (owner != nullptr && p != nullptr)
    {
        juce::PopupMenu links;
        buildParameterMenu (*owner, links, p);
        if (links.getNumItems() > 0)
            menu.addSubMenu ("Parameter", links, true, copyFrameworkIcon (89));
    }

    return menu;
}

void KW_Slider::showContextMenu()
{
    createContextMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                       juce::ModalCallbackFunction::forComponent (handleMenuResult, this));
}

void KW_Slider::handleMenuResult (int result, KW_Slider* slider)
{
    if (slider == nullptr || result <= 0)
        return;

    auto* p = slider->getParameter();
    if (p == nullptr || p->getValueObject() == nullptr)
        return;

    using namespace ParameterMenuIds;

    if (result >= parameterLinkBase && result < parameterLinkBase + 10000)
    {
        if (slider->owner != nullptr)
        {
            auto* source = slider->owner->getOrCreateParam (result - parameterLinkBase);
            const bool copyName = ! p->getName (10).startsWith ("Mod");
            p->attach (source, copyName, true);
            slider->triggerAsyncUpdate();
        }
        return;
    }

    if (result == debugToggle)
    {
        auto& flag = p->getValueObject()->debugFlag;
        flag = ! flag.load();
        return;
    }

    if (result == parameterEditor)
    {
        ParameterPanels::openParameterEditor (*p, slider);
        return;
    }

    if (result == mixMods)
    {
        ParameterPanels::openLinkViewer (*p, slider, ParameterPanels::Placement::belowOrigin);
        return;
    }

    if (applySharedParameterMenuResult (result, *p))
    {
        if (result == invert)
            slider->repaint();
        else
            slider->triggerAsyncUpdate();
    }
}

juce::PopupMenu KW_Slider::createChoiceMenu() const
{
    juce::PopupMenu menu;
    if (auto* p = param.get())
        for (int k = 1; k <= p->choices.size(); ++k)
            menu.addItem (k, p->choices[k - 1]);
    return menu;
}

void KW_Slider::showChoiceMenu()
{
    juce::Component::SafePointer<KW_Slider> safeThis (this);
    createChoiceMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                      [safeThis] (int k)
                                      {
                                          if (auto* slider = safeThis.getComponent())
                                              slider->choiceMenuResult (k);
                                      });
}

void KW_Slider::choiceMenuResult (int k)
{
    auto* p = param.get();
    if (k <= 0 || p == nullptr || p->getValueObject() == nullptr || ! p->isActive())
        return;

    const int n = p->choices.size();
    if (k > n)
        return;

    // Item k shows text k - 1; without a value in the text it stands for the
    // position (k - 1) / (n - 1) of the range.
    const auto text = p->choices[k - 1];
    const float a = n > 1 ? (float) (k - 1) / (float) (n - 1) : 0.0f;

    p->beginGesture();

    if (p->choicesAreTempoDivisions)
    {
        if (text.equalsIgnoreCase ("off"))
            p->setRealValue (0.0f);
        else if (text.startsWith ("1/"))
        {
            const auto divisor = text.substring (2).getFloatValue();
            if (divisor != 0.0f && std::isfinite (divisor))
                p->setRealValue (1.0f / divisor);
        }
        else
            p->setRealValue (text.getFloatValue());
    }
    else
    {
        p->setValueInternal (a, true, 0.0);
    }

    p->endGesture();
    repaint();
}

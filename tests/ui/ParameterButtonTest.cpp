// The parameter button on screen: toggles and momentary switches as a host
// sees them, the learn menu, its look by state and position.

#include "ControlTestSupport.h"

#include "shared/FrameworkLook.h"
#include "ui/KW_Button.h"
#include "ui/StyleSheet.h"
#include "ui/UiSession.h"

#include <gtest/gtest.h>

namespace
{
using namespace controltest;
using orvane::test::haveWindowSystem;
using orvane::test::runMessageLoopUntil;

// A 360 by 120 backdrop filled with the style sheet's background colour, so pixel checks in the
// snapshots compare against one known colour.
struct Panel : public juce::Component
{
    Panel() { setSize (360, 120); }
    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColourId)); }
};

class ButtonOnScreen : public ::testing::Test
{
protected:
    // Gives power an icon and a gold colour and hold a light blue one, then places the two 60 by
    // 40 buttons side by side at x 10 and x 90. It waits for the window to show and settles before
    // any test sends mouse events.
    void SetUp() override
    {
        if (! haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        product = makeControlsProduct();
        product->power.getValueObject()->setIcon (FrameworkLook::getIconPath (FrameworkIcons::power));
        product->power.getValueObject()->setColour (juce::Colours::gold, false);
        product->hold.getValueObject()->setColour (juce::Colours::lightblue, false);

        power = std::make_unique<KW_Button> (&product->power);
        hold = std::make_unique<KW_Button> (&product->hold);
        panel.addAndMakeVisible (*power);
        panel.addAndMakeVisible (*hold);
        power->setBounds (10, 10, 60, 40);
        hold->setBounds (90, 10, 60, 40);

        window = std::make_unique<orvane::test::TestWindow> (panel);
        ASSERT_TRUE (window->waitUntilShowing());
        mouse = std::make_unique<Mouse> (panel);
        settle (50);
    }

    // Destroys the buttons while the panel and window still exist, then the window. Without these
    // resets, members would go in reverse order of declaration, with the window first.
    void TearDown() override
    {
        power.reset();
        hold.reset();
        window.reset();
    }

    // Declared first, so it is constructed before every other member and destroyed after all of
    // them.
    EditorShowing showing;
    std::unique_ptr<ControlsProduct> product;
    Panel panel;
    std::unique_ptr<KW_Button> power, hold;
    std::unique_ptr<orvane::test::TestWindow> window;
    std::unique_ptr<Mouse> mouse;
};

// Each click records one begin ('b') and one end ('e'), so two clicks give "bebe". The second
// click returns the value from 1 to 0, and onClick runs once per click.
TEST_F (ButtonOnScreen, EachPressIsOneGestureAndToggles)
{
    HostRecorder host (*product);
    int clicks = 0;
    power->onClick = [&] { ++clicks; };

    mouse->click (mouse->centreOf (*power));
    EXPECT_EQ (product->power.getRealValue(), 1.0f);
    EXPECT_EQ (host.lastValue (product->power.getHostIndex()), 1.0f);
    mouse->click (mouse->centreOf (*power));
    EXPECT_EQ (product->power.getRealValue(), 0.0f);

    EXPECT_EQ (host.gestures (product->power.getHostIndex()), "bebe");
    EXPECT_EQ (clicks, 2);
    EXPECT_EQ (UiSession::get (*getSharedData()).lastClickedParam.get(), &product->power);
}

// On a momentary switch, the press opens the gesture with the value at 1, and the release closes
// it with the value at 0.
TEST_F (ButtonOnScreen, AMomentarySwitchHoldsOneOnlyWhilePressed)
{
    HostRecorder host (*product);
    const int index = product->hold.getHostIndex();
    const auto at = mouse->centreOf (*hold);

    mouse->press (at);
    EXPECT_EQ (product->hold.getRealValue(), 1.0f);
    EXPECT_EQ (host.gestures (index), "b");
    mouse->release (at);
    EXPECT_EQ (product->hold.getRealValue(), 0.0f);
    EXPECT_EQ (host.gestures (index), "be");

    // Held at 1 by its key, a press turns it off; the release still ends the
    // gesture, so host automation is not left ignored.
    product->hold.setValueInternal (1.0f, true, 0.0);
    // Forgets the gestures recorded so far, so only the following press and release are counted.
    host.clear();
    mouse->press (at);
    EXPECT_EQ (product->hold.getRealValue(), 0.0f);
    mouse->release (at);
    EXPECT_EQ (host.gestures (index), "be");
    EXPECT_FALSE (product->hold.isChanging());

    // Writes through the host's own parameter object. The value only arrives if the button has
    // ended its gesture.
    product->getParameters()[index]->setValue (1.0f);
    EXPECT_EQ (product->hold.getRealValue(), 1.0f) << "host automation reaches the parameter again";
}

TEST_F (ButtonOnScreen, ARightClickOpensTheLearnMenuAndNeverChangesTheValue)
{
    HostRecorder host (*product);
    auto* modal = juce::ModalComponentManager::getInstance();
    const int before = modal->getNumModalComponents();

    // Opening the popup adds exactly one modal component, which proves the menu opened. Afterwards
    // the value stays 0 and the host has seen no gesture.
    mouse->clickDirectly (*power, power->getLocalBounds().getCentre(), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (modal->getNumModalComponents(), before + 1);
    juce::PopupMenu::dismissAllActiveMenus();
    settle();
    EXPECT_EQ (product->power.getRealValue(), 0.0f);
    EXPECT_EQ (host.gestures (product->power.getHostIndex()), "");

    // Waiting for MIDI: the button glows.
    product->power.startMidiLearn();
    // The glow is set asynchronously, so the message loop runs until it appears.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return power->getActiveGlow() != nullptr; }, 20000));
    product->power.clearMapping();
    // After the mapping is cleared, the change message tells the button to look again, and the
    // glow must then go.
    product->power.sendChangeMessage();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return power->getActiveGlow() == nullptr; }, 20000));
}

TEST_F (ButtonOnScreen, LooksFollowStatePositionAndAlwaysOn)
{
    // Two identical buttons far apart differ slightly in hue ((x + y) / 15000).
    KW_Button twin (&product->power);
    panel.addAndMakeVisible (twin);
    twin.setBounds (290, 60, 60, 40);
    // Worked out from the formula, power's shift is (10 + 60) / 15000 ≈ 0.0047 and the twin's is
    // (290 + 60) / 15000 ≈ 0.023. That difference of about 0.019 stays under the 0.05 tolerance.
    power->setBounds (10, 60, 60, 40);
    // Moves the pointer clear of both buttons, so no hover state changes the sampled pixels.
    mouse->move ({ 200, 5 });
    product->power.setValueInternal (1.0f, true, 0.0);
    settle (50);

    orvane::test::saveSnapshot (panel, "buttons-on");
    const auto shot = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    // Pad pixels beside the icon.
    const auto left = shot.getPixelAt (13, 75), right = shot.getPixelAt (293, 75);
    EXPECT_NE (left, right) << "hue turned by the position";
    EXPECT_LT (std::abs (left.getHue() - right.getHue()), 0.05f) << "only slightly";

    // On and off pads differ; "alwaysOn" shows the on pad in both states.
    product->power.setValueInternal (0.0f, true, 0.0);
    // With the value at 0, power's pad changes colour. The twin, marked alwaysOn, must match its
    // earlier on pixel exactly.
    twin.getProperties().set ("alwaysOn", true);
    power->repaint();
    twin.repaint();
    settle (50);
    orvane::test::saveSnapshot (panel, "buttons-off");
    const auto off = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    EXPECT_NE (off.getPixelAt (13, 75), left);
    EXPECT_EQ (off.getPixelAt (293, 75), right);
}

TEST (ParameterButton, WithoutAParameterItOwnsAPrivateOne)
{
    // With no parameter, getOrCreateParam makes one named "button" and returns that same pointer
    // on every later call.
    KW_Button button (nullptr);
    auto* p = button.getOrCreateParam();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName (100), "button");
    EXPECT_EQ (button.getOrCreateParam(), p);

    // A deleted parameter: the button makes a private one in its place.
    auto shared = std::make_unique<MidiParam> ("Shared", juce::NormalisableRange<float> (0.0f, 1.0f));
    KW_Button bound (shared.get());
    EXPECT_EQ (bound.getName(), "Shared");
    // Once the shared parameter is deleted, the bound button reports no parameter and falls back
    // to a private one named "button".
    shared.reset();
    EXPECT_EQ (bound.getParameter(), nullptr);
    EXPECT_EQ (bound.getOrCreateParam()->getName (100), "button");
}
} // namespace

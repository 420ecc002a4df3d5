// The parameter knob on screen, bound to the EQ's and a framework product's
// parameters: faces, mouse gestures as a host sees them, typed values, host
// automation, modulation display and a parameter that goes away.

#include "ControlTestSupport.h"

#include "eq/OrvaneEQAP.h"
#include "modulation/AutoMod.h"
#include "shared/FrameworkLook.h"
#include "ui/KW_Slider.h"
#include "ui/ParameterContextMenu.h"
#include "ui/NameAndValueLabel.h"
#include "ui/SharedKnobCache.h"
#include "ui/StyleSheet.h"
#include "shared/Notices.h"
#include "modulation/ModulationFunctions.h"
#include "ui/UiSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace controltest;
using orvane::test::haveWindowSystem;
using orvane::test::runMessageLoopUntil;

std::unique_ptr<OrvaneEQAP> makeEq()
{
    std::unique_ptr<OrvaneEQAP> eq (dynamic_cast<OrvaneEQAP*> (createPluginFilter()));
    return eq;
}

/** A panel of knobs in a real top-level window. */
struct Panel : public juce::Component
{
    Panel() { setSize (520, 220); }
    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColourId)); }
};

class KnobOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        eq = makeEq();
        ASSERT_NE (eq, nullptr);
        product = makeControlsProduct();
    }

    void show()
    {
        window = std::make_unique<orvane::test::TestWindow> (panel);
        ASSERT_TRUE (window->waitUntilShowing());
        mouse = std::make_unique<Mouse> (panel);
        settle (50);
    }

    KW_Slider& add (MidiParam* p, juce::Rectangle<int> bounds)
    {
        auto& s = *sliders.add (new KW_Slider (p));
        panel.addAndMakeVisible (s);
        s.setBounds (bounds);
        return s;
    }

    void TearDown() override
    {
        sliders.clear();
        window.reset();
    }

    EditorShowing showing;
    std::unique_ptr<OrvaneEQAP> eq;
    std::unique_ptr<ControlsProduct> product;
    Panel panel;
    juce::OwnedArray<KW_Slider> sliders;
    std::unique_ptr<orvane::test::TestWindow> window;
    std::unique_ptr<Mouse> mouse;
};

TEST_F (KnobOnScreen, FacesFollowShapeAndRange)
{
    auto& knob = add (eq->getPostGainParameter(), { 10, 10, 80, 98 });
    auto& big = add (eq->getBandParameter (0, 0), { 100, 10, 160, 178 });
    auto& horizontal = add (eq->getBandParameter (0, 1), { 270, 10, 160, 30 });
    auto& vertical = add (eq->getBandParameter (0, 2), { 440, 10, 30, 160 });
    product->power.getValueObject()->setIcon (FrameworkLook::getIconPath (FrameworkIcons::power));
    product->power.getValueObject()->setColour (juce::Colours::orange, false);
    auto& toggle = add (&product->power, { 270, 60, 60, 60 });
    auto& bar = add (&product->level, { 480, 10, 30, 160 });
    bar.style = 1;
    bar.resized();
    auto& text = add (&product->level, { 340, 60, 90, 30 });
    text.textMode = true;
    auto& tiny = add (eq->getBandParameter (1, 0), { 270, 130, 4, 40 });
    tiny.showNameLabel = false;
    tiny.updateNameLabel();
    show();

    EXPECT_EQ (knob.getFace(), KW_Slider::Face::knob);
    EXPECT_EQ (horizontal.getFace(), KW_Slider::Face::horizontalFader);
    EXPECT_EQ (vertical.getFace(), KW_Slider::Face::verticalFader);
    EXPECT_EQ (toggle.getFace(), KW_Slider::Face::toggle);
    EXPECT_EQ (bar.getFace(), KW_Slider::Face::bar);

    // Exactly twice as tall as wide: drawn as a knob, dragged as a fader.
    auto& twice = add (eq->getBandParameter (1, 1), { 340, 100, 40, 80 });
    EXPECT_EQ (twice.getFace(), KW_Slider::Face::knob);

    settle (100);
    const auto shot = orvane::test::saveSnapshot (panel, "knob-faces");
    orvane::test::savePng (panel.createComponentSnapshot (panel.getLocalBounds(), true, 2.0f), "knob-faces-2x");
    orvane::test::savePng (panel.createComponentSnapshot (bar.getBounds(), true, 4.0f), "knob-bar-4x");

    // The turning body comes from the shared frames: the knob drew the
    // frame of its value, and the cache was built once for all knobs.
    EXPECT_EQ (knob.getLastBodyFrame(), juce::roundToInt (eq->getPostGainParameter()->getValue() * 127.0f));
    EXPECT_TRUE (SharedKnobCache::obtain()->built);

    // A knob above the largest cached layer keeps its art whole: the right
    // side of its track (beyond 120 px of the widget) is drawn. The knob
    // square is 152 px at (4, 4); the track's ring spans 134..150 px there.
    const auto background = shot.getPixelAt (big.getX() + 1, big.getY() + 1);
    int trackPixels = 0;
    for (int x = 136; x < 148; ++x)
        trackPixels += shot.getPixelAt (big.getX() + 4 + x, big.getY() + 4 + 80) != background ? 1 : 0;
    EXPECT_GE (trackPixels, 10);

    // Text mode: the label draws the name and the number, the knob nothing.
    EXPECT_TRUE (text.getNameLabel().isVisible());
    EXPECT_EQ (text.getNameLabel().getBounds(), text.getLocalBounds());

    // Below 5 px nothing is drawn.
    const auto tinyArea = tiny.getBounds();
    EXPECT_EQ (shot.getPixelAt (tinyArea.getX() + 2, tinyArea.getCentreY()),
               shot.getPixelAt (tinyArea.getRight() + 1, tinyArea.getCentreY()));
}

//==============================================================================
// Gestures as a host sees them: a hosting listener on the EQ processor.

TEST_F (KnobOnScreen, DragsAreOneGestureAndModifiersSlowThem)
{
    auto* gain = eq->getPostGainParameter();
    const int index = gain->getHostIndex();
    auto& knob = add (gain, { 20, 20, 80, 98 });
    show();
    HostRecorder host (*eq);

    struct Case
    {
        const char* what;
        juce::ModifierKeys atPress, duringDrag;
        float expectedDelta; // for 60 px up
    };
    const Case cases[] = {
        { "plain", {}, {}, 60.0f / 300.0f },
        { "shift", juce::ModifierKeys::shiftModifier, juce::ModifierKeys::shiftModifier, 6.0f / 300.0f },
        { "alt pressed during the drag", {}, juce::ModifierKeys::altModifier, 6.0f / 300.0f },
        { "ctrl pressed during the drag", {}, juce::ModifierKeys::ctrlModifier, 6.0f / 300.0f },
    };

    const auto centre = mouse->centreOf (knob);
    for (const auto& c : cases)
    {
        gain->setRealValue (-6.0f);
        host.clear();
        const auto start = gain->getValue();
        const auto pressScreen = panel.localPointToGlobal (centre);

        mouse->press (centre, c.atPress);
        for (int dy = 10; dy <= 60; dy += 10)
            mouse->drag (centre.translated (0, -dy), c.duringDrag);
        mouse->release (centre.translated (0, -60), c.duringDrag);

        EXPECT_NEAR (gain->getValue() - start, c.expectedDelta, 0.004f) << c.what;
        EXPECT_EQ (host.gestures (index), "be") << c.what;
        EXPECT_EQ (host.gesturesElsewhere (index), 0) << c.what;
        EXPECT_NEAR (host.lastValue (index), gain->getValue(), 1.0e-6f) << c.what << ": the host heard the value";
        EXPECT_LE (juce::Desktop::getMousePosition().getDistanceFrom (pressScreen), 1) << c.what << ": the pointer goes back";
    }
}

// A host that hands the editor its input in batches from its idle time
// (an LV2 host) may deliver a drag's release once the user's pointer has
// moved on to another control: taken back to where the drag began, the
// pointer would catch the next press, on this fader, which would jump back.
TEST_F (KnobOnScreen, AfterADragThePointerGoesBackOnlyWhileItRestsWhereItLetGo)
{
    auto* drive = eq->getBandParameter (0, 2);
    auto& fader = add (drive, { 240, 10, 30, 200 });
    show();

    struct Case
    {
        const char* what;
        juce::Point<int> pointerAtRelease; // the display's own, in the panel
        bool takenBack;
    };
    const auto pressAt = panel.getLocalPoint (&fader, juce::Point<int> (15, 150));
    const auto letGoAt = panel.getLocalPoint (&fader, juce::Point<int> (15, 50));
    const Case cases[] = {
        { "resting where it let go", letGoAt, true },
        { "moved on to another control", { 60, 120 }, false },
    };

    for (const auto& c : cases)
    {
        drive->setValueInternal (0.0f, true, 0.0);
        mouse->press (pressAt);
        mouse->drag (pressAt.translated (0, -50));
        mouse->drag (letGoAt);
        if (c.takenBack)
            mouse->release (letGoAt);
        else
            mouse->releaseLate (letGoAt, c.pointerAtRelease);

        EXPECT_NEAR (drive->getValue(), 150.0f / 200.0f, 0.003f) << c.what << ": the drag's value stays";
        const auto expected = panel.localPointToGlobal (c.takenBack ? pressAt : c.pointerAtRelease).toFloat();
        EXPECT_LE (juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().getDistanceFrom (expected),
                   1.0f)
            << c.what << (c.takenBack ? ": the pointer goes back" : ": the pointer stays where the user took it");
    }
}

TEST_F (KnobOnScreen, FadersJumpToThePointerInOneGesture)
{
    auto* res = eq->getBandParameter (0, 1);
    auto* drive = eq->getBandParameter (0, 2);
    auto& horizontal = add (res, { 10, 10, 200, 30 });
    auto& vertical = add (drive, { 240, 10, 30, 200 });
    show();
    HostRecorder host (*eq);

    mouse->click (panel.getLocalPoint (&horizontal, juce::Point<int> (150, 15)));
    EXPECT_NEAR (res->getValue(), 150.0f / 200.0f, 0.003f);
    EXPECT_EQ (host.gestures (res->getHostIndex()), "be");

    mouse->click (panel.getLocalPoint (&vertical, juce::Point<int> (15, 50)));
    EXPECT_NEAR (drive->getValue(), (200.0f - 50.0f) / 200.0f, 0.003f);
    EXPECT_EQ (host.gestures (drive->getHostIndex()), "be");
}

TEST_F (KnobOnScreen, AltClickResetsToTheDefaultInAGestureOfItsOwn)
{
    auto* gain = eq->getPostGainParameter();
    auto* volume = &eq->outputStrip.volume;
    auto& gainKnob = add (gain, { 20, 20, 80, 98 });
    auto& volumeKnob = add (volume, { 120, 20, 80, 98 });
    show();
    HostRecorder host (*eq);

    gain->setRealValue (7.5f);
    volume->setRealValue (-40.0f);
    host.clear();

    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    mouse->press (mouse->centreOf (gainKnob), alt);
    // A drag after the reset moves nothing: the reset was the whole gesture.
    mouse->drag (mouse->centreOf (gainKnob).translated (0, -50), alt);
    mouse->release (mouse->centreOf (gainKnob).translated (0, -50), alt);
    EXPECT_NEAR (gain->getRealValue(), 0.0f, 1.0e-4f);
    EXPECT_EQ (host.gestures (gain->getHostIndex()), "be");

    // A skewed range resets to the same real default a host's reset gives.
    mouse->click (mouse->centreOf (volumeKnob), alt);
    EXPECT_NEAR (volume->getRealValue(), 0.0f, 1.0e-3f);
    EXPECT_NEAR (volume->getMaxRange().convertFrom0to1 (volume->getDefaultValue()), 0.0f, 1.0e-3f);
}

TEST_F (KnobOnScreen, ToggleClicksAndStepChoicesChangeTheValueInOneGestureEach)
{
    auto& power = product->power;
    auto& mode = product->mode;
    auto& toggle = add (&power, { 10, 10, 60, 60 });
    auto& steps = add (&mode, { 90, 10, 80, 98 });
    show();
    HostRecorder host (*product);

    mouse->click (mouse->centreOf (toggle));
    EXPECT_EQ (power.getRealValue(), 1.0f);
    mouse->click (mouse->centreOf (toggle));
    EXPECT_EQ (power.getRealValue(), 0.0f);
    EXPECT_EQ (host.gestures (power.getHostIndex()), "bebe");

    // A plain click on a parameter with named steps offers them, and a right
    // click offers the parameter menu only, never the steps (see
    // Mouse::clickDirectly for why these clicks skip the window system).
    auto menus = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); };
    juce::PopupMenu::dismissAllActiveMenus();
    const int before = menus();
    mouse->clickDirectly (steps, steps.getLocalBounds().getCentre());
    EXPECT_EQ (menus(), before + 1);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    mouse->clickDirectly (steps, steps.getLocalBounds().getCentre(), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (menus(), before + 1) << "exactly one menu";
    juce::PopupMenu::dismissAllActiveMenus();
    settle();

    const auto items = steps.createChoiceMenu();
    EXPECT_EQ (items.getNumItems(), 3);

    host.clear();
    steps.choiceMenuResult (3);
    EXPECT_EQ (mode.getRealValue(), 2.0f);
    EXPECT_EQ (steps.getNameLabel().formatValue (mode), "Exp");
    steps.choiceMenuResult (1);
    EXPECT_EQ (mode.getRealValue(), 0.0f);
    EXPECT_EQ (host.gestures (mode.getHostIndex()), "bebe");

    // Dismissed: nothing.
    host.clear();
    steps.choiceMenuResult (0);
    EXPECT_EQ (mode.getRealValue(), 0.0f);
    EXPECT_EQ (host.gestures (mode.getHostIndex()), "");
}

TEST_F (KnobOnScreen, TypedValuesAreCheckedThenSetInOneGesture)
{
    auto* gain = eq->getPostGainParameter();
    auto& knob = add (gain, { 20, 20, 80, 98 });
    auto& ratioKnob = add (&product->ratio, { 120, 20, 80, 98 });
    show();
    HostRecorder host (*eq);

    // A double click opens the label's editor with the value as a number.
    gain->setRealValue (-3.0f);
    mouse->press (mouse->centreOf (knob));
    mouse->release (mouse->centreOf (knob));
    mouse->press (mouse->centreOf (knob), {}, true);
    mouse->release (mouse->centreOf (knob));
    auto& label = knob.getNameLabel();
    ASSERT_TRUE (label.isBeingEdited());
    EXPECT_EQ (label.getCurrentTextEditor()->getText(), "-3");

    const auto type = [] (NameAndValueLabel& l, const juce::String& text, bool escape = false)
    {
        if (! l.isBeingEdited())
            l.showEditor();
        auto* editor = l.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (text, false);
        // The editor hands Return on through the message loop.
        editor->keyPressed (juce::KeyPress (escape ? juce::KeyPress::escapeKey : juce::KeyPress::returnKey));
        EXPECT_TRUE (runMessageLoopUntil ([&l] { return ! l.isBeingEdited(); }, 20000));
    };

    struct Case
    {
        const char* typed;
        float expected; // real value afterwards
    };
    const Case cases[] = {
        { "4.5", 4.5f },  { "-6", -6.0f },   { " 2 ", 2.0f },    // numbers, surrounding blanks allowed
        { "99", 12.0f },  { "-1000000000000000000000000000000000000000000000", -12.0f }, // out of range: the nearest end
        { "abc", -12.0f }, { "", -12.0f },   { "-", -12.0f },    // not a number: nothing changes
        { ".", -12.0f },  { "1.2.3", -12.0f }, { "1-2", -12.0f },
        { "1e3", -12.0f }, { "inf", -12.0f }, { "nan", -12.0f }, // exponents and non-finite words are no plain numbers
    };

    for (const auto& c : cases)
    {
        host.clear();
        const auto before = gain->getRealValue();
        type (label, c.typed);
        EXPECT_NEAR (gain->getRealValue(), c.expected, 1.0e-4f) << "'" << c.typed << "'";
        EXPECT_EQ (host.gestures (gain->getHostIndex()), before != c.expected ? "be" : "") << "'" << c.typed << "'";
    }

    // Escape throws the text away.
    type (label, "5", true);
    EXPECT_NEAR (gain->getRealValue(), -12.0f, 1.0e-4f);

    // Ratios are typed as x for x:1; 0 (no ratio) changes nothing.
    auto& ratio = product->ratio;
    type (ratioKnob.getNameLabel(), "4");
    EXPECT_NEAR (ratio.getRealValue(), 0.75f, 1.0e-5f);
    EXPECT_EQ (NameAndValueLabel::formatValue (ratio), "4.0:1 ");
    type (ratioKnob.getNameLabel(), "0");
    EXPECT_NEAR (ratio.getRealValue(), 0.75f, 1.0e-5f);

    // The label rests on the name again afterwards.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return label.getText() == label.getRestingName(); }, 20000));
}

TEST_F (KnobOnScreen, HostAutomationMovesTheControlAndShowsTheValue)
{
    auto* gain = eq->getPostGainParameter();
    auto& knob = add (gain, { 20, 20, 80, 98 });
    show();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return knob.getLastBodyFrame() >= 0; }, 20000));

    // The host writes the value as automation does: the parameter is not
    // told to announce it, the knob follows all the same.
    auto* hostParameter = eq->getParameters()[gain->getHostIndex()];
    for (float v : { 0.8f, 0.25f })
    {
        hostParameter->setValue (v);
        // The knob turns, and the label shows the new value (for a second:
        // its record of the value shown is what is checked).
        EXPECT_TRUE (runMessageLoopUntil ([&] { return knob.getLastBodyFrame() == juce::roundToInt (v * 127.0f)
                                                       && knob.getNameLabel().getLastShownValue() == gain->getValue(); }, 20000))
            << v;
    }
}

TEST_F (KnobOnScreen, ParametersThatGoAwayLeaveAPlaceholderThatIgnoresTheMouse)
{
    auto temporary = std::make_unique<MidiParam> ("Temporary", juce::NormalisableRange<float> (0.0f, 1.0f));
    auto& knob = add (temporary.get(), { 20, 20, 80, 98 });
    auto& bandKnob = add (eq->getBandParameter (2, 0), { 120, 20, 80, 98 });
    show();

    // Gone in the middle of a drag and while its menu is open.
    mouse->press (mouse->centreOf (knob));
    mouse->drag (mouse->centreOf (knob).translated (0, -20));
    temporary.reset();
    mouse->drag (mouse->centreOf (knob).translated (0, -40));
    mouse->release (mouse->centreOf (knob).translated (0, -40));
    KW_Slider::handleMenuResult (ParameterMenuIds::invert, &knob);
    knob.choiceMenuResult (1);
    mouse->press (mouse->centreOf (knob));
    mouse->release (mouse->centreOf (knob));
    mouse->press (mouse->centreOf (knob), {}, true);
    mouse->release (mouse->centreOf (knob));
    EXPECT_FALSE (knob.getNameLabel().isBeingEdited());
    EXPECT_EQ (knob.getParameter(), nullptr);
    EXPECT_EQ (knob.getFace(), KW_Slider::Face::placeholder);

    // The whole processor goes while its knob shows.
    eq.reset();
    EXPECT_EQ (bandKnob.getParameter(), nullptr);
    mouse->click (mouse->centreOf (bandKnob));
    settle();

    const auto shot = orvane::test::saveSnapshot (panel, "knob-placeholders");
    const auto deep = knob.findColour (StyleSheet::deepColourId);
    const auto behind = panel.findColour (StyleSheet::backgroundColourId);
    const auto expected = behind.overlaidWith (deep.withAlpha (0.75f));
    EXPECT_GT (countPixelsNear (shot, knob.getBounds().reduced (2), expected, 3), knob.getWidth() * knob.getHeight() / 2);

    // Rebinding to nothing shows "-".
    knob.setParameter (nullptr, true);
    EXPECT_EQ (knob.getNameLabel().getRestingName(), "-");
}

//==============================================================================
// What modulation does, fed by a real processor's audio thread.

/** Runs the processor's blocks on a thread of its own until stopped; input is
    a 440 Hz sine at `level`. */
class AudioThread
{
public:
    AudioThread (juce::AudioProcessor& p, float inputLevel) : processor (p), level (inputLevel)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (running)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto x = level * (float) std::sin (phase);
                phase += juce::MathConstants<double>::twoPi * 440.0 / 48000.0;
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    }

    juce::AudioProcessor& processor;
    float level;
    std::atomic<bool> running { true };
    std::thread thread;
};

void prepare (juce::AudioProcessor& p)
{
    p.prepareToPlay (48000.0, 512);
    if (auto* plugin = dynamic_cast<InternalPlugin*> (&p))
        runMessageLoopUntil ([plugin] { return ! plugin->isLoading(); }, 10000);
}

TEST_F (KnobOnScreen, ShowsALinkedModulatorsMovement)
{
    auto* gain = eq->getPostGainParameter();
    auto& knob = add (gain, { 20, 20, 120, 138 });
    show();
    prepare (*eq);

    auto lfo = eq->addMod (lfoMod);
    ASSERT_NE (lfo, nullptr);
    toggleModLink (gain, lfo, false);

    const auto away = [&] { return std::abs (knob.getShownModulatedValue() - gain->getValue()) > 0.05f; };
    {
        AudioThread audio (*eq, 0.0f);
        ASSERT_TRUE (runMessageLoopUntil (away, 20000)) << "the knob shows the modulated value";
        settle (50);
        orvane::test::saveSnapshot (panel, "knob-modulated");
        orvane::test::savePng (panel.createComponentSnapshot (knob.getBounds(), true, 3.0f), "knob-modulated-3x");

        // Unlinked, the knob comes back to its own value.
        toggleModLink (gain, lfo, true);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! away(); }, 20000));
    }
}

TEST_F (KnobOnScreen, TheTrailOfAudioRateModulationRecordsFreezesAndFades)
{
    auto* volume = &eq->outputStrip.volume;
    auto& knob = add (volume, { 20, 20, 120, 138 });
    show();
    prepare (*eq);

    auto follower = eq->addMod (audioRateMod);
    ASSERT_NE (follower, nullptr);
    toggleModLink (volume, follower, false);

    AudioThread audio (*eq, 0.5f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return knob.getTrailWriteCount() >= 4; }, 20000));
    EXPECT_EQ (knob.getFrozenTrailCount(), 0);
    orvane::test::savePng (panel.createComponentSnapshot (knob.getBounds(), true, 3.0f), "knob-trail-3x");
    // The body is drawn whole over the faint trail.
    const auto shot = panel.createComponentSnapshot (knob.getBounds(), true, 1.0f);
    EXPECT_NE (shot.getPixelAt (60, 60), panel.findColour (StyleSheet::backgroundColourId));

    // The modulation stops: the trail freezes, then fades away.
    toggleModLink (volume, follower, true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return knob.getFrozenTrailCount() > 0; }, 20000));
    EXPECT_EQ (knob.getTrailWriteCount(), 0);
    EXPECT_LE (knob.getFrozenTrailCount(), KW_Slider::trailLength);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return knob.getFrozenTrailCount() == 0; }, 20000));
    EXPECT_EQ (knob.getTrailFade(), 0.0f);
}

TEST_F (KnobOnScreen, LearnTintAndLinkOverlay)
{
    auto* gain = eq->getPostGainParameter();
    auto& knob = add (gain, { 20, 20, 80, 98 });
    show();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return knob.getLastBodyFrame() >= 0; }, 20000));
    const auto resting = knob.getKnobColour();
    const auto greenLean = [] (juce::Colour c) { return (int) c.getGreen() - (int) c.getBlue(); };
    const auto redLean = [] (juce::Colour c) { return (int) c.getRed() - (int) c.getBlue(); };

    // Waiting for MIDI: towards green, or orange once a mapping exists; a
    // click announces the wait again.
    gain->startMidiLearn();
    knob.repaint();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return greenLean (knob.getKnobColour()) > greenLean (resting); }, 20000));
    const auto learning = knob.getKnobColour();
    Notices::clearRecorded();
    mouse->click (mouse->centreOf (knob));
    Notices::flushPending();
    EXPECT_TRUE (Notices::getRecorded().contains (" Waiting for Midi "));

    gain->addMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 20, 64)));
    gain->startMidiLearn();
    knob.repaint();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return redLean (knob.getKnobColour()) > redLean (learning); }, 20000))
        << "orange with a mapping";
    gain->clearMapping();

    // Link mode: a press only records the parameter; an audio-rate modulator
    // being linked blacks out a parameter that can't follow it.
    auto shared = getSharedData();
    auto audioRate = eq->addMod (audioRateMod);
    UiSession::get (*shared).linkMode = true;
    UiSession::get (*shared).setLinkingModulator (audioRate.get());
    const auto before = gain->getValue();
    mouse->press (mouse->centreOf (knob));
    mouse->drag (mouse->centreOf (knob).translated (0, -40));
    mouse->release (mouse->centreOf (knob).translated (0, -40));
    EXPECT_EQ (gain->getValue(), before);
    EXPECT_EQ (UiSession::get (*shared).lastClickedParam.get(), gain);

    knob.repaint();
    settle (50);
    const auto shot = orvane::test::saveSnapshot (panel, "knob-link-overlay");
    const auto centre = knob.getBounds().getCentre();
    const auto behind = panel.findColour (StyleSheet::backgroundColourId);
    EXPECT_LT (shot.getPixelAt (knob.getX() + 2, knob.getY() + 2).getBrightness(), behind.getBrightness()) << "dimmed";
    juce::ignoreUnused (centre);

    UiSession::get (*shared).linkMode = false;
    UiSession::get (*shared).setLinkingModulator (nullptr);
}

//==============================================================================
// The knob art's shortcuts against the straightforward way.

TEST (KnobArt, TintKeepsEachPixelsBrightnessAndAlpha)
{
    // Pixels of every brightness and alpha, tinted three ways.
    juce::Image image (juce::Image::ARGB, 16, 16, true);
    juce::Random random (17);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                                  (juce::uint8) random.nextInt (256), (juce::uint8) (y * 17)));

    for (auto tint : { juce::Colours::orange, juce::Colour (0xff405f9f), juce::Colours::grey })
    {
        auto tinted = image.createCopy();
        KW_Slider::tintImage (tinted, tint);

        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const auto before = image.getPixelAt (x, y), after = tinted.getPixelAt (x, y);
                EXPECT_EQ (after.getAlpha(), before.getAlpha());
                if (before.getAlpha() < 16)
                    continue; // too faint for its colour to mean anything after premultiplication

                const auto expected = juce::Colour::fromHSV (tint.getHue(), tint.getSaturation(), before.getBrightness(), 1.0f);
                EXPECT_NEAR (after.getRed(), expected.getRed(), 12) << x << ", " << y;
                EXPECT_NEAR (after.getGreen(), expected.getGreen(), 12) << x << ", " << y;
                EXPECT_NEAR (after.getBlue(), expected.getBlue(), 12) << x << ", " << y;
            }
    }
}

TEST (KnobArt, TheSharedFramesAreTheBodyTurnedStepByStep)
{
    controltest::EditorShowing showing;
    MidiParam p ("Knob", juce::NormalisableRange<float> (0.0f, 1.0f));
    juce::Component parent;
    parent.setSize (100, 118);
    KW_Slider knob (&p);
    parent.addAndMakeVisible (knob);
    knob.setBounds (parent.getLocalBounds());
    parent.createComponentSnapshot (parent.getLocalBounds());

    const auto cache = SharedKnobCache::obtain();
    ASSERT_TRUE (cache->built);

    // Frame j is frame 0 turned by j / 127 of the sweep: frame 127 is frame 0
    // turned by 3/2 pi, drawn the straightforward way.
    juce::Image turned (juce::Image::ARGB, SharedKnobCache::frameSize, SharedKnobCache::frameSize, true);
    {
        juce::Graphics g (turned);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (cache->frames[0][0], juce::AffineTransform::rotation (juce::MathConstants<float>::pi * 1.5f, 40.0f, 40.0f));
    }
    int far = 0;
    for (int y = 10; y < 70; ++y)
        for (int x = 10; x < 70; ++x)
        {
            const auto a = turned.getPixelAt (x, y), b = cache->frames[0][127].getPixelAt (x, y);
            far += std::abs ((int) (a.getBrightness() * 255.0f) - (int) (b.getBrightness() * 255.0f)) > 40
                   || std::abs ((int) a.getAlpha() - (int) b.getAlpha()) > 40 ? 1 : 0;
        }
    EXPECT_LT (far, 60) << "the same picture up to resampling";

    // The frames turned from the empty picture are as clear as drawing nothing gives.
    for (const auto& frame : cache->frames[1])
    {
        ASSERT_TRUE (frame.isValid());
        for (int y = 0; y < frame.getHeight(); y += 7)
            for (int x = 0; x < frame.getWidth(); x += 7)
                ASSERT_EQ (frame.getPixelAt (x, y).getAlpha(), 0);
    }
}
} // namespace

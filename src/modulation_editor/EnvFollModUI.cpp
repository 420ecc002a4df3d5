/*
 * Builds the envelope follower's panel: a vertical two-thumb slider over -60..0 dB for the trigger
 * range with the input level drawn behind it, a scrolling history graph of the follower's held and
 * display levels, and five knobs for attack, release, smoothing and the two slopes. The history
 * keeps its own image and shifts it two pixels left on each paint, so its time scale follows how
 * often it is repainted. The range slider writes straight into the modulator's envRangeMin and
 * envRangeMax, and only while a mouse button is down.
 */
#include "modulation_editor/EnvFollModUI.h"

#include "modulation/EnvFollMod.h"
#include "modulation/ModulationFunctions.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

namespace
{
// Magnitude in decibels with a floor of -100; zero or non-finite input also gives -100, and e.g.
// 0.1 gives -20.
float toDecibels (float level) noexcept
{
    level = std::abs (level);
    if (! std::isfinite (level) || level <= 0.0f)
        return -100.0f;
    return juce::jmax (-100.0f, 20.0f * std::log10 (level));
}

float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }
} // namespace

//==============================================================================
EnvFollModUI::HistGraph::HistGraph (EnvFollMod* m)
    : mod (m), image (juce::Image::ARGB, 100, 50, true)
{
    setOpaque (false);
    setComponentEffect (&edgeFade);
}

EnvFollModUI::HistGraph::~HistGraph()
{
    setComponentEffect (nullptr);
}

void EnvFollModUI::HistGraph::resized()
{
    if (getWidth() < 100 || getHeight() < 50)
        return;

    // The image is capped at 1280 x 720 and stretched over the component in paint; below 100 x 50
    // the old image is kept.
    image = juce::Image (juce::Image::ARGB, juce::jmin (getWidth(), 1280), juce::jmin (getHeight(), 720), true);
    image.clear (image.getBounds(), findColour (FrameworkColourIds::deepColourId));
    // The next drawn segments start from zero.
    previousIn = previousOut = 0.0f;
}

void EnvFollModUI::HistGraph::paint (juce::Graphics& g)
{
    shiftColours();

    float out = 0.0f, in = 0.0f;
    if (mod != nullptr)
    {
        out = juce::jlimit (0.0f, 1.0f, finiteOrZero (mod->getDisplayLevel()));
        in = juce::jlimit (0.0f, 1.0f, finiteOrZero (mod->getHeldLevel()));
    }

    const int iw = image.getWidth(), ih = image.getHeight();
    // The history scrolls two pixels left, and the rightmost three columns are cleared for the new
    // segment.
    image.moveImageSection (0, 0, 2, 0, iw - 2, ih);
    image.clear ({ iw - juce::jmin (iw, 3), 0, juce::jmin (iw, 3), ih }, findColour (FrameworkColourIds::deepColourId));

    {
        juce::Graphics ig (image);
        // Maps 0..1 to bottom..top with 4-pixel margins; for ih = 50, v = 0 lands on y = 46 and v
        // = 1 on y = 4.
        auto y = [ih] (float v) { return ((float) ih - 8.0f) * (1.0f - v) + 4.0f; };
        ig.setColour (findColour (FrameworkColourIds::highlightColourId).withAlpha (0.6f));
        // Each new segment joins the previous paint's value to the current one.
        ig.drawLine ((float) iw - 3.0f, y (previousIn), (float) iw - 1.0f, y (in), 1.0f);
        ig.setColour (findColour (FrameworkColourIds::accentColourId));
        ig.drawLine ((float) iw - 3.0f, y (previousOut), (float) iw - 1.0f, y (out), 1.6f);
    }

    previousIn = in;
    previousOut = out;
    g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    paintSheen (g, *this);
}

//==============================================================================
EnvFollModUI::RangeTrigger::RangeTrigger (EnvFollMod* m)
    : juce::Slider (juce::Slider::TwoValueVertical, juce::Slider::NoTextBox), mod (m)
{
    setRange (-60.0, 0.0, 0.0);
    if (mod != nullptr)
    {
        // The async notification arrives after onValueChange is set below, but writeRange ignores
        // it because no mouse button is down.
        setMinAndMaxValues (mod->envRangeMin.load(), mod->envRangeMax.load(), juce::sendNotificationAsync);
    }
    onValueChange = [this] { writeRange(); };
    startTimer (50);
}

void EnvFollModUI::RangeTrigger::writeRange()
{
    // Only a user's mouse gesture writes the range; other value changes leave the modulator alone.
    if (mod == nullptr || ! isMouseButtonDown (true))
        return;

    float lo = (float) getMinValue();
    float hi = juce::jmax ((float) getMaxValue(), lo);
    // Equal thumbs are widened to a 1 dB range: at 0 it becomes -1..0, at -60 it becomes -60..-59,
    // and e.g. -30 becomes -30..-29.
    if (lo == hi)
    {
        if (lo >= 0.0f)        { lo = -1.0f; hi = 0.0f; }
        else if (lo <= -60.0f) { lo = -60.0f; hi = -59.0f; }
        else                   { hi = lo + 1.0f; }
    }
    mod->envRangeMin = lo;
    mod->envRangeMax = hi;
    repaint();
}

void EnvFollModUI::RangeTrigger::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (FrameworkColourIds::deepColourId));

    float level = 0.0f;
    if (mod != nullptr)
        level = mod->getInputLevel();

    // The level bar is empty at -60 dB and full at 0 dB; e.g. 0.1 is -20 dB, giving d = 40 / 60 ≈
    // 0.67.
    const float d = juce::jlimit (0.0f, 1.0f, (toDecibels (level) + 60.0f) / 60.0f);
    g.setColour (findColour (FrameworkColourIds::highlightColourId).withAlpha (0.66f));
    g.fillRect (0.0f, (1.0f - d) * h, w, d * h);

    g.setColour (findColour (FrameworkColourIds::textColourId));
    for (double v : { getMinValue(), getMaxValue() })
    {
        const float p = (float) valueToProportionOfLength (v);
        // Thumb lines are inset 2 pixels from the top and bottom edges.
        const float y = (1.0f - p) * (h - 4.0f) + 2.0f;
        g.drawLine (2.0f, y, w - 2.0f, y, 2.5f);
    }
    paintSheen (g, *this);
}

//==============================================================================
EnvFollModUI::EnvFollModUI (EnvFollMod* modulatorToEdit)
    : AutoModUI (modulatorToEdit), follower (modulatorToEdit)
{
    struct Knob { MidiParam* param; const char* tooltip; };
    const Knob table[] = {
        { &follower->attack, "Attack Time\nHow quickly the envelope follower responds to increasing volume" },
        { &follower->release, "Release Time\nHow quickly the envelope follower responds to decreasing volume" },
        { &follower->hold, "Smooth\nAdditional smoothing for the envelope follower output" },
        { &follower->attackSlope, nullptr },
        { &follower->releaseSlope, nullptr },
    };
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i] = std::make_unique<KW_Slider> (table[i].param);
        if (table[i].tooltip != nullptr)
            knobs[i]->setTooltip (table[i].tooltip);
        addAndMakeVisible (*knobs[i]);
    }

    history = std::make_unique<HistGraph> (follower);
    addAndMakeVisible (*history);
    range = std::make_unique<RangeTrigger> (follower);
    addAndMakeVisible (*range);

    setSize (200, 100);
}

EnvFollModUI::~EnvFollModUI() = default;

void EnvFollModUI::paint (juce::Graphics& g)
{
    shiftColours();
    // The range slider gets the explicit colours this panel has just shifted.
    copyAllExplicitColoursTo (*range);
    g.setColour (findColour (FrameworkColourIds::textColourId));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    // The caption is centred over the range slider, 5 pixels wider on each side.
    g.drawText ("Range", juce::Rectangle<int> (range->getX() - 5, 0, range->getWidth() + 10, 20), juce::Justification::centred, true);
}

void EnvFollModUI::resized()
{
    const int W = getWidth(), H = getHeight();
    range->setBounds (5, 22, 20, H - 40);
    const int x0 = range->getRight() + 10;
    history->setBounds (x0 + 10, 0, W - x0 - 10, H / 2);

    const int y = H / 2 + 4;
    knobs[0]->setBounds (x0, y, 50, 50);
    knobs[1]->setBounds (knobs[0]->getRight() + 4, y, 50, 50);
    knobs[2]->setBounds (knobs[1]->getRight() + 4, y, 50, 50);
    // The slope knobs are 24 pixels, centred under attack and release: 13 + 24 + 13 = 50.
    knobs[3]->setBounds (knobs[0]->getX() + 13, knobs[0]->getBottom() + 4, 24, 24);
    knobs[4]->setBounds (knobs[1]->getX() + 13, knobs[1]->getBottom() + 4, 24, 24);
}

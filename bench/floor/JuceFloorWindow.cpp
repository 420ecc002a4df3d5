// The floor under any editor built on this JUCE: one window that does as
// little as a window can, measured by bench/standalone_cpu.sh beside the
// application and the peer.
//
//   orvane_juce_floor idle  [WxH]   shows the window, paints it once and rests
//   orvane_juce_floor fill  [WxH]   repaints all of it 60 times a second with
//                                   one solid fill (the cheapest full frame)
//   orvane_juce_floor image [WxH]   the same, drawing one cached translucent
//                                   image of the window's size over the fill
//                                   (one composited layer)
//
// The window's content is WxH (default 816x461); Escape or closing it quits.

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
enum class Mode
{
    idle,
    fill,
    image
};

class FloorContent : public juce::Component,
                     private juce::Timer
{
public:
    FloorContent (Mode modeToUse, int w, int h) : mode (modeToUse)
    {
        setSize (w, h);
        setOpaque (true);
        if (mode != Mode::idle)
            startTimerHz (60);
    }

    void paint (juce::Graphics& g) override
    {
        // Two shades in turn, so that every frame really changes its pixels.
        g.fillAll ((frame & 1) != 0 ? juce::Colour (0xff20242a) : juce::Colour (0xff21252b));

        if (mode == Mode::image)
        {
            if (layer.getWidth() != getWidth() || layer.getHeight() != getHeight())
                layer = makeLayer (getWidth(), getHeight());
            g.drawImageAt (layer, 0, 0);
        }
    }

    void resized() override { layer = {}; }

private:
    void timerCallback() override
    {
        ++frame;
        repaint();
    }

    static juce::Image makeLayer (int w, int h)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.1f), 0.0f, 0.0f,
                                                 juce::Colours::aquamarine.withAlpha (0.4f), (float) w, (float) h,
                                                 false));
        g.fillAll();
        return image;
    }

    const Mode mode;
    juce::Image layer;
    unsigned int frame = 0;
};

class FloorWindow : public juce::DocumentWindow
{
public:
    FloorWindow (Mode mode, int w, int h)
        : juce::DocumentWindow ("JUCE floor", juce::Colours::black, juce::DocumentWindow::allButtons, true)
    {
        setUsingNativeTitleBar (false);
        setContentOwned (new FloorContent (mode, w, h), true);
        setResizable (true, false);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress::escapeKey)
        {
            closeButtonPressed();
            return true;
        }
        return juce::DocumentWindow::keyPressed (key);
    }
};

class FloorApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "JUCE floor"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        const auto args = juce::StringArray::fromTokens (commandLine, true);
        const auto name = args.isEmpty() ? juce::String ("idle") : args[0];
        const Mode mode = name == "fill" ? Mode::fill : name == "image" ? Mode::image : Mode::idle;

        int w = 816, h = 461;
        if (args.size() > 1 && args[1].containsChar ('x'))
        {
            w = juce::jmax (64, args[1].upToFirstOccurrenceOf ("x", false, false).getIntValue());
            h = juce::jmax (64, args[1].fromFirstOccurrenceOf ("x", false, false).getIntValue());
        }

        window = std::make_unique<FloorWindow> (mode, w, h);
    }

    void shutdown() override { window = nullptr; }

private:
    std::unique_ptr<FloorWindow> window;
};
} // namespace

START_JUCE_APPLICATION (FloorApplication)

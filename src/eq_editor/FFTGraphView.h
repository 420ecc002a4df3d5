#pragma once

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

class FFTProcessor;

/** One analyser's spectrum for the frequency-response graph, rendered on a
    thread of its own ("FFT_Render_Thread").

    Every 20 ms the thread takes a fresh spectrum from its analyser, keeps a
    decaying peak-hold line, draws it into a trail image that fades, drifts
    and greys out when the audio stops, and hands the result to the painter
    through two slot images swapped under `imageLock`. The owner paints the
    newest image scaled to its size with the newest line stroked on top.

    Rendering is at half the view's size (20..1024 pixels a side) with
    128..512 display bins.

    Threads:
    - The render thread owns the trail image, the bins, the held values and
      the back slot; it takes `imageLock` only to swap the slots and to take
      over a new size, and the settings lock to copy the gradient.
    - Everything public runs on the message thread. A new size is only
      recorded here and applied by the render thread between frames, so the
      images and arrays it writes never change under it.
    - The thread is started by a message posted from the constructor and
      stopped (within 2 s) by the destructor. */
class FFTGraphView : public juce::Thread
{
public:
    /** `processor` must outlive the view. */
    explicit FFTGraphView (FFTProcessor* processor);
    ~FFTGraphView() override;

    //==============================================================================
    /** The view's size in pixels: images become clamp(w / 2, 20, 1024) x
        clamp(h / 2, 20, 1024), bins clamp(image width, 128, 512); the held
        line starts again from zero. */
    void setImageSize (int w, int h);

    /** Takes the gradient's colours, laid out horizontally across the image
        width (what the thread fills with) and across the full width (what the
        painter strokes the line with). */
    void setGradient (const juce::ColourGradient& gradient);

    /** In colour mode 2 (Highlight) only: a gradient that is `c` (saturation x
        0.33, brightness x 0.5) outside and `c` in the middle, over the band
        from centre - halfWidth to centre + halfWidth (proportions of the
        width). Nothing happens when the same range is given again. */
    void setHighlightRange (juce::Colour c, float centre, float halfWidth);

    /** Draws the front image over (0, 0, width, height) and strokes the front
        line on top with the full-width gradient. Nothing while the view is
        smaller than 50 x 50 or its images smaller than 20 x 20. */
    void paint (juce::Graphics& g);

    /** The same drawing straight into `dest`, an ARGB image that `g` draws
        into and whose whole area `g` maps the view onto (at any scale): the
        front image is laid over it pixel by pixel (nearest pixel, the
        renderer's blend, clear pixels skipped), which costs a fraction of
        the renderer's image fill for a mostly clear spectrum and never
        resamples. Otherwise the same as paint (g). */
    void paintOver (juce::Image& dest, juce::Graphics& g);

    /** Whether the owner shows the view. A view that is not shown skips its
        frames (its thread keeps running and sleeps until shown) and starts again from its
        last frame when shown again. */
    void setShown (bool shouldBeShown);
    bool isShown() const noexcept { return shown; }

    /** Asks the thread to end without waiting for it (the destructor waits).
        Lets an owner stop several views at once. */
    void requestStop();

    /** Wakes a view that rests on digital silence once sound has come: its
        thread looks only every 250 ms by itself. The owner calls this from
        its paced frames. Message thread. */
    void wakeIfSoundCame();

    //==============================================================================
    // Settings the owning graph sets (message thread; read by the render thread)

    /** Lowest per-frame alpha multiplier of the trail (0.9 by default). */
    void setFadeBase (float f) noexcept { fadeBase = f; }
    float getFadeBase() const noexcept { return fadeBase; }

    /** Shows the analyser's difference spectrum (dB) on the level range given
        by setLevelRange instead of its log spectrum. */
    void setDifference (bool shouldShowDifference) noexcept { isDifference = shouldShowDifference; }
    bool getDifference() const noexcept { return isDifference; }

    /** Level range (dB) of a difference view. */
    void setLevelRange (float bottomDb, float topDb) noexcept;

    /** The owner's display type, colour mode and length index; only the
        colour mode changes what the view does. */
    void setOptions (int displayType, int colourMode, int lengthIndex) noexcept;
    int getColourMode() const noexcept { return colourMode; }

    //==============================================================================
    // Rules of the rendering, shared with the tests

    /** Image side for a view side: clamp(pixels / 2, 20, 1024). */
    static int imageSideFor (int viewPixels) noexcept;
    /** Display bins for an image width: clamp(width, 128, 512). */
    static int binCountFor (int imageWidth) noexcept;

    /** Peak hold of one bin: an ordinary view takes a higher value at once and
        otherwise falls by 0.25 (not below 0); a difference view takes a value
        of greater magnitude at once and otherwise moves 0.25 toward 0 without
        crossing it. */
    static float holdPeak (float newValue, float held, bool difference) noexcept;

    /** The line of `held` on a w x h image: bins at x = j / n x w, levels at
        (0.99 - held / 8) h, or on the dB range for a difference view; bins
        holding +infinity are left out. Replaces `path`. */
    static void buildLine (juce::Path& path, const float* held, int numBins, float w, float h,
                           bool difference, float dbBottom, float dbTop);

    /** Image::multiplyAllAlphas, the same pixels, without visiting the clear
        ones (most of a trail). */
    static void multiplyAlphas (juce::Image& image, float amount);

    //==============================================================================
    // Inspection (message thread)

    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    int getImageWidth() const noexcept { return imageWidth; }
    int getImageHeight() const noexcept { return imageHeight; }
    /** Fade-in level 0..100 of the spectrum. */
    float getAlpha() const noexcept { return alpha; }
    /** Whether the analyser was fed within the last 100 ms (last frame). */
    bool isAudioSeen() const noexcept { return audioSeen; }
    /** Counts the changes of what paint shows (new frames, new sizes): a
        painter that saw this value and sees it again has nothing new to show. */
    int getSlotVersion() const noexcept { return publishedVersion.load(); }
    /** The audio stopped long enough ago that the trail died away: the thread
        renders nothing until audio comes again. */
    bool isResting() const noexcept { return resting.load(); }
    /** Frames handed to the painter so far. */
    int getFramesRendered() const noexcept { return framesRendered; }
    /** Copies of the front line (image pixels) and the front image. */
    juce::Path getFrontLine() const;
    juce::Image getFrontImage() const;

    static constexpr float alphaMax = 100.0f;

    //==============================================================================
    /** The "Spectrum" options panel: which views show ("type"), their colours
        ("color") and the analysis length ("length") of its analyser. */
    class GraphOptions : public ColorShiftingComponent
    {
    public:
        /** `processor` (the analyser whose length the "length" row sets) must
            outlive the panel. */
        explicit GraphOptions (FFTProcessor* processor);
        ~GraphOptions() override;

        /** Shows each row's current value as the one button switched on.
            Nothing until the editor is on screen. */
        void refreshButtons();

        void paint (juce::Graphics& g) override;
        void resized() override;
        void visibilityChanged() override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
        void mouseDown (const juce::MouseEvent&) override { repaint(); }
        void mouseUp (const juce::MouseEvent&) override { repaint(); }

        /** Called with (display type, colour mode) after either changes. */
        std::function<void (int displayType, int colourMode)> onOptionsChanged;

        /** 0 "Out", 1 "In/Out", 2 "Diff". */
        int displayType = 0;
        /** 0 "Spectrum", 1 "Mono", 2 "Highlight". */
        int colourMode = 0;
        /** 0 "S" (50 ms), 1 "M" (100 ms), 2 "L" (250 ms). */
        int lengthIndex = 0;

        /** Analysis length in milliseconds of a length index (0..2). */
        static float lengthMsFor (int index) noexcept;

        /** Button `column` (0..2) of row `row` (0 type, 1 color, 2 length). */
        juce::Button* getButton (int row, int column) const;

        /** Opacity of a colour icon that is not the current choice. */
        static constexpr float unchosenIconOpacity = 0.35f;

    private:
        void catchUpWithModel() override { refreshButtons(); }
        void choose (int row, int value);

        FFTProcessor* processor;
        juce::OwnedArray<juce::Button> buttons;
        std::array<int, 3> rowTops {};

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphOptions)
    };

private:
    void run() override;
    void renderFrame();
    /** Rests, having seen `soundFeeds` feeds with sound. Render thread. */
    void restFrom (juce::uint32 soundFeeds) noexcept;
    /** Resting, and no feed with sound has come since. */
    bool restsOnSilence() const noexcept;
    /** Whether `image` and `line` are what the front slot already shows. */
    bool sameAsFront (const juce::Image& image, const juce::Path& line) const;
    /** Takes over a size recorded by setImageSize. Render thread. */
    void applyPendingSize();
    /** Lays both gradients out for the current sizes. Under settingsLock. */
    void layOutGradients();
    /** Strokes the front line with the full-width gradient. Under imageLock. */
    void strokeFrontLine (juce::Graphics& g, const juce::Image& front, int w, int h);

    FFTProcessor* processor;

    // Render thread's own.
    std::vector<float> bins, held;
    juce::Image trail;
    juce::Path backLine;
    int appliedSizeVersion = 0;
    int idleFrames = 0;
    /** The analyser's feed count last seen, and when it was seen to change. */
    juce::uint32 seenFeedCount = 0, feedSeenTime = 0;
    juce::Random random;

    // Slots: written by the render thread, read by paint, both under imageLock.
    juce::Image slots[2];
    juce::Path lines[2];
    std::atomic<int> frontIndex { 0 };
    /** Counts slot changes (swaps and new sizes). Under imageLock. */
    int slotVersion = 0;
    mutable juce::CriticalSection imageLock;

    // Painter's own: the front image scaled to the view's size, made again
    // only when the front slot changes.
    juce::Image scaledFront;
    int scaledVersion = -1;
    /** paintOver's source column (byte offset) for each destination column. */
    std::vector<int> columnOffsets;
    /** paintOver's first destination column for each source column. */
    std::vector<int> firstColumns;
    /** paintOver's runs [start, end) of pixels that are not clear in one source row. */
    std::vector<std::pair<int, int>> runs;
    int columnsFor[2] = { -1, -1 };

    // Gradients: set on the message thread; the render thread copies the
    // image-width one under settingsLock when its version moves.
    /** The gradient's colours and the span they are laid over (proportions
        of the width); imageGradient and fullGradient are this layout at the
        image width and the view width. */
    juce::ColourGradient colours;
    float spanStart = 0.0f, spanEnd = 1.0f;
    juce::ColourGradient imageGradient, fullGradient;
    juce::Colour lastHighlightColour;
    float lastHighlightCentre = -1.0f, lastHighlightHalfWidth = -1.0f;
    std::atomic<int> gradientVersion { 1 };
    int appliedGradientVersion = 0;
    juce::ColourGradient renderGradient;
    juce::CriticalSection settingsLock;

    std::atomic<float> alpha { 0.0f };
    std::atomic<float> fadeBase { 0.9f };
    std::atomic<bool> isDifference { false };
    std::atomic<float> dbBottom { -24.0f }, dbTop { 24.0f };
    std::atomic<int> displayType { 0 }, colourMode { 0 }, lengthIndex { 0 };

    std::atomic<bool> shown { true };
    std::atomic<bool> exitRequested { false };
    std::atomic<bool> audioSeen { true };
    std::atomic<int> width { 300 }, height { 300 }, imageWidth { 150 }, imageHeight { 150 };
    std::atomic<int> sizeVersion { 0 };
    std::atomic<int> framesRendered { 0 };
    std::atomic<int> publishedVersion { 0 };
    std::atomic<bool> resting { false };
    std::atomic<juce::uint32> soundFeedsAtRest { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (FFTGraphView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTGraphView)
};

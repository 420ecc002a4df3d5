/*
 * Builds and shows the wave-shape selector: five preview paths rendered from the shared wave
 * generator as items 1 to 5, and a fixed icon as item 6. A 33 ms timer watches the generator's
 * overtone depth, skew and tone offset. On a change it rebuilds the previews on the message thread
 * if the generator is silent, otherwise on a worker thread. The worker leaves its result in the
 * shared hand-over and posts `handleAsyncUpdate` back through a weak reference. `install` swaps in
 * the items and keeps the selection, and `paint` stretches the selected path to fit the box.
 */
#include "modulation_editor/WaveformComboBox.h"

#include "modulation/WaveGenerator.h"
#include "modulation/WavetableManager.h"
#include "shared/FrameworkLook.h"
#include "ui/UiDrawing.h"

#include <thread>

WaveformComboBox::WaveformComboBox (juce::String name)
    : KW_IconComboBox (name)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    manager = WavetableManager::getInstance();
    if (manager != nullptr)
    {
        manager->startWhenSafe();
        manager->addChangeListener (this);
    }
    // Roughly 30 polls a second; each tick returns at once until a generator has been set.
    startTimer (33);
}

WaveformComboBox::~WaveformComboBox()
{
    // The timer stops first so that no new worker can start while a running one is joined. A call
    // the worker has already posted finds the weak reference null and does nothing.
    stopTimer();
    if (worker.joinable())
        worker.join();
    cancelPendingUpdate();
    if (manager != nullptr)
        manager->removeChangeListener (this);
}

void WaveformComboBox::requestTables()
{
    if (manager == nullptr)
        return;
    for (int k = 0; k < WavetableManager::numShapes; ++k)
        manager->addJob ({ "ALG_" + juce::String (k), k });
}

void WaveformComboBox::setWaveGenerator (std::shared_ptr<WaveGenerator> newGenerator)
{
    if (newGenerator == generator)
        return;

    generator = std::move (newGenerator);
    requestTables();
    // For the next five ticks, the timer rebuilds on the message thread whenever no worker is busy
    // or the generator is silent.
    startupTicks = 5;
    buildPreviewsNow (0);
}

WaveformComboBox::Previews WaveformComboBox::buildPreviewPaths (const WaveGenerator& gen, int w, int h)
{
    Previews result;
    if (w <= 0 || h <= 0)
        return result;

    // Two samples per pixel, with at least 64: w=100 gives 200 samples and w=20 gives 64.
    const int n = juce::jmax (64, 2 * w);
    const float e = 0.45f * (float) h;
    juce::AudioBuffer<float> buffer;

    for (int k = 0; k < numPreviews; ++k)
    {
        gen.renderPreview (buffer, n, k);
        const int count = buffer.getNumSamples();
        auto& p = result[(size_t) k];
        // The path starts at (0,0) and sample 0 is skipped, so each point i sits at x = i/count*w.
        p.startNewSubPath (0.0f, 0.0f);
        for (int i = 1; i < count; ++i)
        {
            float v = buffer.getSample (0, i);
            // A NaN or infinite sample becomes 0 and the rest are clamped to ±100, so one wild
            // value cannot blow up the bounds.
            v = std::isfinite (v) ? juce::jlimit (-100.0f, 100.0f, v) : 0.0f;
            p.lineTo ((float) i / (float) count * (float) w, -v * e);
        }
        p.lineTo ((float) w, 0.0f);

        const auto b = p.getBounds();
        // A near-flat wave gets a vertical stroke of ±5% of w at x=0 (±5 for w=100). This keeps
        // the bounds tall enough that `paint` does not stretch a tiny ripple to full height.
        if (b.getWidth() > 0.0f && b.getHeight() > 0.0f && b.getHeight() < 0.1f)
        {
            p.startNewSubPath (0.0f, -0.05f * (float) w);
            p.lineTo (0.0f, 0.05f * (float) w);
        }
        else if (b.getHeight() <= 0.0f)
        {
            // A flat wave still scales to a visible line in the middle.
            p.startNewSubPath (0.0f, -0.05f * (float) w);
            p.lineTo (0.0f, 0.05f * (float) w);
        }
    }
    return result;
}

void WaveformComboBox::buildPreviewsNow (int width)
{
    if (getWidth() <= 0 || getHeight() <= 0 || generator == nullptr)
        return;

    // A width of 0 means the component's own width.
    install (buildPreviewPaths (*generator, width > 0 ? width : getWidth(), getHeight()));
}

void WaveformComboBox::install (const Previews& newPreviews)
{
    // At zero size, the old previews and items stay as they are.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    previews = newPreviews;
    renderBusy = false;

    // The index is 0-based and the ids are 1-based: index 2 is restored as id 3. With no
    // selection, -1 becomes id 0, which leaves nothing selected.
    const int selected = getSelectedItemIndex();
    // Rebuild the six items; the selection stays where it was.
    clearItems();

    for (int k = 0; k < numPreviews; ++k)
    {
        juce::DrawablePath d;
        d.setPath (previews[(size_t) k]);
        d.setFill (juce::Colours::lightgrey.withAlpha (0.0f));
        d.setStrokeFill (juce::Colour (211, 211, 211).withAlpha (0.75f));
        d.setStrokeThickness (2.0f);
        addItem (d, k + 1, {});
    }

    juce::DrawablePath icon;
    icon.setPath (FrameworkLook::getIconPath (86));
    icon.setFill (juce::Colours::transparentBlack);
    icon.setStrokeFill (juce::Colour (211, 211, 211));
    icon.setStrokeThickness (1.5f);
    addItem (icon, 6, {});

    setSelectedId (selected + 1);
    repaint();
}

void WaveformComboBox::handleAsyncUpdate()
{
    Previews fresh;
    {
        // `ready` is cleared under the lock, so a second posted call returns without installing
        // again.
        std::lock_guard<std::mutex> l (handOver->lock);
        if (! handOver->ready)
            return;
        fresh = handOver->previews;
        handOver->ready = false;
    }
    renderBusy = false;
    install (fresh);
}

void WaveformComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    buildPreviewsNow (0);
}

void WaveformComboBox::timerCallback()
{
    if (generator == nullptr)
        return;

    if (startupTicks >= 1)
    {
        --startupTicks;
        if (generator->isSilent() || ! renderBusy)
            buildPreviewsNow (0);
    }

    const float depth = generator->blepOvertoneDepth.load();
    const float skew = generator->skew.load();
    const float tone = generator->toneOffset.load();
    // Only an exact change of one of the three values leads to a rebuild.
    if (depth == cachedOvertoneDepth && skew == cachedSkew && tone == cachedToneOffset)
        return;

    cachedOvertoneDepth = depth;
    cachedSkew = skew;
    if (tone != cachedToneOffset)
    {
        cachedToneOffset = tone;
        generator->setToneOffset (tone);
    }

    if (generator->isSilent())
    {
        buildPreviewsNow (0);
    }
    else if (! renderBusy && getWidth() > 0 && getHeight() > 0)
    {
        renderBusy = true;
        ++workersStarted;
        juce::WeakReference<WaveformComboBox> weak (this);
        auto gen = generator;
        auto drop = handOver;
        const int w = getWidth(), h = getHeight();

        if (worker.joinable())
            worker.join(); // finished: renderBusy was cleared by its hand-over

        // The lambda captures copies rather than `this`, so the generator and the hand-over stay
        // alive as long as the thread runs.
        worker = std::thread ([weak, gen, drop, w, h]
        {
            auto built = buildPreviewPaths (*gen, w, h);
            {
                std::lock_guard<std::mutex> l (drop->lock);
                drop->previews = std::move (built);
                drop->ready = true;
            }
            juce::MessageManager::callAsync ([weak]
            {
                if (auto* box = weak.get())
                    box->handleAsyncUpdate();
            });
        });
    }
}

void WaveformComboBox::resized()
{
    // The height is capped at half the width; `setSize` calls `resized` again with the new size,
    // so this pass stops here.
    if (getHeight() > getWidth() / 2)
    {
        setSize (getWidth(), (int) ((float) getWidth() * 0.5f));
        return;
    }

    if (getNumItems() == 0)
    {
        buildPreviewsNow (0);
        requestTables();
    }
    repaint();
}

void WaveformComboBox::paint (juce::Graphics& g)
{
    shiftColours();
    const int w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;

    drawComboBoxBackground (g, *this);
    const int selected = getSelectedItemIndex();
    // `isPositiveAndBelow` rules out -1, the index when nothing is selected.
    if (getNumItems() == 0 || w <= 9 || h <= 5 || ! juce::isPositiveAndBelow (selected, getNumItems()))
        return;

    juce::Path p;
    if (selected < numPreviews)
        p = previews[(size_t) selected];
    else
        p = FrameworkLook::getIconPath (86);

    const auto b = p.getBounds();
    if (b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
        return;
    // Maps the path's bounds onto the full width, with 6 px left free above and below.
    p.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                          .getTransformToFit (b, { 0.0f, 6.0f, (float) w, (float) h - 12.0f }));
    drawFilledCurve (g, *this, p, (float) (h / 2));
}

// The modulation strip of the built VST3 plug-in, hosted by JUCE's VST3
// hosting in a real window and driven by the X server's own mouse and keys:
// a modulator is added, made of each kind, linked to a band's frequency,
// given its depth, heard moving the band, unlinked and removed.
//
// The hosted editor's components live in the plug-in's own copy of the code,
// in its own embedded window: the test can't reach them. Where they lie comes
// from an editor of the test's own copy, in the same state and of the same
// size (the layout is the same code); what the plug-in made of each action is
// read back from the state the host stores, and from the screen.

#include "eq/OrvaneEQAP.h"
#include "modulation/AutoMod.h"
#include "modulation_editor/BlankModUI.h"
#include "modulation_editor/ModRow.h"
#include "eq_editor/FilterBandControls.h"
#include "eq_editor/OrvaneEditor.h"
#include "eq_editor/OrvaneEditorRegistration.h"
#include "shell/AP_Editor.h"
#include "shell/AP_Layout.h"
#include "support/TestEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "plugin/HostedPlugins.h"
#include "plugin/ScreenCapture.h"
#include "plugin/ServerInput.h"

#include <dlfcn.h>

using namespace hosted;

namespace
{
constexpr int waitMs = 30000;
constexpr double probeHz = 937.5; // ten whole periods in a block

bool pumpUntil (std::function<bool()> condition)
{
    return orvane::test::runMessageLoopUntil (std::move (condition), waitMs);
}


/** How many top-level windows of the size of a link viewer (also while it
    fades, 7 pixels larger on every side) lie over `area` of the native window
    `window`. The viewer is a window of the plug-in's own, unreachable from
    here; the X server lists it among the root window's children (a temporary
    window is never reparented by the window manager) for as long as it is
    open. -1 when Xlib can't be loaded or there is no display. */
int viewerWindowsOver (unsigned long window, juce::Rectangle<int> area)
{
    // Xlib at run time and without its headers, whose macros clash with JUCE's.
    using XWindow = unsigned long;
    static void* library = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return -1;

    const auto get = [] (const char* name) { return ::dlsym (library, name); };
    auto openDisplay = reinterpret_cast<void* (*) (const char*)> (get ("XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<int (*) (void*)> (get ("XCloseDisplay"));
    auto defaultRoot = reinterpret_cast<XWindow (*) (void*)> (get ("XDefaultRootWindow"));
    auto queryTree = reinterpret_cast<int (*) (void*, XWindow, XWindow*, XWindow*, XWindow**, unsigned int*)> (get ("XQueryTree"));
    auto geometry = reinterpret_cast<int (*) (void*, XWindow, XWindow*, int*, int*, unsigned int*, unsigned int*, unsigned int*, unsigned int*)> (get ("XGetGeometry"));
    auto translate = reinterpret_cast<int (*) (void*, XWindow, XWindow, int, int, int*, int*, XWindow*)> (get ("XTranslateCoordinates"));
    auto xfree = reinterpret_cast<int (*) (void*)> (get ("XFree"));
    if (! (openDisplay && closeDisplay && defaultRoot && queryTree && geometry && translate && xfree))
        return -1;

    auto* display = openDisplay (nullptr);
    if (display == nullptr)
        return -1;

    const auto root = defaultRoot (display);
    int rootX = 0, rootY = 0;
    XWindow child = 0;
    translate (display, (XWindow) window, root, area.getX(), area.getY(), &rootX, &rootY, &child);
    const auto onScreen = area.withPosition (rootX, rootY);

    int found = 0;
    XWindow rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int numChildren = 0;
    if (queryTree (display, root, &rootReturn, &parent, &children, &numChildren) != 0 && children != nullptr)
    {
        for (unsigned int i = 0; i < numChildren; ++i)
        {
            XWindow r = 0;
            int x = 0, y = 0;
            unsigned int w = 0, h = 0, border = 0, depth = 0;
            if (geometry (display, children[i], &r, &x, &y, &w, &h, &border, &depth) == 0)
                continue; // gone in the meantime

            const juce::Rectangle<int> bounds (x, y, (int) w, (int) h);
            const bool viewerSized = bounds.getWidth() >= area.getWidth() && bounds.getWidth() <= area.getWidth() + 14
                                  && bounds.getHeight() >= area.getHeight() && bounds.getHeight() <= area.getHeight() + 14;
            if (viewerSized && bounds.intersects (onScreen))
                ++found;
        }
        xfree (children);
    }

    closeDisplay (display);
    return found;
}

/** One modulator of the main list as the hosted plug-in stores it. */
struct StoredMod
{
    int type = -1;
    int numLinks = 0;
    double firstDepth = -1.0;
};

/** The main modulator list of the state the host stores for `instance`. */
juce::Array<StoredMod> storedMods (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock chunk;
    if (component == nullptr || ! chunk.fromBase64Encoding (component->getAllSubText()))
        return {};

    std::function<juce::ValueTree (const juce::ValueTree&)> findList = [&] (const juce::ValueTree& t) -> juce::ValueTree
    {
        if (t.hasProperty ("numOfMods"))
            return t;
        for (const auto& child : t)
            if (auto found = findList (child); found.isValid())
                return found;
        return {};
    };

    const auto list = findList (juce::ValueTree::readFromData (chunk.getData(), chunk.getSize()));
    juce::Array<StoredMod> mods;
    for (int i = 0; i < (int) list.getProperty ("numOfMods", 0); ++i)
    {
        const auto entry = list.getChildWithName ("mod" + juce::String (i));
        StoredMod m;
        m.type = entry.getProperty ("modType", -1);
        const auto links = entry.getChildWithName ("modLinks");
        m.numLinks = links.getNumChildren();
        if (m.numLinks > 0)
            m.firstDepth = links.getChild (0).getProperty ("scalar", -1.0);
        mods.add (m);
    }
    return mods;
}

/** Level (dB) of each block of a steady sine at the probe frequency through
    `processor`, from block `skip` on. */
juce::Array<float> blockLevels (juce::AudioProcessor& processor, int numBlocks, int skip, juce::int64& sampleClock)
{
    juce::Array<float> levels;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int k = 0; k < numBlocks; ++k)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto s = (float) (0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * probeHz * (double) (sampleClock + i) / rate));
            block.setSample (0, i, s);
            block.setSample (1, i, s);
        }
        sampleClock += blockSize;
        midi.clear();
        processor.processBlock (block, midi);
        if (k >= skip)
            levels.add (juce::Decibels::gainToDecibels (block.getRMSLevel (0, 0, blockSize), -200.0f));
    }
    return levels;
}

float spread (const juce::Array<float>& levels)
{
    return levels.isEmpty() ? 0.0f : juce::FloatVectorOperations::findMaximum (levels.begin(), levels.size())
                                         - juce::FloatVectorOperations::findMinimum (levels.begin(), levels.size());
}

float mean (const juce::Array<float>& levels)
{
    double sum = 0.0;
    for (auto l : levels)
        sum += l;
    return levels.isEmpty() ? 0.0f : (float) (sum / levels.size());
}
} // namespace

TEST (HostedModulation, AModulatorIsAddedOfEachKindLinkedToABandFrequencyHeardAndRemovedThroughTheHostedWindow)
{
    if (! orvane::test::haveDisplay() || ! haveServerInput())
        GTEST_SKIP() << "needs a display with the XTEST extension";

    auto hosted = loadVst3();
    ASSERT_NE (hosted.instance, nullptr) << hosted.error;
    hosted.instance->prepareToPlay (rate, blockSize);

    // The test's own copy, for where things lie.
    registerOrvaneEditors();
    auto local = makeInProcess();
    local->prepareToPlay (rate, blockSize);

    // Band 1 boosted at the probe frequency, so that where it sits is heard.
    setOnBoth (hosted, *local, "Freq 1", (float) probeHz);
    setOnBoth (hosted, *local, "Res 1", 12.0f);
    juce::int64 clock = 0;
    const auto reference = blockLevels (*hosted.instance, 100, 40, clock);
    ASSERT_LT (spread (reference), 0.1f);
    const int modsBefore = storedMods (*hosted.instance).size();

    std::unique_ptr<juce::AudioProcessorEditor> editor (hosted.instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> twinEditor (local->createEditorIfNeeded());
    auto* twin = dynamic_cast<AP_Editor*> (twinEditor.get());
    ASSERT_NE (twin, nullptr);
    auto* twinContent = dynamic_cast<OrvaneEditor*> (twin->getContent());
    ASSERT_NE (twinContent, nullptr);

    // Room below for the modulation strip.
    juce::Component window;
    window.setBounds (20, 20, juce::jmax (editor->getWidth(), 900), editor->getHeight() + AP_Layout::modulationStripHeight + 60);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);
    window.toFront (false);
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; }));
    window.addAndMakeVisible (*editor);
    const auto handle = (unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();

    juce::Image screen;
    const auto capture = [&]
    {
        window.toFront (false);
        screen = captureWindowArea (handle, editor->getBounds());
        return screen.isValid();
    };
    const auto snapshot = [&] (const juce::String& name)
    {
        capture();
        writePng (screen, name);
    };
    const auto differs = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        // Every pixel of a small area, every other one of a large one.
        const int step = area.getWidth() * area.getHeight() > 2000 ? 2 : 1;
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); y += step)
            for (int x = area.getX(); x < area.getRight(); x += step)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n > 20;
    };

    // The twin's components where the hosted ones are: the editors are the
    // same size, the plug-in's view filling the host's editor.
    const auto at = [&] (juce::Component& c, juce::Point<int> inside)
    {
        return twin->getLocalPoint (&c, inside);
    };
    const auto centreOf = [&] (juce::Component& c) { return at (c, c.getLocalBounds().getCentre()); };

    auto lastPress = juce::Time::getMillisecondCounter();
    const auto click = [&] (juce::Point<int> p, const char* key = nullptr)
    {
        // Presses come far enough apart that none makes a double click.
        orvane::test::runMessageLoopUntil ([&] { return juce::Time::getMillisecondCounter() - lastPress > 600; }, waitMs);
        serverPointerMove (handle, p);
        if (key != nullptr)
            serverKey (key, true);
        serverLeftButton (true);
        serverLeftButton (false);
        if (key != nullptr)
            serverKey (key, false);
        lastPress = juce::Time::getMillisecondCounter();
    };

    ASSERT_TRUE (pumpUntil ([&] { return capture() && differs (screen, juce::Image (juce::Image::RGB, screen.getWidth(), screen.getHeight(), true), screen.getBounds()); }));
    snapshot ("hosted_mod_0_editor");

    // The strip opens under the EQ from the header's automation tools button.
    auto& layout = twin->getLayout();
    click (centreOf (layout.getAutomationToolsButton()));
    layout.getAutomationToolsButton().triggerClick();
    auto* strip = dynamic_cast<ModRow*> (&layout.getModulationStrip());
    ASSERT_NE (strip, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return strip->getHeight() == AP_Layout::modulationStripHeight; }));
    ASSERT_TRUE (pumpUntil ([&] { return editor->getBounds() == twin->getBounds().withPosition (0, 0); }))
        << editor->getBounds().toString() << " vs " << twin->getBounds().toString();
    const auto stripArea = twin->getLocalArea (strip, strip->getLocalBounds());
    ASSERT_TRUE (pumpUntil ([&] { return capture() && screen.getBounds().contains (stripArea); }));
    snapshot ("hosted_mod_1_strip");
    const auto stripPicture = screen.createCopy();

    // 1. "+" adds a blank modulator.
    click (centreOf (strip->getAddButton()));
    strip->getAddButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return storedMods (*hosted.instance).size() == modsBefore + 1; }));
    EXPECT_EQ (storedMods (*hosted.instance).getLast().type, blankMod);
    ASSERT_TRUE (pumpUntil ([&] { return strip->getNumBoxes() > 0 && strip->getBox (strip->getNumBoxes() - 1)->getWidth() == 250; }));
    auto* box = strip->getBox (strip->getNumBoxes() - 1);
    auto* chooser = dynamic_cast<BlankModUI*> (box->getEditor());
    ASSERT_NE (chooser, nullptr);
    ASSERT_TRUE (twin->getLocalArea (box, box->getLocalBounds()).getRight() <= stripArea.getRight()) << "the box is scrolled out of view";

    const auto boxPoint = at (*box, { 125, 60 });
    const auto ioPoint = centreOf (box->getButton ("IO"));
    const auto clearPoint = centreOf (box->getButton ("clearButton"));
    const auto linkPoint = centreOf (box->getButton ("link"));
    juce::Point<int> kindPoints[6];
    for (int i = 0; i < 6; ++i)
        kindPoints[i] = centreOf (*chooser->getSelector (i));
    const auto boxArea = twin->getLocalArea (box, box->getLocalBounds());
    const auto ioArea = twin->getLocalArea (&box->getButton ("IO"), box->getButton ("IO").getLocalBounds());

    // A box's buttons show while the pointer is over it.
    const auto clickBoxButton = [&] (juce::Point<int> p, const char* key = nullptr)
    {
        serverPointerMove (handle, boxPoint);
        click (p, key);
    };

    // The new box has slid into place once two pictures in a row agree.
    juce::Image previous;
    ASSERT_TRUE (pumpUntil ([&]
    {
        const bool same = capture() && previous.isValid() && differs (screen, stripPicture, boxArea) && ! differs (screen, previous, boxArea);
        previous = screen.createCopy();
        return same;
    }));
    snapshot ("hosted_mod_2_added");
    const auto blankPicture = screen.createCopy();

    // The title of the box names its kind once its editor is in (a blank
    // slot's chooser is titled "MOD"); the buttons in its corners are left
    // out, as they show and hide with the pointer.
    const juce::Rectangle<int> titleArea (boxArea.getX() + 60, boxArea.getY() + 3, 130, 17);

    // The box holds a chosen kind's modulator once its chooser is gone: most
    // places of the kind buttons look different. Until then its buttons act
    // on the modulator that was replaced. (The press on a kind button also
    // selects the box, which recolours its face and title: those can't tell.)
    const auto chooserGone = [&] (const juce::Image& withChooser)
    {
        int changed = 0;
        for (const auto& p : kindPoints)
            changed += differs (screen, withChooser, juce::Rectangle<int> (p.x - 6, p.y - 6, 13, 13)) ? 1 : 0;
        return changed >= 4;
    };

    // The brightest pixel of an area (its text, where it has some).
    const auto peak = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        float most = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                most = juce::jmax (most, image.getPixelAt (x, y).getBrightness());
        return most;
    };

    // Off, with the on/off button: the pointer over the box first until its
    // buttons show, then the press. The modulator is off once the box draws
    // it so: the title of a modulator that is off is faded. A snapshot names
    // the step that did not happen.
    const auto switchOff = [&] (const juce::String& step)
    {
        serverPointerMove (handle, boxPoint);
        if (! pumpUntil ([&] { return capture() && differs (screen, blankPicture, ioArea); }))
        {
            writePng (screen, "hosted_mod_no_buttons_" + step);
            return false;
        }
        const auto on = screen.createCopy();
        const float litTitle = peak (on, titleArea);
        click (ioPoint);
        if (pumpUntil ([&] { return capture() && differs (screen, on, ioArea) && peak (screen, titleArea) < 0.8f * litTitle; }))
            return true;
        writePng (on, "hosted_mod_before_off_" + step);
        writePng (screen, "hosted_mod_still_on_" + step);
        return false;
    };

    // 2. Each kind in turn from the chooser, and back to a blank slot: off,
    // then cleared.
    for (int i = 0; i < 6; ++i)
    {
        const int kind = BlankModUI::kindOfButton (i);
        ASSERT_TRUE (capture());
        const auto chooserPicture = screen.createCopy();
        click (kindPoints[i]);
        ASSERT_TRUE (pumpUntil ([&] { return storedMods (*hosted.instance).getLast().type == kind; })) << "kind button " << i;
        ASSERT_TRUE (pumpUntil ([&] { return capture() && chooserGone (chooserPicture); })) << i;
        writePng (screen, "hosted_mod_kind_" + juce::String (i));

        ASSERT_TRUE (switchOff ("kind_" + juce::String (i))) << i;
        clickBoxButton (clearPoint);
        ASSERT_TRUE (pumpUntil ([&] { return storedMods (*hosted.instance).getLast().type == blankMod; })) << i;
        ASSERT_TRUE (pumpUntil ([&] { return capture() && ! differs (screen, blankPicture, titleArea); })) << i;
    }
    ASSERT_EQ (storedMods (*hosted.instance).size(), modsBefore + 1);

    // An LFO to link.
    int lfoButton = -1;
    for (int i = 0; i < 6; ++i)
        if (BlankModUI::kindOfButton (i) == lfoMod)
            lfoButton = i;
    ASSERT_GE (lfoButton, 0);
    ASSERT_TRUE (capture());
    const auto chooserPicture = screen.createCopy();
    click (kindPoints[lfoButton]);
    ASSERT_TRUE (pumpUntil ([&] { return storedMods (*hosted.instance).getLast().type == lfoMod; }));
    ASSERT_TRUE (pumpUntil ([&] { return capture() && chooserGone (chooserPicture); }));

    // 3. Link button, then a press on band 1's frequency knob: linked at half
    // depth.
    // The band panel takes its first place (the content's lower left corner)
    // once its editor shows, which the twin never does.
    auto& twinPanel = twinContent->getBandPanel();
    twinPanel.setTopLeftPosition (4, twinContent->getHeight() - twinPanel.getHeight() - 4);
    auto& twinKnob = twinPanel.getKnob (0);
    const auto knobPoint = centreOf (twinKnob);
    const auto linkCount = [&] { return storedMods (*hosted.instance).getLast().numLinks; };
    clickBoxButton (linkPoint);
    click (knobPoint);
    ASSERT_TRUE (pumpUntil ([&] { return linkCount() == 1; }));
    EXPECT_NEAR (storedMods (*hosted.instance).getLast().firstDepth, 0.5, 1.0e-6);
    snapshot ("hosted_mod_3_linked");

    // Shift keeps link mode on: a Shift press on the linked knob unlinks, a
    // plain press after it (no link button between) links again.
    clickBoxButton (linkPoint);
    click (knobPoint, "Shift_L");
    ASSERT_TRUE (pumpUntil ([&] { return linkCount() == 0; }));
    click (knobPoint);
    ASSERT_TRUE (pumpUntil ([&] { return linkCount() == 1; }));

    // 4. Ctrl-click on the knob opens its link viewer just below the knob; a
    // press near the top of its one depth slider (10, 32, 25 wide) sets full
    // depth.
    serverPointerMove (handle, { 400, 100 });
    ASSERT_TRUE (capture());
    const auto beforeViewer = screen.createCopy();
    click (knobPoint, "Control_L");
    const auto knobArea = twin->getLocalArea (&twinKnob, twinKnob.getLocalBounds());
    const int viewerWidth = 86;
    const juce::Point<int> viewerOrigin (knobArea.getCentreX() - viewerWidth / 2, knobArea.getBottom() + 2);
    const juce::Rectangle<int> viewerArea (viewerOrigin.x, viewerOrigin.y, viewerWidth, 156);
    ASSERT_TRUE (pumpUntil ([&] { return capture() && differs (screen, beforeViewer, viewerArea.getIntersection (screen.getBounds())); }));
    snapshot ("hosted_mod_4_viewer_open");
    click (viewerOrigin + juce::Point<int> (22, 34));
    ASSERT_TRUE (pumpUntil ([&] { return storedMods (*hosted.instance).getLast().firstDepth > 0.95; }))
        << "depth " << storedMods (*hosted.instance).getLast().firstDepth;
    snapshot ("hosted_mod_4_depth_set");

    // The pointer went straight onto the depth slider and now leaves: the
    // viewer fades and closes itself a little over three seconds later (the
    // bound is only there so that a viewer that stays open fails the test).
    ASSERT_EQ (viewerWindowsOver (handle, viewerArea), 1) << "no link viewer window found over " << viewerArea.toString();
    serverPointerMove (handle, { 400, 100 });
    EXPECT_TRUE (pumpUntil ([&] { return viewerWindowsOver (handle, viewerArea) == 0; })) << "the link viewer stayed open";
    snapshot ("hosted_mod_4_viewer_closed");

    // 5. With audio running, the band's frequency moves: the level at the
    // probe frequency varies from block to block.
    const auto modulated = blockLevels (*hosted.instance, 400, 40, clock);
    EXPECT_GT (spread (modulated), 3.0f) << "steady: " << spread (reference);
    snapshot ("hosted_mod_5_running");

    // 6. Unlinked (link mode, Shift press on the knob) and removed (off,
    // cleared to a blank slot, that removed): the band is back where it was.
    // Link mode is still on when the on/off button is pressed: that one
    // press switches the modulator off (and ends link mode).
    clickBoxButton (linkPoint);
    click (knobPoint, "Shift_L");
    ASSERT_TRUE (pumpUntil ([&] { return linkCount() == 0; }));
    ASSERT_TRUE (switchOff ("unlinked"));
    clickBoxButton (clearPoint);
    ASSERT_TRUE (pumpUntil ([&] { return storedMods (*hosted.instance).getLast().type == blankMod; }));
    clickBoxButton (clearPoint);
    ASSERT_TRUE (pumpUntil ([&] { return storedMods (*hosted.instance).size() == modsBefore; }));

    const auto restored = blockLevels (*hosted.instance, 100, 40, clock);
    EXPECT_LT (spread (restored), 0.1f);
    EXPECT_NEAR (mean (restored), mean (reference), 0.1f);

    // The box is gone from the strip: no blank slot's title where it was.
    serverPointerMove (handle, { 400, 100 });
    EXPECT_TRUE (pumpUntil ([&] { return capture() && differs (screen, blankPicture, titleArea); }));
    snapshot ("hosted_mod_6_removed");

    serverPointerMove (handle, { 5, editor->getHeight() - 5 });
    closeHostedEditor (*hosted.instance, editor, &window);
    local->editorBeingDeleted (twinEditor.get());
    twinEditor.reset();
    settle();
    hosted.instance->releaseResources();
}

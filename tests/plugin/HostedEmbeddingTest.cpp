// The built VST3 editor embedded the way Ardour embeds it, through JUCE's
// VST3 hosting: a view is made and released before the one shown (Ardour
// asks whether there is an editor that way), the view is attached and sized,
// and then the host's socket gives the plug-in's own window a size of 1 x 1
// for a moment before its real one. Driven by the X server's own mouse and
// read back from the screen.
//
// The hosted editor's components live in the plug-in's own copy of the code:
// where they lie comes from the editor's fixed layout, what they show from
// the screen.

#include "eq/OrvaneEQAP.h"
#include "eq_editor/FilterBandControls.h"
#include "eq_editor/OrvaneEditor.h"
#include "eq_editor/ParaFreqGraph.h"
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

bool pumpUntil (std::function<bool()> condition)
{
    return orvane::test::runMessageLoopUntil (std::move (condition), waitMs);
}

void pumpFor (int ms)
{
    orvane::test::runMessageLoopUntil ([] { return false; }, ms);
}

/** The plug-in's own window inside the host's window `host`: the deepest
    window below it of `size` (the host's embedding window between them has
    the same size). Resizing it is what a host's socket does to the window it
    holds. Xlib at run time and without its headers, whose macros clash with
    JUCE's. */
class PluginWindow
{
public:
    explicit PluginWindow (unsigned long host)
    {
        static void* library = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;

        const auto get = [] (const char* name) { return ::dlsym (library, name); };
        openDisplay = reinterpret_cast<void* (*) (const char*)> (get ("XOpenDisplay"));
        closeDisplay = reinterpret_cast<int (*) (void*)> (get ("XCloseDisplay"));
        queryTree = reinterpret_cast<int (*) (void*, XWindow, XWindow*, XWindow*, XWindow**, unsigned int*)> (
            get ("XQueryTree"));
        geometry = reinterpret_cast<int (*) (void*, XWindow, XWindow*, int*, int*, unsigned int*, unsigned int*,
                                             unsigned int*, unsigned int*)> (get ("XGetGeometry"));
        resizeWindow = reinterpret_cast<int (*) (void*, XWindow, unsigned int, unsigned int)> (get ("XResizeWindow"));
        destroyWindow = reinterpret_cast<int (*) (void*, XWindow)> (get ("XDestroyWindow"));
        sync = reinterpret_cast<int (*) (void*, int)> (get ("XSync"));
        xfree = reinterpret_cast<int (*) (void*)> (get ("XFree"));
        if (openDisplay && closeDisplay && queryTree && geometry && resizeWindow && destroyWindow && sync && xfree)
            display = openDisplay (nullptr);
        hostWindow = host;
    }

    ~PluginWindow()
    {
        if (display != nullptr)
            closeDisplay (display);
    }

    /** Finds the plug-in's window of `size`; false while there is none. */
    bool find (juce::Rectangle<int> size)
    {
        window = display != nullptr ? deepestOfSize (hostWindow, size.getWidth(), size.getHeight()) : 0;
        return window != 0;
    }

    void resize (int w, int h)
    {
        resizeWindow (display, window, (unsigned int) w, (unsigned int) h);
        sync (display, 0);
    }

    /** Destroys the window that holds the plug-in's window (the host's
        embedding window), and with it the plug-in's, as a host does that
        destroys its window first and tells the plug-in after. */
    void destroyHolder()
    {
        XWindow rootReturn = 0, parentReturn = 0, *children = nullptr;
        unsigned int numChildren = 0;
        if (window == 0 || queryTree (display, window, &rootReturn, &parentReturn, &children, &numChildren) == 0)
            return;
        if (children != nullptr)
            xfree (children);
        destroyWindow (display, parentReturn);
        sync (display, 0);
        window = 0;
    }

    /** The plug-in window's present size. */
    juce::Point<int> size() { return window != 0 ? sizeOf (window) : juce::Point<int>(); }

private:
    using XWindow = unsigned long;

    XWindow deepestOfSize (XWindow parent, int w, int h)
    {
        XWindow rootReturn = 0, parentReturn = 0, *children = nullptr, found = 0;
        unsigned int numChildren = 0;
        if (queryTree (display, parent, &rootReturn, &parentReturn, &children, &numChildren) == 0)
            return 0;

        for (unsigned int i = 0; i < numChildren && found == 0; ++i)
        {
            if (auto below = deepestOfSize (children[i], w, h))
                found = below;
            else if (sizeOf (children[i]) == juce::Point<int> (w, h))
                found = children[i];
        }
        if (children != nullptr)
            xfree (children);
        return found;
    }

    juce::Point<int> sizeOf (XWindow w)
    {
        XWindow r = 0;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (geometry (display, w, &r, &x, &y, &width, &height, &border, &depth) == 0)
            return {};
        return { (int) width, (int) height };
    }

    void* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (void*) = nullptr;
    int (*queryTree) (void*, XWindow, XWindow*, XWindow*, XWindow**, unsigned int*) = nullptr;
    int (*geometry) (void*, XWindow, XWindow*, int*, int*, unsigned int*, unsigned int*, unsigned int*,
                     unsigned int*) = nullptr;
    int (*resizeWindow) (void*, XWindow, unsigned int, unsigned int) = nullptr;
    int (*destroyWindow) (void*, XWindow) = nullptr;
    int (*sync) (void*, int) = nullptr;
    int (*xfree) (void*) = nullptr;
    void* display = nullptr;
    XWindow hostWindow = 0, window = 0;
};

struct BandSetting
{
    int band;
    float hz, db;
};

// Levels within ±21 dB and a total curve below +24 dB: the graph settles on
// -24 .. 28.8 dB (as in the other hosted editor tests).
constexpr BandSetting settings[] = {
    { 0, 100.0f, 6.0f }, { 1, 500.0f, -6.0f }, { 2, 2000.0f, 9.0f }, { 3, 8000.0f, -3.0f }
};

/** One hosted instance with its editor in a window of the test's own. */
struct ShownEditor
{
    Loaded hosted;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Component window;
    unsigned long handle = 0;

    ~ShownEditor() { close(); }

    void close()
    {
        if (editor != nullptr)
        {
            window.removeChildComponent (editor.get());
            hosted.instance->editorBeingDeleted (editor.get());
            editor.reset();
        }
        window.removeFromDesktop();
    }

    /** The window on screen, then the editor put into it: JUCE's hosting
        attaches the view and sizes it as the editor shows. */
    void show (juce::Point<int> at)
    {
        window.setBounds (editor->getBounds().withPosition (at));
        window.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
        window.setVisible (true);
        window.toFront (false);
        pumpUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; });
        handle = (unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
        window.addAndMakeVisible (*editor);
    }

    juce::Image capture()
    {
        window.toFront (false);
        return captureWindowArea (handle, editor->getBounds());
    }
};

/** Where the product's content sits in the editor: under the header,
    centred between the frame's side margins (if it has any). */
juce::Point<int> contentOrigin (const juce::Component& editor)
{
    return { (editor.getWidth() - OrvaneEditor::defaultWidth) / 2, AP_Layout::headerHeight };
}

juce::Point<int> handleOf (const OrvaneEQAP& eq, const juce::Component& editor, int band)
{
    const float graphWidth = (float) (OrvaneEditor::defaultWidth - 28);
    const float graphHeight = (float) OrvaneEditor::defaultHeight;
    const float level = ParaFreqGraph::levelForProportion (eq.getBandParameter (band, 1)->getValue());
    const float x = ParaFreqGraph::frequencyToProportion (settings[band].hz) * graphWidth;
    const float y = (1.0f - (level + 24.0f) / 52.8f) * graphHeight;
    return juce::Point<float> (x, y).roundToInt() + contentOrigin (editor);
}

bool panelShowsBand (const juce::Image& screen, const OrvaneEQAP& eq, const juce::Component& editor, int band)
{
    return bandPanelShows (screen, eq, contentOrigin (editor), band);
}

/** Loads the VST3 with the four bands set on it and on an in-process twin
    (whose bands give the colours and handle levels). */
void loadWithBands (ShownEditor& shown, juce::AudioProcessor& local)
{
    shown.hosted = loadVst3();
    ASSERT_NE (shown.hosted.instance, nullptr) << shown.hosted.error;
    shown.hosted.instance->prepareToPlay (rate, blockSize);
    for (const auto& s : settings)
    {
        setOnBoth (shown.hosted, local, "Freq " + juce::String (s.band + 1), s.hz);
        setOnBoth (shown.hosted, local, "Res " + juce::String (s.band + 1), s.db);
    }
}

/** Loads the VST3 with its bands and shows its editor at (20, 20), as a host
    shows a view it has just made; the editor's size (empty when there was
    none, the failure said). */
juce::Rectangle<int> openWithBands (ShownEditor& shown, juce::AudioProcessor& local)
{
    loadWithBands (shown, local);
    if (::testing::Test::HasFatalFailure())
        return {};

    shown.editor.reset (shown.hosted.instance->createEditorIfNeeded());
    if (shown.editor == nullptr)
    {
        ADD_FAILURE() << "the plug-in made no editor";
        return {};
    }
    const auto size = shown.editor->getBounds().withPosition (0, 0);
    shown.show ({ 20, 20 });
    return size;
}

void press (unsigned long window, juce::Point<int> p)
{
    serverPointerMove (window, p);
    serverLeftButton (true);
    serverLeftButton (false);
}

enum class OnePixelWhen
{
    beforeTheFirstPaint,
    afterTheFirstPaint
};

class HostedVst3Embedding : public ::testing::TestWithParam<OnePixelWhen>
{
};
} // namespace

TEST_P (HostedVst3Embedding, AnEditorShownAtOnePixelFirstShowsTheBandPanelAndFollowsTheFirstPress)
{
    if (! orvane::test::haveDisplay() || ! haveServerInput())
        GTEST_SKIP() << "needs a display with the XTEST extension";

    auto local = makeInProcess();
    auto* eq = dynamic_cast<OrvaneEQAP*> (local.get());
    ASSERT_NE (eq, nullptr);
    ShownEditor shown;
    loadWithBands (shown, *local);
    if (HasFatalFailure())
        return;

    // The host first asks whether there is an editor: a view made and
    // released unshown.
    ASSERT_TRUE (shown.hosted.instance->hasEditor());
    shown.editor.reset (shown.hosted.instance->createEditorIfNeeded());
    ASSERT_NE (shown.editor, nullptr);
    const auto size = shown.editor->getBounds().withPosition (0, 0);
    shown.show ({ 20, 20 });

    // The host's socket sizes the plug-in's window 1 x 1 for a moment: at
    // once (the editor's first paints and its coming on screen happen at
    // that size) or once it has shown whole.
    PluginWindow plugin (shown.handle);
    ASSERT_TRUE (pumpUntil ([&] { return plugin.find (size); })) << "no plug-in window of " << size.toString();
    const auto isWhole = [&]
    {
        const auto screen = shown.capture();
        return screen.isValid() && panelShowsBand (screen, *eq, *shown.editor, 0);
    };
    if (GetParam() == OnePixelWhen::afterTheFirstPaint)
        ASSERT_TRUE (pumpUntil (isWhole));
    plugin.resize (1, 1);
    pumpFor (600);
    plugin.resize (size.getWidth(), size.getHeight());

    // Band 1, selected at opening, has its panel at its first place.
    EXPECT_TRUE (pumpUntil (isWhole)) << "no band panel for band 1";
    writePng (shown.capture(), "hosted_embedding_opened");

    // The first press on another band's handle: its panel.
    press (shown.handle, handleOf (*eq, *shown.editor, 2));
    juce::Image screen;
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            screen = shown.capture();
            return screen.isValid() && panelShowsBand (screen, *eq, *shown.editor, 2);
        }))
        << "no band panel for band 3 after its press";
    writePng (screen, "hosted_embedding_pressed");

    serverPointerMove (shown.handle, { 5, size.getHeight() - 5 });
    shown.close();
    settle();
}

INSTANTIATE_TEST_SUITE_P (OnePixelMoments, HostedVst3Embedding,
                          ::testing::Values (OnePixelWhen::beforeTheFirstPaint, OnePixelWhen::afterTheFirstPaint),
                          [] (const ::testing::TestParamInfo<OnePixelWhen>& param)
                          {
                              return param.param == OnePixelWhen::beforeTheFirstPaint
                                         ? std::string ("BeforeTheFirstPaint")
                                         : std::string ("AfterTheFirstPaint");
                          });

TEST (HostedVst3Instances, ClosingAnotherInstancesEditorLeavesThisOneFollowingItsBands)
{
    if (! orvane::test::haveDisplay() || ! haveServerInput())
        GTEST_SKIP() << "needs a display with the XTEST extension";

    auto local = makeInProcess();
    auto* eq = dynamic_cast<OrvaneEQAP*> (local.get());
    ASSERT_NE (eq, nullptr);
    ShownEditor first, second;
    loadWithBands (first, *local);
    loadWithBands (second, *local);
    if (HasFatalFailure())
        return;

    first.editor.reset (first.hosted.instance->createEditorIfNeeded());
    second.editor.reset (second.hosted.instance->createEditorIfNeeded());
    ASSERT_TRUE (first.editor != nullptr && second.editor != nullptr);
    first.show ({ 20, 20 });
    second.show ({ 60, 560 });
    const auto showsBand = [&] (ShownEditor& shown, int band)
    {
        return [&shown, eq, band]
        {
            const auto screen = shown.capture();
            return screen.isValid() && panelShowsBand (screen, *eq, *shown.editor, band);
        };
    };
    ASSERT_TRUE (pumpUntil (showsBand (first, 0)));
    ASSERT_TRUE (pumpUntil (showsBand (second, 0)));

    // The other instance's editor closes, and a host asks that instance
    // again whether it has an editor (a view made and released unshown).
    second.close();
    ASSERT_TRUE (second.hosted.instance->hasEditor());

    // This editor still follows a press at once: no repaint of its own is
    // needed first.
    press (first.handle, handleOf (*eq, *first.editor, 2));
    EXPECT_TRUE (pumpUntil (showsBand (first, 2))) << "the panel did not follow the press";
    writePng (first.capture(), "hosted_instances_first_after_second_closed");

    serverPointerMove (first.handle, { 5, first.editor->getHeight() - 5 });
    first.close();
    settle();
}

// Ardour reopens a plug-in's window at the size it last had, the modulation
// strip's rows included, while the new editor opens without them.
TEST (HostedVst3Embedding, AWindowGivenMoreThanTheEditorFillsGetsTheEditorsOwnSizeBack)
{
    if (! orvane::test::haveDisplay() || ! haveServerInput())
        GTEST_SKIP() << "needs a display with the XTEST extension";

    auto local = makeInProcess();
    auto* eq = dynamic_cast<OrvaneEQAP*> (local.get());
    ASSERT_NE (eq, nullptr);
    ShownEditor shown;
    const auto size = openWithBands (shown, *local);
    ASSERT_FALSE (size.isEmpty());
    PluginWindow plugin (shown.handle);
    ASSERT_TRUE (pumpUntil ([&] { return plugin.find (size); }));

    // The host's window, as reopened: taller than the editor without rows.
    // It comes back to the editor's own size; JUCE's host, checking that
    // size against the editor's aspect ratio, may keep it short by the
    // unpainted foot under the layout, which hides nothing.
    plugin.resize (size.getWidth(), size.getHeight() + AP_Layout::modulationStripHeight);
    const auto editorsOwn = [&]
    {
        const auto window = plugin.size();
        return window.x == size.getWidth() && window.y <= size.getHeight()
               && window.y >= size.getHeight() - AP_Editor::footHeight
               && shown.editor->getBounds() == juce::Rectangle<int> (window.x, window.y);
    };
    EXPECT_TRUE (pumpUntil (editorsOwn)) << "the plug-in's window stays " << plugin.size().toString()
                                         << ", the host's editor " << shown.editor->getBounds().toString();

    // The editor shows whole in the window, painted down to its foot.
    juce::Image screen;
    const auto paintedWhole = [&]
    {
        screen = shown.capture();
        if (! screen.isValid())
            return false;
        const auto lit = [&] (int y)
        {
            const auto c = screen.getPixelAt (screen.getWidth() / 2, y);
            return c.getRed() + c.getGreen() + c.getBlue() > 12;
        };
        return lit (AP_Layout::headerHeight / 2) && lit (screen.getHeight() - AP_Editor::footHeight - 2)
               && panelShowsBand (screen, *eq, *shown.editor, 0);
    };
    EXPECT_TRUE (pumpUntil (paintedWhole)) << "the window shows no whole editor";
    writePng (screen, "hosted_embedding_reopened_taller");

    shown.close();
    settle();
}

// A host may destroy its window, and with it the editor's window inside,
// before it tells the plug-in its view is gone: Ardour closing a window it
// has just reopened at its last size, while the editor's request for its own
// size is still on its way (or just answered). Whatever the plug-in's
// connection then asks about those windows fails, and none of it may reach
// the host's handler, which in a GTK 2 host ends the host. Each case waits
// that long after the host gave more room, and again after its window went.
class HostedVst3HostWindowGone : public ::testing::TestWithParam<int>
{
};

TEST_P (HostedVst3HostWindowGone, ClosingTheViewAfterTheHostDestroyedItsWindowNeverEndsTheHost)
{
    if (! orvane::test::haveDisplay())
        GTEST_SKIP() << "needs a display";

    auto local = makeInProcess();
    ASSERT_NE (local, nullptr);
    // The host's handler is there before any plug-in.
    GtkTwoHostErrorHandler hostHandler;
    ShownEditor shown;
    const auto size = openWithBands (shown, *local);
    ASSERT_FALSE (size.isEmpty());
    PluginWindow plugin (shown.handle);
    ASSERT_TRUE (pumpUntil ([&] { return plugin.find (size); }));

    // The window as reopened, taller than the editor: the editor asks for
    // its own size.
    plugin.resize (size.getWidth(), size.getHeight() + AP_Layout::modulationStripHeight);
    pumpFor (GetParam());

    plugin.destroyHolder();
    pumpFor (GetParam());
    shown.close();
    settle();

    EXPECT_EQ (hostHandler.numFatal(), 0) << "an X error of the plug-in's connection (request "
                                          << hostHandler.lastFatalRequest() << ") reached the host's handler";
}

INSTANTIATE_TEST_SUITE_P (WaitsInMilliseconds, HostedVst3HostWindowGone, ::testing::Values (0, 20, 300));

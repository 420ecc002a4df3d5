// The editor frame and its header on screen: sizes and resizing within the
// limits, the width and colour a second editor finds again, the header's
// buttons and menus, the momentary engage of "Enabled" while "Live" is on,
// and key routing. Driven through real windows with mouse events.

#include "ShellTestSupport.h"

#include "core/PresetSearcher.h"
#include "core/PresetTestSupport.h"
#include "eq/OrvaneEQAP.h"
#include "eq_editor/OrvaneEditor.h"
#include "modulation_editor/ModRow.h"
#include "shell/AccountUI.h"
#include "shell/AP_Editor.h"
#include "shell/AudioSettingsLayout.h"
#include "shell/ColorShifter.h"
#include "shell/HeaderPanels.h"
#include "shell/PresetBrowserLayout.h"
#include "shell/PresetQuickLaunch.h"
#include "shell/PresetSavePanel.h"
#include "shell/Screen.h"
#include "ui/ControlTestSupport.h"
#include "ui/KW_Button.h"
#include "ui/PresetsComboBox.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"
#include "ui/UiSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>

namespace
{
using controltest::Mouse;
using namespace shelltest;
using orvane::test::runMessageLoopUntil;
using orvane::test::TestWindow;

StyleSheet* defaultStyleSheet()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

/** The EQ's settings tree (where its editor remembers its look and size). */
juce::ValueTree productSettings()
{
    return getSharedData()->getSettings ("Orvane EQ");
}

/** Forgets the size every editor of `processor` remembers when it goes,
    so that the next test's opens at its design size. */
void forgetRememberedSize (const juce::AudioProcessor& processor)
{
    auto settings = getSharedData()->getSettings (processor.getName());
    const juce::ScopedLock sl (MySharedData::getSettingsLock());
    settings.removeProperty ("width", nullptr);
    settings.removeProperty ("height", nullptr);
}

/** An editor made by its processor, deleted as a host deletes it. */
struct HostedEditor
{
    explicit HostedEditor (juce::AudioProcessor& p)
        : processor (p), editor (dynamic_cast<AP_Editor*> (p.createEditorIfNeeded()))
    {
    }

    ~HostedEditor() { close(); }

    void close()
    {
        if (editor != nullptr)
        {
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    AP_Editor* operator->() const noexcept { return editor.get(); }

    juce::AudioProcessor& processor;
    std::unique_ptr<AP_Editor> editor;
};

/** A content component of a given size, optionally offering a mini view. */
juce::Component* makeContent (int w, int h, bool miniView)
{
    auto* c = new juce::Component ("content");
    c->setSize (w, h);
    if (miniView)
        c->getProperties().set ("miniview", true);
    return c;
}

juce::ResizableCornerComponent* findCorner (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* corner = dynamic_cast<juce::ResizableCornerComponent*> (child))
            return corner;
    return nullptr;
}

//==============================================================================
TEST (EditorShell, FramesTheProductUnderTheHeaderAtItsDesignSize)
{
    SKIP_WITHOUT_DISPLAY()

    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    productSettings().removeProperty ("width", nullptr);
    HostedEditor editor (*eq);
    ASSERT_NE (editor.editor, nullptr);

    auto& layout = editor->getLayout();
    auto* content = editor->getContent();
    ASSERT_NE (dynamic_cast<OrvaneEditor*> (content), nullptr);

    // The 800 x 400 product at (4, 25), 4 px around it; the editor 4 px taller.
    EXPECT_EQ (content->getBoundsInParent(), juce::Rectangle<int> (4, 25, 800, 400));
    EXPECT_EQ (layout.getBounds(), juce::Rectangle<int> (0, 0, 808, 429));
    EXPECT_EQ (editor->getWidth(), 808);
    EXPECT_EQ (editor->getHeight(), 433);

    // Header row: switches on the left, preset controls around the middle,
    // the menu at the right edge; all 21 x 21 at y 2.
    const int w = layout.getWidth();
    EXPECT_EQ (layout.getEnabledButton().getBounds(), juce::Rectangle<int> (4, 2, 21, 21));
    EXPECT_EQ (layout.getLiveButton().getBounds(), juce::Rectangle<int> (25, 2, 21, 21));
    EXPECT_EQ (layout.getAutomationToolsButton().getBounds(), juce::Rectangle<int> (62, 2, 21, 21));
    EXPECT_EQ (layout.getPresetBox().getBounds(), juce::Rectangle<int> (w / 2 - 50, 2, 100, 21));
    EXPECT_EQ (layout.getPreviousButton().getRight(), layout.getPresetBox().getX());
    EXPECT_EQ (layout.getNextButton().getX(), layout.getPresetBox().getRight());
    EXPECT_EQ (layout.getBrowseButton().getX(), layout.getNextButton().getRight() + 4);
    EXPECT_EQ (layout.getSaveButton().getX(), layout.getBrowseButton().getRight());
    EXPECT_EQ (layout.getRefreshButton().getX(), layout.getSaveButton().getRight());
    EXPECT_EQ (layout.getFavouritesButton().getX(), layout.getRefreshButton().getRight() + 8);
    EXPECT_EQ (layout.getMenuButton().getBounds(), juce::Rectangle<int> (w - 25, 2, 21, 21));
    EXPECT_TRUE (layout.areAutomationToolsVisible());
    EXPECT_FALSE (layout.getQuickLaunch().isVisible());
    EXPECT_FALSE (layout.getModulationStrip().isVisible());

    // Tooltips as users read them.
    EXPECT_EQ (layout.getAutomationToolsButton().getTooltip(), "Automation & Mods");
    EXPECT_EQ (layout.getPreviousButton().getTooltip(), "Previous Preset");
    EXPECT_EQ (layout.getNextButton().getTooltip(), "Next Preset");
    EXPECT_EQ (layout.getBrowseButton().getTooltip(), "Browse presets");
    EXPECT_EQ (layout.getSaveButton().getTooltip(), "Save preset");
    EXPECT_EQ (layout.getRefreshButton().getTooltip(), "Refresh\nRefresh this preset from the server");

    // Widgets inside the product find their processor through the layout.
    EXPECT_EQ (content->findParentComponentOfClass<AP_Layout>(), &layout);
    EXPECT_EQ (layout.getProcessor(), eq.get());
}

TEST (EditorShell, SmallContentGetsTheMinimumArea)
{
    SKIP_WITHOUT_DISPLAY()

    controltest::ControlsProduct product;
    {
        AP_Editor editor (makeContent (200, 100, false), &product);

        // A 200 x 100 component sits in a 300 x 200 area: 308 x (25 + 200 + 4).
        EXPECT_EQ (editor.getLayout().getBounds(), juce::Rectangle<int> (0, 0, 308, 229));
        EXPECT_EQ (editor.getContent()->getBoundsInParent(), juce::Rectangle<int> (4, 25, 300, 200));
        EXPECT_EQ (editor.getWidth(), 308);
        EXPECT_EQ (editor.getHeight(), 233);
        product.editorBeingDeleted (&editor);
    }
    forgetRememberedSize (product);
}

//==============================================================================
TEST (EditorShell, DraggingTheCornerScalesTheWholeWindowWithinItsLimits)
{
    SKIP_WITHOUT_DISPLAY()

    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    productSettings().removeProperty ("width", nullptr);
    HostedEditor editor (*eq);
    TestWindow window (*editor.editor);
    ASSERT_TRUE (window.waitUntilShowing());

    auto* corner = findCorner (*editor.editor);
    ASSERT_NE (corner, nullptr);
    ASSERT_TRUE (corner->isVisible());
    auto& layout = editor->getLayout();
    const float aspect = 808.0f / 429.0f;

    const auto dragCornerBy = [&] (int dx)
    {
        Mouse mouse (*editor.editor);
        const auto start = mouse.centreOf (*corner);
        mouse.press (start);
        for (int i = 1; i <= 8; ++i)
            mouse.drag (start + juce::Point<int> (dx * i / 8, (int) ((float) dx * i / 8 / aspect)));
        mouse.release (start + juce::Point<int> (dx, (int) ((float) dx / aspect)));
    };

    // Larger: the layout keeps its design size and is scaled; the window
    // keeps the aspect ratio (plus the 4 px foot).
    dragCornerBy (202);
    const float s = (float) editor->getWidth() / 808.0f;
    EXPECT_GT (editor->getWidth(), 1000);
    EXPECT_LT (editor->getWidth(), 1060);
    EXPECT_EQ (layout.getWidth(), 808);
    EXPECT_EQ (layout.getHeight(), 429);
    EXPECT_EQ (layout.getTransform(), juce::AffineTransform::scale (s));
    EXPECT_EQ (editor->getHeight(), (int) (429.0f * s + 4.0f));
    orvane::test::saveSnapshot (*editor.editor, "shell_editor_scaled");

    // Far beyond the maximum: 2.5 times the design width at most.
    dragCornerBy (3000);
    EXPECT_LE (editor->getWidth(), (int) (2.5 * 808));

    // Far below the minimum: the EQ offers a mini view, which takes over the
    // whole editor at the mini view's own size.
    dragCornerBy (-4000);
    EXPECT_TRUE (layout.isMiniView());
    EXPECT_LT (editor->getWidth(), 808);
    EXPECT_EQ (layout.getTransform(), juce::AffineTransform());
}

TEST (EditorShell, ASizeAHostAsksForNeverCropsTheEditor)
{
    SKIP_WITHOUT_DISPLAY()

    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    productSettings().removeProperty ("width", nullptr);
    HostedEditor editor (*eq);

    // Inside a host's component, as JUCE's plug-in wrappers hold it (a
    // window of its own would let the window manager's answers to earlier
    // sizes come in between).
    juce::Component hostArea;
    hostArea.addAndMakeVisible (*editor.editor);

    const int w0 = editor->getWidth(), h0 = editor->getHeight();
    const int maxWidth = editor->getConstrainer()->getMaximumWidth();

    // A host window resized by its user hands the editor the window's new
    // size (JUCE's LV2 and VST3 wrappers through setBoundsConstrained). The
    // editor takes the largest size of its shape inside it.
    struct Request
    {
        const char* what;
        int width, height;
    };
    const Request requests[] = {
        { "taller only", w0, h0 + 300 },          { "wider only", w0 + 400, h0 },
        { "wider and taller", w0 + 500, h0 + 100 }, { "taller and wider", w0 + 100, h0 + 500 },
        { "half as large again", w0 * 3 / 2, h0 * 3 / 2 }, { "beyond the maximum", 4000, 4000 },
        { "back to the start", w0, h0 },
    };

    for (const auto& r : requests)
    {
        SCOPED_TRACE (r.what);
        editor->setBoundsConstrained ({ r.width, r.height });
        EXPECT_LE (editor->getWidth(), r.width);
        EXPECT_LE (editor->getHeight(), r.height);

        // Nothing wasted either: one side meets the area (or the maximum).
        const bool meetsWidth = editor->getWidth() >= juce::jmin (r.width, maxWidth) - 2;
        const bool meetsHeight = editor->getHeight() >= r.height - 2;
        EXPECT_TRUE (meetsWidth || meetsHeight) << editor->getWidth() << " x " << editor->getHeight();
    }

    EXPECT_EQ (editor->getWidth(), w0);
    EXPECT_EQ (editor->getHeight(), h0);
    hostArea.removeChildComponent (editor.editor.get());
}

TEST (EditorShell, SlightlyNarrowerKeepsTheScaledLayoutThenSnapsBackOrShowsTheMiniView)
{
    SKIP_WITHOUT_DISPLAY()

    controltest::ControlsProduct product;

    // Without a mini view: 99 % keeps the scaled layout, 98.4 % snaps back.
    {
        AP_Editor editor (makeContent (600, 400, false), &product);
        const int w = editor.getLayout().getWidth();
        EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), w);
        EXPECT_EQ (editor.getConstrainer()->getMaximumWidth(), (int) (2.5 * w));

        editor.setSize ((int) (w * 0.99f), editor.getHeight());
        EXPECT_EQ (editor.getWidth(), (int) (w * 0.99f));
        EXPECT_FALSE (editor.getLayout().isMiniView());
        EXPECT_NEAR (editor.getLayout().getTransform().mat00, 0.99f, 0.002f);

        editor.setSize ((int) (w * 0.984f), editor.getHeight());
        EXPECT_EQ (editor.getWidth(), w);
        EXPECT_EQ (editor.getLayout().getTransform(), juce::AffineTransform());
        product.editorBeingDeleted (&editor);
    }

    // With one: a quarter of the size is allowed, and the content takes the
    // whole editor over the header.
    {
        AP_Editor editor (makeContent (600, 400, true), &product);
        const int w = editor.getLayout().getWidth();
        const int h = editor.getLayout().getHeight();
        EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), w / 4);
        EXPECT_EQ (editor.getConstrainer()->getMinimumHeight(), h / 4);

        editor.setSize (w / 3, h / 3);
        EXPECT_TRUE (editor.getLayout().isMiniView());
        EXPECT_EQ (editor.getWidth(), w / 3);
        EXPECT_EQ (editor.getHeight(), h / 3);
        EXPECT_EQ (editor.getLayout().getLocalArea (editor.getContent(), editor.getContent()->getLocalBounds()),
                   editor.getLayout().getLocalArea (&editor, editor.getLocalBounds()));

        editor.setSize (w, h);
        EXPECT_FALSE (editor.getLayout().isMiniView());
        EXPECT_EQ (editor.getContent()->getBoundsInParent(), juce::Rectangle<int> (4, 25, 600, 400));
        product.editorBeingDeleted (&editor);
    }
    forgetRememberedSize (product);
}

//==============================================================================
TEST (EditorShell, ASecondEditorFindsTheWidthAndColourAgainAlsoAfterARestart)
{
    SKIP_WITHOUT_DISPLAY()

    const auto chosen = juce::Colour::fromHSV (0.8f, 0.5f, 0.3f, 1.0f);

    {
        auto eq = makePreparedEQ();
        ASSERT_NE (eq, nullptr);
        auto* style = defaultStyleSheet();
        ASSERT_NE (style, nullptr);

        // The user widens the window and picks a colour, then closes it.
        {
            HostedEditor editor (*eq);
            TestWindow window (*editor.editor);
            ASSERT_TRUE (window.waitUntilShowing());
            editor->setSize (1000, editor->getHeight());
            style->setSeedColour (chosen);
        }

        // The product resets the colour when it makes an editor; the
        // remembered one wins, and the width comes back.
        {
            HostedEditor editor (*eq);
            EXPECT_EQ (editor->getWidth(), 1000);
            EXPECT_EQ (style->findColour (StyleSheet::seedColourId).toString(), chosen.toString());
        }

        // Another instance of the product: the same.
        style->setSeedColour (juce::Colours::aquamarine);
        auto second = makePreparedEQ();
        {
            HostedEditor editor (*second);
            EXPECT_EQ (editor->getWidth(), 1000);
            EXPECT_EQ (style->findColour (StyleSheet::seedColourId).toString(), chosen.toString());
        }

        // A processor that is not a master keeps the colour it has but takes the width.
        style->setSeedColour (juce::Colours::aquamarine);
        second->setAsMasterProcessor (false);
        {
            AP_Editor editor (second->createMainComponent(), second.get());
            EXPECT_EQ (editor.getWidth(), 1000);
            EXPECT_EQ (style->findColour (StyleSheet::seedColourId), juce::Colours::aquamarine);
            second->editorBeingDeleted (&editor);

            // Every editor writes the colour it leaves (here the user's again).
            style->setSeedColour (chosen);
        }
    }

    // Every processor and the shared data gone (as when the host quits); a
    // new process-wide start reads the settings file back.
    ASSERT_TRUE (runMessageLoopUntil ([] { return getSharedDataIfAlive() == nullptr; }, 20000));
    {
        auto eq = makePreparedEQ();
        auto* style = defaultStyleSheet();
        ASSERT_NE (style, nullptr);
        HostedEditor editor (*eq);
        EXPECT_EQ (editor->getWidth(), 1000);
        EXPECT_EQ (style->findColour (StyleSheet::seedColourId).toString(), chosen.toString());
        editor.close();
        productSettings().removeProperty ("width", nullptr);
    }
}

TEST (EditorShell, TheSizeRememberedIsTheOneChosenWhateverRowsShowedAndATooNarrowOneOpensWhole)
{
    SKIP_WITHOUT_DISPLAY()

    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    const auto remembered = [] { return juce::Point<int> (productSettings()["width"], productSettings()["height"]); };
    const int chosenWidth = 1200;

    struct Rows
    {
        const char* name;
        bool strip, favourites;
    };
    for (const auto& rows :
         { Rows { "Mix Mods", true, false }, Rows { "favourites", false, true }, Rows { "both", true, true } })
    {
        SCOPED_TRACE (rows.name);
        // Wide enough that the editor, narrowed to fit the rows, keeps the
        // scaled layout rather than the mini view.
        productSettings().setProperty ("width", chosenWidth, nullptr);
        juce::Rectangle<int> chosen;
        {
            HostedEditor editor (*eq);
            // Inside a host's component, which hands the editor the sizes a
            // host's window gives it.
            juce::Component host;
            host.addAndMakeVisible (*editor.editor);
            chosen = editor->getLocalBounds();
            ASSERT_EQ (chosen.getWidth(), chosenWidth);

            // The rows open (Mix Mods from the menu, the favourites from
            // their toggle): the editor keeps its width and grows taller.
            auto& layout = editor->getLayout();
            if (rows.strip)
                AP_Layout::menuItemChosen (AP_Layout::mixModsItem, &layout);
            if (rows.favourites)
                layout.getFavouritesButton().setToggleState (true, juce::sendNotificationSync);
            EXPECT_EQ (editor->getWidth(), chosenWidth);
            EXPECT_GT (editor->getHeight(), chosen.getHeight());

            // A host whose window doesn't grow for them narrows the editor to
            // fit; with the rows closed again it asks for its width back.
            editor->setBoundsConstrained (chosen);
            EXPECT_LT (editor->getWidth(), chosenWidth);
            EXPECT_LE (editor->getHeight(), chosen.getHeight());
            layout.getAutomationToolsButton().setToggleState (false, juce::sendNotificationSync);
            layout.getFavouritesButton().setToggleState (false, juce::sendNotificationSync);
            EXPECT_EQ (editor->getLocalBounds().toString(), chosen.toString());

            // Quitting with the rows open and the host's window too short
            // for them: the size chosen is what is remembered.
            if (rows.strip)
                AP_Layout::menuItemChosen (AP_Layout::mixModsItem, &layout);
            if (rows.favourites)
                layout.getFavouritesButton().setToggleState (true, juce::sendNotificationSync);
            editor->setBoundsConstrained (chosen);
            EXPECT_LT (editor->getWidth(), chosenWidth);
            host.removeChildComponent (editor.editor.get());
        }
        EXPECT_EQ (remembered().toString(), chosen.getBottomRight().toString());

        // The next instance opens at that size, and quitting it untouched
        // keeps it.
        {
            HostedEditor editor (*eq);
            EXPECT_EQ (editor->getLocalBounds().toString(), chosen.toString());
        }
        EXPECT_EQ (remembered().toString(), chosen.getBottomRight().toString());
    }

    // A width too narrow for the scaled layout, the mini view's or one left
    // by a fault, opens at the narrowest that shows the header and the whole
    // product, never as the mini view.
    for (const int narrow : { 202, 587, 790 })
    {
        SCOPED_TRACE (narrow);
        productSettings().setProperty ("width", narrow, nullptr);
        HostedEditor editor (*eq);
        EXPECT_FALSE (editor->getLayout().isMiniView());
        EXPECT_GE (editor->getWidth(), (int) std::ceil (0.985 * 808));
        EXPECT_LE (editor->getWidth(), 808);
        EXPECT_GE (editor->getLayout().getTransform().mat00, 0.985f);
    }
    productSettings().removeProperty ("width", nullptr);
}

// Whatever the settings hold for the width (left by a fault, edited by hand,
// or from a larger display), the editor opens whole (the scaled layout with
// its header) and no larger than the main display's work area holds with the
// window around it; an editor squeezed into its mini view, or to nothing, is
// saved at the smallest size that opens whole.
TEST (EditorShell, AnyRememberedWidthOpensWholeOnTheScreenAndASqueezedEditorIsSavedWhole)
{
    SKIP_WITHOUT_DISPLAY()

    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const juce::Rectangle<int> room (display->userArea.getWidth() - AP_Editor::windowFrameWidth,
                                     display->userArea.getHeight() - AP_Editor::windowFrameHeight);
    const int narrowest = (int) std::ceil (0.985 * 808);

    struct Case
    {
        const char* name;
        juce::var width;
        int expected; ///< 0: as large as the room holds
    };
    const Case cases[] = {
        { "none", juce::var(), 808 },
        { "zero", 0, 808 },
        { "negative", -50, 808 },
        { "not a number", "wide", 808 },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), 808 },
        { "one", 1, narrowest },
        { "the mini view's", 202, narrowest },
        { "twice the screen", 20000, 0 },
        { "beyond int", 1.0e12, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        productSettings().setProperty ("width", c.width, nullptr);
        HostedEditor editor (*eq);
        EXPECT_FALSE (editor->getLayout().isMiniView());
        EXPECT_GE (editor->getLayout().getTransform().mat00, 0.985f);
        EXPECT_LE (editor->getWidth(), room.getWidth());
        EXPECT_LE (editor->getHeight(), room.getHeight());
        if (c.expected > 0)
            EXPECT_EQ (editor->getWidth(), c.expected);
        else
            EXPECT_TRUE (editor->getWidth() >= room.getWidth() - 1 || editor->getHeight() >= room.getHeight() - 2)
                << editor->getWidth() << " x " << editor->getHeight() << " in " << room.toString();
    }

    for (const auto& squeezed : { juce::Point<int> (300, 160), juce::Point<int> (0, 0) })
    {
        SCOPED_TRACE (squeezed.toString());
        productSettings().removeProperty ("width", nullptr);
        int smallestHeight = 0;
        {
            HostedEditor editor (*eq);
            smallestHeight = editor->getSmallestWholeSize().getHeight();
            editor->setSize (squeezed.x, squeezed.y);
        }
        EXPECT_EQ ((int) productSettings()["width"], narrowest);
        EXPECT_EQ ((int) productSettings()["height"], smallestHeight);
    }
    productSettings().removeProperty ("width", nullptr);
}

// Kept whole (as the standalone's window keeps it), the editor takes its
// smallest whole size for any smaller one, from its own limits or given
// outright, and never shows the mini view.
TEST (EditorShell, AnEditorKeptWholeNeverShowsTheMiniView)
{
    SKIP_WITHOUT_DISPLAY()

    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    productSettings().removeProperty ("width", nullptr);
    HostedEditor editor (*eq);
    editor->keepWhole();
    const auto smallest = editor->getSmallestWholeSize();
    EXPECT_EQ (smallest.getWidth(), (int) std::ceil (0.985 * 808));
    EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), smallest.getWidth());

    editor->setBoundsConstrained ({ 200, 100 });
    EXPECT_EQ (editor->getLocalBounds(), smallest);
    EXPECT_FALSE (editor->getLayout().isMiniView());

    editor->setSize (8, 0);
    EXPECT_EQ (editor->getLocalBounds(), smallest);
    EXPECT_FALSE (editor->getLayout().isMiniView());
    editor.close();
    productSettings().removeProperty ("width", nullptr);
}

//==============================================================================
TEST (EditorShell, HeaderSwitchesTogglesAndPanelsDoWhatTheySay)
{
    SKIP_WITHOUT_DISPLAY()

    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    productSettings().removeProperty ("width", nullptr);
    HostedEditor editor (*eq);
    TestWindow window (*editor.editor);
    ASSERT_TRUE (window.waitUntilShowing());
    auto& layout = editor->getLayout();
    auto* content = editor->getContent();
    Mouse mouse (*editor.editor);

    // The power switch turns the processor off, dims everything under the
    // header and disables the product; a second press turns it back on.
    mouse.click (mouse.centreOf (layout.getEnabledButton()));
    EXPECT_EQ (eq->enabledParam.getRealValue(), 0.0f);
    EXPECT_FALSE (content->isEnabled());
    layout.tick();
    EXPECT_EQ (layout.getHeaderState(), 1);
    {
        const auto dimmed = layout.createComponentSnapshot ({ 0, 0, 300, 100 }, true, 1.0f);
        mouse.click (mouse.centreOf (layout.getEnabledButton()));
        EXPECT_EQ (eq->enabledParam.getRealValue(), 1.0f);
        EXPECT_TRUE (content->isEnabled());
        layout.tick();
        EXPECT_EQ (layout.getHeaderState(), 0);
        const auto lit = layout.createComponentSnapshot ({ 0, 0, 300, 100 }, true, 1.0f);
        EXPECT_NE (dimmed.getPixelAt (150, 80), lit.getPixelAt (150, 80));
    }

    // Favourites: the row shows under the header and the product moves down.
    mouse.click (mouse.centreOf (layout.getFavouritesButton()));
    EXPECT_TRUE (layout.getQuickLaunch().isVisible());
    EXPECT_EQ (layout.getQuickLaunch().getBoundsInParent(), juce::Rectangle<int> (4, 25, 800, 35));
    EXPECT_EQ (content->getY(), 62);
    mouse.click (mouse.centreOf (layout.getFavouritesButton()));
    EXPECT_FALSE (layout.getQuickLaunch().isVisible());
    EXPECT_EQ (content->getY(), 25);

    // Automation tools: the strip shows under the product; the layout grows by
    // 154 px and the window with it.
    const int heightBefore = editor->getHeight();
    mouse.click (mouse.centreOf (layout.getAutomationToolsButton()));
    ASSERT_TRUE (layout.getModulationStrip().isVisible());
    EXPECT_EQ (layout.getModulationStrip().getBoundsInParent(), juce::Rectangle<int> (4, 431, 800, 150));
    EXPECT_EQ (layout.getHeight(), 429 + 154);
    EXPECT_EQ (editor->getHeight(), heightBefore + 154);
    auto* strip = dynamic_cast<ModRow*> (&layout.getModulationStrip());
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->getName(), "Automation & Mods");
    orvane::test::saveSnapshot (*editor.editor, "shell_editor_with_strip");
    mouse.click (mouse.centreOf (layout.getAutomationToolsButton()));
    EXPECT_FALSE (layout.getModulationStrip().isVisible());
    EXPECT_EQ (editor->getHeight(), heightBefore);

    // Save and browse open their panels in a titled window on a dimming screen.
    struct Case { juce::Button* button; const char* title; int width, height; };
    for (const auto& c : { Case { &layout.getSaveButton(), "Save Preset", 300, 420 },
                           Case { &layout.getBrowseButton(), "Orvane EQ Presets", 550, 600 } })
    {
        closeAllScreens();
        mouse.click (mouse.centreOf (*c.button));
        auto* panelWindow = theOpenPanelWindow();
        ASSERT_NE (panelWindow, nullptr) << c.title;
        EXPECT_EQ (panelWindow->getTitle(), c.title);
        EXPECT_FLOAT_EQ (panelWindow->getScale(), 1.25f * juce::Desktop::getInstance().getGlobalScaleFactor());
        auto* panel = panelWindow->getContent();
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getWidth(), c.width);
        EXPECT_EQ (panel->getHeight(), c.height);
        if (c.button == &layout.getSaveButton())
        {
            EXPECT_NE (dynamic_cast<PresetSavePanel*> (panel), nullptr);
        }
        else if (c.button == &layout.getBrowseButton())
        {
            EXPECT_NE (dynamic_cast<PresetBrowserLayout*> (panel), nullptr);
        }
        else if (auto* standIn = dynamic_cast<PanelStandIn*> (panel))
        {
            EXPECT_EQ (standIn->getTitle(), c.title);
        }
    }
    closeAllScreens();
}

TEST (EditorShell, PreviousNextAndRefreshStepThroughAndReloadThePresets)
{
    SKIP_WITHOUT_DISPLAY()

    presettest::clearPresetFolders();
    auto product = presettest::makeGainProduct();
    for (auto name : { "Alpha", "Beta", "Gamma" })
        presettest::writeMinimalPreset (presetsFolder.get(), product->getName(), "User", name);
    product->setPresetNames ({ "Alpha", "Beta", "Gamma" });

    HostedEditor editor (*product);
    auto window = std::make_unique<TestWindow> (*editor.editor);
    ASSERT_TRUE (window->waitUntilShowing());
    auto& layout = editor->getLayout();
    Mouse mouse (*editor.editor);

    const auto clickAndSettle = [&] (juce::Component& button)
    {
        mouse.click (mouse.centreOf (button));
        return presettest::settle (*product);
    };

    ASSERT_TRUE (clickAndSettle (layout.getNextButton()));
    EXPECT_EQ (product->getCurrentPresetName(), "Alpha");
    ASSERT_TRUE (clickAndSettle (layout.getNextButton()));
    EXPECT_EQ (product->getCurrentPresetName(), "Beta");
    ASSERT_TRUE (clickAndSettle (layout.getPreviousButton()));
    EXPECT_EQ (product->getCurrentPresetName(), "Alpha");

    // Refresh loads the current preset again (a user preset: from disk);
    // the load ends with the processor's change message.
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } changes;
    product->addChangeListener (&changes);
    runMessageLoopUntil ([] { return false; }, 300);
    changes.count = 0;
    runMessageLoopUntil ([] { return false; }, 500);
    ASSERT_EQ (changes.count, 0) << "the processor is quiet while nothing happens";
    ASSERT_TRUE (clickAndSettle (layout.getRefreshButton()));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return changes.count > 0; }, 10000));
    EXPECT_EQ (product->getCurrentPresetName(), "Alpha");
    product->removeChangeListener (&changes);

    // A framework product without automation tools hides that toggle.
    EXPECT_FALSE (layout.areAutomationToolsVisible());
    window.reset();
    editor.close();
    presettest::clearPresetFolders();
}

/** Writes the EQ's present state as a preset file `stem`.fx in `pack` of the
    presets root `root`, named inside as its file is. */
juce::File writeEQPreset (OrvaneEQAP& eq, const juce::File& root, const juce::String& pack, const juce::String& stem)
{
    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", stem, nullptr);
    preset.setProperty ("pack", pack, nullptr);
    preset.setProperty ("product_name", eq.getName(), nullptr);
    preset.appendChild (juce::ValueTree ("asset"), nullptr);
    preset.appendChild (eq.saveStateNode (false), nullptr);

    const auto file = root.getChildFile (eq.getName()).getChildFile (pack).getChildFile (stem + ".fx");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (preset.toXmlString());
    return file;
}

using PresetMenu = std::vector<std::pair<juce::String, juce::StringArray>>;

/** Pack name -> its entries' texts, as the preset box's menu holds them. */
PresetMenu presetMenuOf (const PresetsComboBox& box)
{
    PresetMenu packs;
    for (juce::PopupMenu::MenuItemIterator it (box.getMenu()); it.next();)
    {
        juce::StringArray texts;
        if (it.getItem().subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*it.getItem().subMenu); sub.next();)
                texts.add (sub.getItem().text);
        packs.emplace_back (it.getItem().text, texts);
    }
    return packs;
}

/** "Pack: entry, entry | Pack: entry". */
juce::String describe (const PresetMenu& menu)
{
    juce::StringArray packs;
    for (const auto& [pack, entries] : menu)
        packs.add (pack + ": " + entries.joinIntoString (", "));
    return packs.joinIntoString (" | ");
}

// A first start as a user meets it: the menu, a pick of each entry, next and
// previous, then the picks again after the browser's rename.
TEST (EditorShell, OnAFirstStartThePresetMenuListsEachPresetByTheNameItLoadsByAndEveryEntryLoads)
{
    SKIP_WITHOUT_DISPLAY()

    presettest::clearPresetFolders();
    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    productSettings().removeProperty ("width", nullptr);

    // Files whose names no rescan has formatted yet (the browser was never
    // opened), a user's and a machine-wide one, and one formatted already;
    // each sets band 1's frequency to a value of its own.
    struct Preset
    {
        const char* name;
        bool userRoot;
        const char* pack;
        const char* stem;
        float hz;
    };
    const Preset presets[] = {
        { "Dark Pad", true, "User", "dark_pad", 9000.0f },
        { "Factory Neutral", false, "Factory", "factory neutral", 150.0f },
        { "Glass Keys", true, "Keys", "Glass Keys", 2500.0f },
    };
    auto* band1 = eq->getBandParameter (0, 0);
    const float startHz = band1->getRealValue();
    std::map<juce::String, juce::File> files;
    for (const auto& p : presets)
    {
        band1->setRealValue (p.hz);
        files[p.name] =
            writeEQPreset (*eq, p.userRoot ? presetsFolder.get() : commonPresetsFolder.get(), p.pack, p.stem);
    }
    band1->setRealValue (startHz);
    const auto findPreset = [&] (const juce::String& name) -> const Preset&
    {
        for (const auto& p : presets)
            if (name == p.name)
                return p;
        ADD_FAILURE() << "no preset " << name;
        return presets[0];
    };

    HostedEditor editor (*eq);
    TestWindow window (*editor.editor);
    ASSERT_TRUE (window.waitUntilShowing());
    auto& layout = editor->getLayout();
    auto& box = layout.getPresetBox();
    Mouse mouse (*editor.editor);

    // The box builds its menu once the editor has painted, as it has before
    // a user can click it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return box.isReadyToRepaint(); }, 20000));

    // What the menu lists: a submenu per pack folder, each preset under the
    // name the browser and the box show, not its file's.
    const PresetMenu expectedMenu { { "Factory", { "Factory Neutral" } },
                                    { "Keys", { "Glass Keys" } },
                                    { "User", { "Dark Pad" } } };

    // A pick as a user makes one: a click on the box opens the menu, the keys
    // walk into pack `packIndex` and take its entry `entryIndex`.
    int snapshots = 0;
    const auto pick = [&] (int packIndex, int entryIndex)
    {
        auto* modal = juce::ModalComponentManager::getInstance();
        const int before = modal->getNumModalComponents();
        mouse.clickDirectly (box, box.getLocalBounds().getCentre()); // see Mouse::clickDirectly
        ASSERT_EQ (modal->getNumModalComponents(), before + 1) << "no menu";
        EXPECT_EQ (describe (presetMenuOf (box)), describe (expectedMenu));

        auto* menuWindow = modal->getModalComponent (0);
        for (int i = 0; i <= packIndex; ++i)
            menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
        auto& desktop = juce::Desktop::getInstance();
        auto* packWindow = desktop.getComponent (desktop.getNumComponents() - 1);
        ASSERT_NE (packWindow, menuWindow) << "no pack menu";
        for (int i = 0; i < entryIndex; ++i)
            packWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

        // What the user sees: the menu and the pack's menu beside it.
        const auto shot = "shell_preset_menu_" + juce::String (++snapshots);
        orvane::test::savePng (menuWindow->createComponentSnapshot (menuWindow->getLocalBounds(), true, 2.0f), shot);
        orvane::test::savePng (packWindow->createComponentSnapshot (packWindow->getLocalBounds(), true, 2.0f),
                               shot + "_pack");

        packWindow->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    };

    // The preset loaded, the box naming it, band 1 at the file's value.
    const auto expectLoaded = [&] (const juce::String& name, const juce::String& how)
    {
        const auto& p = findPreset (name);
        EXPECT_TRUE (runMessageLoopUntil (
            [&]
            {
                return ! eq->isBusy() && eq->getCurrentPresetName() == p.name && box.getDisplayText() == p.name
                       && std::abs (band1->getRealValue() - p.hz) < 1.0f;
            },
            20000))
            << how << " " << name << ": the processor has \"" << eq->getCurrentPresetName() << "\", band 1 at "
            << band1->getRealValue() << " Hz, the box shows \"" << box.getDisplayText() << "\"";
    };

    const auto pickEveryEntry = [&] (const juce::String& when)
    {
        // The user's unformatted file, the machine-wide one, the formatted one:
        // each pick moves band 1, and the last leaves "Glass Keys" loaded.
        for (const auto& [packIndex, entryIndex] : { std::pair { 2, 0 }, std::pair { 0, 0 }, std::pair { 1, 0 } })
        {
            pick (packIndex, entryIndex);
            expectLoaded (expectedMenu[(size_t) packIndex].second[entryIndex], "picked " + when);
        }
    };

    pickEveryEntry ("on a first start");
    EXPECT_TRUE (files["Dark Pad"].existsAsFile()) << "no pick renames a file";

    // Next and previous step through the same presets, in the list's order,
    // from the last pick ("Glass Keys").
    const auto clickAndExpect = [&] (juce::Button& button, const juce::String& name)
    {
        mouse.click (mouse.centreOf (button));
        expectLoaded (name, button.getTooltip());
    };
    clickAndExpect (layout.getNextButton(), "Dark Pad");
    clickAndExpect (layout.getNextButton(), "Factory Neutral");
    clickAndExpect (layout.getNextButton(), "Glass Keys");
    clickAndExpect (layout.getPreviousButton(), "Factory Neutral");

    // The browser's opening renames the user's file; the menu and every pick
    // stay as they were, and the machine-wide file keeps its name.
    // (A rescan asked for while the searcher's record job runs is not made:
    // it is asked for again, as the next opening would.)
    auto* searcher = eq->getPresetSearcher();
    ASSERT_TRUE (runMessageLoopUntil (
        [&]
        {
            if (searcher->getMode() != InternalPlugin::PresetSearcher::rescanDone && ! searcher->isThreadRunning())
                eq->refreshPresetList();
            return searcher->getMode() == InternalPlugin::PresetSearcher::rescanDone && ! searcher->isThreadRunning();
        },
        20000));
    EXPECT_FALSE (files["Dark Pad"].exists());
    EXPECT_TRUE (files["Dark Pad"].getSiblingFile ("Dark Pad.fx").existsAsFile());
    EXPECT_TRUE (files["Factory Neutral"].existsAsFile());
    pickEveryEntry ("after the rename");

    juce::PopupMenu::dismissAllActiveMenus();
    closeAllScreens();
    editor.close();
    presettest::settle (*eq);
    presettest::clearPresetFolders();
}

//==============================================================================
TEST (EditorShell, TheMainMenuOpensWithItsItemsAndEachItemDoesItsJob)
{
    SKIP_WITHOUT_DISPLAY()

    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    productSettings().removeProperty ("width", nullptr);
    HostedEditor editor (*eq);
    auto window = std::make_unique<TestWindow> (*editor.editor);
    ASSERT_TRUE (window->waitUntilShowing());
    auto& layout = editor->getLayout();

    // The items, in order (no developer account: no "Admin").
    {
        const auto menu = layout.buildMainMenu();
        juce::Array<int> ids;
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            ids.add (it.getItem().itemID);
            texts.add (it.getItem().text);
        }
        EXPECT_EQ (ids, juce::Array<int> ({ 1, 2, 3, 4 }));
        EXPECT_EQ (texts, juce::StringArray ({ "Account", "Audio & Midi", "Colors", "Mods" }));
    }

    // A developer account gets the "Admin" sub-menu with its eight items.
    {
        auto shared = getSharedData();
        shared->userData.setProperty ("email", "dev@keldwright.invalid", nullptr);
        const auto menu = layout.buildMainMenu();
        shared->userData.removeProperty ("email", nullptr);

        const juce::PopupMenu* admin = nullptr;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().subMenu != nullptr)
            {
                EXPECT_EQ (it.getItem().text, "Admin");
                admin = it.getItem().subMenu.get();
            }
        ASSERT_NE (admin, nullptr);

        juce::Array<int> ids;
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (*admin); it.next();)
        {
            ids.add (it.getItem().itemID);
            texts.add (it.getItem().text);
        }
        EXPECT_EQ (ids, juce::Array<int> ({ 6, 7, 8, 9, 10, 11, 12, 13 }));
        EXPECT_EQ (texts, juce::StringArray ({ "Show Debug", "Refresh Current Preset", "Refresh All Presets",
                                               "Download All Pack Presets", "Export Current", "Export All Packs",
                                               "No Graph Painting", "No Audio Processing" }));
    }

    // In a plug-in host there is no "Audio & Midi".
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        auto hosted = controltest::makeControlsProduct();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_EQ (hosted->wrapperType, juce::AudioProcessor::wrapperType_VST3);

        AP_Layout pluginLayout (nullptr, hosted.get());
        juce::Array<int> ids;
        const auto menu = pluginLayout.buildMainMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            ids.add (it.getItem().itemID);
        EXPECT_EQ (ids, juce::Array<int> ({ 1, 3, 4 }));
        AP_Layout::menuItemChosen (AP_Layout::audioItem, &pluginLayout);
        EXPECT_TRUE (openScreens().isEmpty());
    }

    // A click on the menu button opens the menu on screen.
    Mouse mouse (*editor.editor);
    mouse.clickDirectly (layout.getMenuButton(), { 10, 10 });
    ASSERT_TRUE (runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 5000));
    auto* menuWindow = juce::Component::getCurrentlyModalComponent();
    EXPECT_TRUE (menuWindow->isOnDesktop());
    EXPECT_GE (menuWindow->getHeight(), 4 * 20);
    orvane::test::saveSnapshot (*menuWindow, "shell_main_menu");

    // Choosing "Mix Mods" with the keyboard (down four times, return) shows the strip.
    for (int i = 0; i < 4; ++i)
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return layout.getModulationStrip().isVisible(); }, 5000));
    EXPECT_TRUE (layout.getAutomationToolsButton().getToggleState());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    mouse.click (mouse.centreOf (layout.getAutomationToolsButton()));
    EXPECT_FALSE (layout.getModulationStrip().isVisible());

    // "My Account" and "Audio & Midi" open their panels.
    AP_Layout::menuItemChosen (AP_Layout::accountItem, &layout);
    {
        auto* w = theOpenPanelWindow();
        ASSERT_NE (w, nullptr);
        EXPECT_EQ (w->getTitle(), "My Account");
        auto* account = dynamic_cast<AccountUI*> (w->getContent());
        ASSERT_NE (account, nullptr);
        EXPECT_EQ (account->getBounds().getWidth(), 640);
        EXPECT_EQ (account->getBounds().getHeight(), 422);
    }
    closeAllScreens();
    AP_Layout::menuItemChosen (AP_Layout::audioItem, &layout);
    {
        auto* w = theOpenPanelWindow();
        ASSERT_NE (w, nullptr);
        EXPECT_EQ (w->getTitle(), "Audio & Midi");
        EXPECT_NE (dynamic_cast<AudioSettingsLayout*> (w->getContent()), nullptr);
    }
    closeAllScreens();

    // "Colors": the colour panel at the top middle of the layout.
    AP_Layout::menuItemChosen (AP_Layout::coloursItem, &layout);
    ColorShifter* shifter = nullptr;
    for (auto* child : layout.getChildren())
        if (auto* s = dynamic_cast<ColorShifter*> (child))
            shifter = s;
    ASSERT_NE (shifter, nullptr);
    EXPECT_EQ (shifter->getBounds(), juce::Rectangle<int> (layout.getWidth() / 2 - 75, 0, 150, 150));
    juce::Component::SafePointer<juce::Component> openShifter (shifter);

    // The developer switches flip the shared flags; a dismissed menu does nothing.
    auto shared = getSharedData();
    const bool graphs = UiSession::get (*shared).noGraphPainting;
    AP_Layout::menuItemChosen (AP_Layout::noGraphPaintingItem, &layout);
    EXPECT_NE (UiSession::get (*shared).noGraphPainting, graphs);
    AP_Layout::menuItemChosen (AP_Layout::noGraphPaintingItem, &layout);
    const bool audio = shared->noAudioProcessing.load();
    AP_Layout::menuItemChosen (AP_Layout::noAudioProcessingItem, &layout);
    EXPECT_NE (shared->noAudioProcessing.load(), audio);
    AP_Layout::menuItemChosen (AP_Layout::noAudioProcessingItem, &layout);
    EXPECT_EQ (shared->noAudioProcessing.load(), audio);
    AP_Layout::menuItemChosen (0, &layout);
    EXPECT_TRUE (openScreens().isEmpty());

    // "Show Debug" shows the debug button and the hidden "D2D" toggle.
    AP_Layout::menuItemChosen (AP_Layout::showDebugItem, &layout);
    EXPECT_TRUE (UiSession::get (*shared).debugView);
    EXPECT_TRUE (layout.getDebugButton().isVisible());
    editor->resized();
    EXPECT_TRUE (editor->getD2DButton().isVisible());
    AP_Layout::menuItemChosen (AP_Layout::showDebugItem, &layout);
    EXPECT_FALSE (UiSession::get (*shared).debugView);

    // Closing the editor takes a colour panel that is still open with it.
    window.reset();
    editor.close();
    EXPECT_EQ (openShifter, nullptr);
}

//==============================================================================
TEST (EditorShell, WhileLiveAPressAnywhereEngagesEnabledUntilTheRelease)
{
    SKIP_WITHOUT_DISPLAY()

    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    HostedEditor editor (*eq);
    TestWindow window (*editor.editor);
    ASSERT_TRUE (window.waitUntilShowing());
    auto& layout = editor->getLayout();
    Mouse mouse (*editor.editor);
    const auto inProduct = mouse.centreOf (*editor->getContent());

    // "Live" off: presses change nothing.
    mouse.press (inProduct);
    EXPECT_EQ (eq->enabledParam.getRealValue(), 1.0f);
    mouse.release (inProduct);
    EXPECT_EQ (eq->enabledParam.getRealValue(), 1.0f);

    // "Live" on, through its switch; the processor goes quiet until played.
    mouse.click (mouse.centreOf (layout.getLiveButton()));
    ASSERT_EQ (eq->liveParam.getRealValue(), 1.0f);
    eq->enabledParam.setRealValue (0.0f);
    layout.tick();
    EXPECT_EQ (layout.getHeaderState(), 2);

    mouse.press (inProduct);
    EXPECT_EQ (eq->enabledParam.getRealValue(), 1.0f);
    EXPECT_TRUE (editor->isEngaged());
    mouse.release (inProduct);
    EXPECT_EQ (eq->enabledParam.getRealValue(), 0.0f);
    EXPECT_FALSE (editor->isEngaged());

    EXPECT_FALSE (eq->enabledParam.isChanging());

    // "Live" switched off while the button is held (a key or the host): the
    // release ends the gesture the press began, and the processor keeps
    // playing, as it does outside Live mode.
    mouse.press (inProduct);
    EXPECT_EQ (eq->enabledParam.getRealValue(), 1.0f);
    eq->liveParam.setRealValue (0.0f);
    mouse.release (inProduct);
    EXPECT_EQ (eq->enabledParam.getRealValue(), 1.0f);
    EXPECT_FALSE (editor->isEngaged());
    EXPECT_FALSE (eq->enabledParam.isChanging());

    // The user's way: "Live" on and off again through its own switch leaves
    // the power on.
    mouse.click (mouse.centreOf (layout.getLiveButton()));
    ASSERT_EQ (eq->liveParam.getRealValue(), 1.0f);
    mouse.click (mouse.centreOf (layout.getLiveButton()));
    EXPECT_EQ (eq->liveParam.getRealValue(), 0.0f);
    EXPECT_EQ (eq->enabledParam.getRealValue(), 1.0f);
    EXPECT_FALSE (editor->isEngaged());
    EXPECT_FALSE (eq->enabledParam.isChanging());
}

TEST (EditorShell, PlainKeysStayInTheEditorAndKeysWithModifiersGoToTheHost)
{
    SKIP_WITHOUT_DISPLAY()

    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    HostedEditor editor (*eq);

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));

    // A parameter's mapped key that is no longer held is let go: a momentary
    // parameter returns to 0.
    auto product = controltest::makeControlsProduct();
    AP_Editor frame (makeContent (300, 200, false), product.get());
    product->hold.setMappedKey (juce::KeyPress ('q'));
    product->hold.setRealValue (1.0f);
    frame.keyStateChanged (false);
    EXPECT_EQ (product->hold.getRealValue(), 0.0f);
    product->editorBeingDeleted (&frame);
}

//==============================================================================
TEST (EditorShell, HeaderSnapshot)
{
    SKIP_WITHOUT_DISPLAY()

    auto eq = makePreparedEQ();
    ASSERT_NE (eq, nullptr);
    productSettings().removeProperty ("width", nullptr);
    HostedEditor editor (*eq);
    TestWindow window (*editor.editor);
    ASSERT_TRUE (window.waitUntilShowing());
    runMessageLoopUntil ([] { return false; }, 300);

    auto& layout = editor->getLayout();
    const auto header = layout.createComponentSnapshot ({ 0, 0, layout.getWidth(), 60 }, true, 2.0f);
    orvane::test::savePng (header, "shell_header");
    orvane::test::saveSnapshot (*editor.editor, "shell_editor");

    // Not blank: the header row holds many different colours.
    std::set<juce::uint32> colours;
    for (int y = 4; y < 46; y += 2)
        for (int x = 0; x < header.getWidth(); x += 3)
            colours.insert (header.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 30u);

    // Switched off: the "Enabled" switch outlined in its colour, the product
    // dimmed. Live: both switches outlined in the live colour.
    eq->enabledParam.setRealValue (0.0f);
    layout.tick();
    runMessageLoopUntil ([] { return false; }, 100);
    const auto off = layout.createComponentSnapshot ({ 0, 0, 200, 60 }, true, 2.0f);
    orvane::test::savePng (off, "shell_header_switched_off");
    eq->enabledParam.setRealValue (1.0f);
    eq->liveParam.setRealValue (1.0f);
    layout.tick();
    runMessageLoopUntil ([] { return false; }, 100);
    const auto live = layout.createComponentSnapshot ({ 0, 0, 200, 60 }, true, 2.0f);
    orvane::test::savePng (live, "shell_header_live");
    eq->liveParam.setRealValue (0.0f);

    const auto lit = header.getClippedImage ({ 0, 0, 200, 60 });
    EXPECT_NE (off.getPixelAt (100, 80 / 2 + 10), lit.getPixelAt (100, 80 / 2 + 10));
    EXPECT_NE (live.getPixelAt (50, 2), lit.getPixelAt (50, 2)); // the outline around both switches
}
} // namespace

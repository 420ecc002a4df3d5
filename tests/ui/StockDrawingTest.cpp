// JUCE's stock widgets drawn by the style sheet: the gallery screenshot a
// person looks at, a real popup menu, and the drawing rules that can be
// checked on pixels.

#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "support/ui/WidgetGallery.h"
#include "shared/FrameworkLook.h"
#include "ui/CustomMenuItem.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
using orvane::test::haveWindowSystem;

StyleSheet& defaultStyleSheet()
{
    FrameworkLook::installDefaultLook();
    return dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
}

int countVisible (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return n;
}

/** A component drawn on its own (transparent background) by `style`. */
juce::Image render (juce::Component& c, StyleSheet& style)
{
    c.setLookAndFeel (&style);
    auto image = c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
    c.setLookAndFeel (nullptr);
    return image;
}

TEST (StockDrawing, GalleryOfStockWidgetsInTheProductsLook)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    defaultStyleSheet().setSeedColour (juce::Colours::aquamarine.withBrightness (0.1f));

    WidgetGallery gallery;
    orvane::test::TestWindow window (gallery);
    ASSERT_TRUE (window.waitUntilShowing());
    // Let posted layout work (the tree's rows) happen before the picture.
    orvane::test::runMessageLoopUntil ([] { return false; }, 200);
    const auto shot = orvane::test::saveSnapshot (gallery, "gallery");

    // The rotary slider lost its text box and draws its value arc.
    EXPECT_EQ (gallery.rotary.getTextBoxPosition(), juce::Slider::NoTextBox);

    // A real popup menu: section header, ticked and plain items, a submenu, and
    // the toolkit's icon rows.
    juce::PopupMenu menu, sub;
    sub.addItem (11, "Quarter");
    sub.addItem (12, "Eighth");
    menu.addSectionHeader ("Learn");
    menu.addItem (1, "Add Midi Trigger");
    menu.addItem (2, "Invert", true, true);
    menu.addItem (3, "Disabled", false);
    menu.addSeparator();
    menu.addSubMenu ("Beats", sub);
    menu.addCustomItem (4, std::make_unique<CustomMenuItem> (defaultStyleSheet().icons[101], "Peak", true), nullptr, "Peak");
    menu.addCustomItem (5, std::make_unique<CustomMenuItem> (defaultStyleSheet().icons[59], "Sidechain", false), nullptr, "Sidechain");

    // The menu window is made, laid out and put on the desktop by the call
    // itself; it is drawn before the message loop runs again, since the
    // menu's own timer may close it once it does.
    const auto before = juce::Desktop::getInstance().getNumComponents();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&gallery.plainButton));
    ASSERT_GT (juce::Desktop::getInstance().getNumComponents(), before);

    auto* menuWindow = juce::Desktop::getInstance().getComponent (juce::Desktop::getInstance().getNumComponents() - 1);
    ASSERT_NE (menuWindow, nullptr);
    ASSERT_GT (menuWindow->getHeight(), 0);
    ASSERT_TRUE (menuWindow->isVisible());
    const auto menuShot = orvane::test::saveSnapshot (*menuWindow, "gallery-popup-menu");

    // The menu's background is the style sheet's panel gradient, not JUCE's.
    const auto& style = defaultStyleSheet();
    const auto corner = menuShot.getPixelAt (3, 3);
    EXPECT_NEAR (corner.getRed(), style.findColour (StyleSheet::panelColourId).getRed(), 12);
    EXPECT_NEAR (corner.getGreen(), style.findColour (StyleSheet::panelColourId).getGreen(), 12);

    juce::PopupMenu::dismissAllActiveMenus();
    orvane::test::runMessageLoopUntil ([&] { return juce::Desktop::getInstance().getNumComponents() <= before; }, 5000);
    juce::ignoreUnused (shot);
}

TEST (StockDrawing, ButtonBackgroundsAreFaintSizedAndShaped)
{
    StyleSheet style;

    // Smaller than 10 x 10: nothing at all.
    juce::TextButton tiny ("ab");
    tiny.setSize (9, 9);
    EXPECT_EQ (countVisible (render (tiny, style)), 0);

    // 11 x 11: background but no text (compare with an empty caption).
    juce::TextButton small ("Wy"), smallEmpty;
    small.setSize (11, 11);
    smallEmpty.setSize (11, 11);
    EXPECT_GT (countVisible (render (small, style)), 0);
    EXPECT_EQ (render (small, style).getPixelAt (5, 5), render (smallEmpty, style).getPixelAt (5, 5));

    // At most alpha 0.45, whatever the colours.
    juce::TextButton bright;
    bright.setSize (80, 30);
    bright.setColour (juce::TextButton::buttonColourId, juce::Colours::white);
    bright.setColour (juce::TextButton::buttonOnColourId, juce::Colours::white);
    bright.setToggleState (true, juce::dontSendNotification);
    const auto image = render (bright, style);
    int maxAlpha = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            maxAlpha = juce::jmax (maxAlpha, (int) image.getPixelAt (x, y).getAlpha());
    EXPECT_LE (maxAlpha, 115);
    EXPECT_GT (maxAlpha, 60);

    // Rounded unless "square" is true; "alwaysOn" draws the on colour when off.
    juce::TextButton rounded, squared, falseSquare, alwaysOn, off;
    for (auto* b : { &rounded, &squared, &falseSquare, &alwaysOn, &off })
    {
        b->setSize (60, 30);
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::darkblue);
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colours::orange);
    }
    squared.getProperties().set ("square", true);
    falseSquare.getProperties().set ("square", false);
    alwaysOn.getProperties().set ("alwaysOn", true);

    EXPECT_EQ (render (rounded, style).getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_GT (render (squared, style).getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_EQ (render (falseSquare, style).getPixelAt (1, 1).getAlpha(), 0);

    const auto onPixel = render (alwaysOn, style).getPixelAt (30, 5);
    const auto offPixel = render (off, style).getPixelAt (30, 5);
    EXPECT_GT (onPixel.getRed(), onPixel.getBlue()) << "orange, the on colour";
    EXPECT_GT (offPixel.getBlue(), offPixel.getRed()) << "blue, the off colour";
}

TEST (StockDrawing, SecretLabelsShowStarsExceptTheirPrompt)
{
    StyleSheet style;
    const auto drawn = [&] (const juce::String& name, const juce::String& text)
    {
        juce::Label label (name, text);
        label.setSize (140, 24);
        return render (label, style);
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    EXPECT_TRUE (same (drawn ("password", "hunter2"), drawn ("plain", "*******")));
    EXPECT_FALSE (same (drawn ("password", "hunter2"), drawn ("plain", "hunter2")));
    EXPECT_TRUE (same (drawn ("password", "password"), drawn ("plain", "password"))) << "the prompt itself";

    // The confirmation field is a secret too; its own prompt shows as it is.
    EXPECT_TRUE (same (drawn ("password confirm", "hunter2"), drawn ("plain", "*******")));
    EXPECT_TRUE (same (drawn ("password confirm", "password confirm"), drawn ("plain", "password confirm")));
}

TEST (StockDrawing, ComboArrowSitsInTheRightmostSquareAndIsShort)
{
    StyleSheet style;
    juce::ComboBox box;
    box.setSize (160, 30);
    const auto enabled = render (box, style);
    box.setEnabled (false);
    const auto disabled = render (box, style);

    // The arrow is the only thing that changes with the enabled state.
    juce::Rectangle<int> arrow;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 160; ++x)
            if (enabled.getPixelAt (x, y) != disabled.getPixelAt (x, y))
                arrow = arrow.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : arrow.getUnion ({ x, y, 1, 1 });

    ASSERT_FALSE (arrow.isEmpty());
    EXPECT_GE (arrow.getX(), 160 - 30);
    EXPECT_LE (arrow.getHeight(), (int) (0.2f * 30.0f) + 1);
}

TEST (StockDrawing, TooltipTitleBoldWhiteOverALightGreyBody)
{
    StyleSheet style;
    const auto draw = [&] (const juce::String& text)
    {
        const auto bounds = style.getTooltipBounds (text, {}, { 0, 0, 600, 400 });
        juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
        juce::Graphics g (image);
        style.drawTooltip (g, text, bounds.getWidth(), bounds.getHeight());
        return image;
    };
    const auto brightestIn = [] (const juce::Image& image, int y0, int y1)
    {
        int best = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 8; x < image.getWidth() - 8; ++x)
                best = juce::jmax (best, (int) image.getPixelAt (x, y).getBlue());
        return best;
    };

    const auto twoPart = draw ("Cutoff\nThe frequency where the band acts.");
    orvane::test::savePng (twoPart, "tooltip");
    EXPECT_GE (brightestIn (twoPart, 8, 22), 250) << "white title";
    const int body = brightestIn (twoPart, 26, twoPart.getHeight() - 4);
    EXPECT_GT (body, 150);
    EXPECT_LE (body, 0xd3 + 2) << "light grey body";

    const auto single = draw ("No line break here");
    EXPECT_GE (brightestIn (single, 8, single.getHeight() - 4), 250) << "all white";

    // Placed right of and below the mouse, kept inside the parent area.
    const auto placed = style.getTooltipBounds ("tip", { 100, 50 }, { 0, 0, 600, 400 });
    EXPECT_EQ (placed.getPosition(), juce::Point<int> (112, 70));
    const auto kept = style.getTooltipBounds ("tip", { 590, 390 }, { 0, 0, 600, 400 });
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 600, 400).contains (kept));
}

TEST (StockDrawing, TableHeaderShowsUserForUserName)
{
    StyleSheet style;
    const auto column = [&] (const juce::String& name)
    {
        juce::TableHeaderComponent header;
        header.setLookAndFeel (&style);
        juce::Image image (juce::Image::ARGB, 120, 24, true);
        {
            juce::Graphics g (image);
            style.drawTableHeaderColumn (g, header, name, 1, 120, 24, false, false, 0);
        }
        header.setLookAndFeel (nullptr);
        return image;
    };
    const auto user = column ("User"), lower = column ("user_Name"), upper = column ("User_Name");

    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 120; ++x)
        {
            ASSERT_EQ (lower.getPixelAt (x, y), user.getPixelAt (x, y));
            ASSERT_EQ (upper.getPixelAt (x, y), user.getPixelAt (x, y));
        }
}

TEST (StockDrawing, SmallRules)
{
    StyleSheet style;
    EXPECT_EQ (style.getDefaultScrollbarWidth(), 10);

    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.addTab ("A", juce::Colours::transparentBlack, -1);
    bar.addTab (juce::String::repeatedString ("A much longer tab name ", 4), juce::Colours::transparentBlack, -1);
    auto* shortTab = bar.getTabButton (0);
    auto* longTab = bar.getTabButton (1);
    EXPECT_EQ (style.getTabButtonBestWidth (*shortTab, 20), 40 + 20) << "at least twice the depth";
    EXPECT_EQ (style.getTabButtonBestWidth (*longTab, 20), 160 + 20) << "at most eight times the depth";

    // A frame without borders draws nothing.
    juce::Image image (juce::Image::ARGB, 50, 50, true);
    {
        juce::Graphics g (image);
        style.drawResizableFrame (g, 50, 50, juce::BorderSize<int> (0));
    }
    EXPECT_EQ (countVisible (image), 0);
}
} // namespace

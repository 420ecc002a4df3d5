// Combo boxes, menu rows and the curve helpers.

#include "parameters/MidiParam.h"
#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "ui/CustomMenuItem.h"
#include "ui/KW_ComboBox.h"
#include "ui/KW_IconComboBox.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Counts the change messages the box broadcasts. They arrive asynchronously, so the count only
// moves once the message loop has run, as in settle().
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Fixture with an icon box of four items, each added with id -1. It keeps two separate tallies:
// the onChange callback and the broadcaster's change messages.
class IconCombo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        box.setLookAndFeel (&style);
        for (int i = 0; i < 4; ++i)
            box.addItem (style.icons[95 + i], -1, "Item " + juce::String (i));
        box.onChange = [this] { ++onChangeCalls; };
        box.addChangeListener (&messages);
    }

    // The listener comes off before the members are destroyed, because messages is declared after
    // box and so is destroyed before it.
    void TearDown() override
    {
        box.removeChangeListener (&messages);
        box.setLookAndFeel (nullptr);
    }

    /** Delivers pending change messages. */
    void settle() { orvane::test::runMessageLoopUntil ([] { return false; }, 20); }

    StyleSheet style;
    KW_IconComboBox box { "Filter" };
    ChangeCounter messages;
    int onChangeCalls = 0;
};

// Selecting by id is expected to stay silent on both channels, while selecting by index notifies
// once per real change.
TEST_F (IconCombo, IdsSelectionAndNotifications)
{
    // Index 2 was added with id -1, so its id is its 1-based position, 3.
    EXPECT_EQ (box.getItemId (2), 3) << "id -1 becomes the 1-based position";

    // Id 3 selects index 2. Neither tally moves even after settle().
    box.setSelectedId (3);
    settle();
    EXPECT_EQ (box.getSelectedItemIndex(), 2);
    EXPECT_EQ (onChangeCalls, 0) << "selecting by id is silent";
    EXPECT_EQ (messages.count, 0);

    box.setSelectedId (99);
    EXPECT_EQ (box.getSelectedItemIndex(), 2) << "unknown id changes nothing";

    // Index 1 differs from the current index 2, so each channel fires once. Asking for index 1
    // again leaves both counts at 1.
    box.setSelectedItemIndex (1);
    settle();
    EXPECT_EQ (onChangeCalls, 1);
    EXPECT_EQ (messages.count, 1);
    box.setSelectedItemIndex (1);
    settle();
    EXPECT_EQ (onChangeCalls, 1) << "the same index again sends nothing";
}

// A popup result is an item id. 0 means dismissed, and an id equal to the current item's changes
// nothing.
TEST_F (IconCombo, PopupResultsAndRowHeights)
{
    box.setSelectedItemIndex (0);
    settle();
    // The counts are taken after the setup selection, so the later comparisons measure only
    // handlePopupResult.
    const int calls = onChangeCalls, sent = messages.count;

    box.handlePopupResult (0);   // dismissed
    // Index 0 is selected, and its id is 1, so this result repeats the current item.
    box.handlePopupResult (1);   // the current item
    settle();
    EXPECT_EQ (onChangeCalls, calls);
    EXPECT_EQ (messages.count, sent);

    // Id 4 is index 3, a new item, so each tally rises by exactly one.
    box.handlePopupResult (4);
    settle();
    EXPECT_EQ (box.getSelectedItemIndex(), 3);
    EXPECT_EQ (onChangeCalls, calls + 1);
    EXPECT_EQ (messages.count, sent + 1);

    // For these three box heights the expected row height is the height held between 20 and 30: 12
    // gives 20, 25 gives 25 and 50 gives 30.
    for (auto [height, row] : { std::pair<int, int> { 12, 20 }, { 25, 25 }, { 50, 30 } })
    {
        box.setSize (120, height);
        EXPECT_EQ (box.getPopupOptions().getStandardItemHeight(), row) << height;
        EXPECT_EQ (box.getPopupOptions().getMinimumWidth(), 120);
    }
}

TEST_F (IconCombo, NarrowOrNamelessBoxesShowOnlyTheStretchedIcon)
{
    // Pixels that differ from an empty box in the columns x0..x1.
    const auto marked = [this] (KW_IconComboBox& b, int x0, int x1)
    {
        // The reference is an item-less box of the same size and look-and-feel. Any pixel that
        // differs from it was drawn by an item.
        KW_IconComboBox empty ("Empty");
        empty.setLookAndFeel (&style);
        empty.setSize (b.getWidth(), b.getHeight());
        const auto background = empty.createComponentSnapshot (empty.getLocalBounds());
        empty.setLookAndFeel (nullptr);

        const auto shot = b.createComponentSnapshot (b.getLocalBounds());
        int n = 0;
        // Three rows at the top and at the bottom are left out of the count.
        for (int y = 3; y < b.getHeight() - 3; ++y)
            for (int x = x0; x < x1; ++x)
                n += shot.getPixelAt (x, y) != background.getPixelAt (x, y) ? 1 : 0;
        return n;
    };

    // Named, with room: a small icon on the left and a short name; the far
    // right stays empty.
    box.setSize (200, 30);
    // Columns 4 to 25 change and columns 150 to 195 do not, so the drawing stays to the left.
    EXPECT_GT (marked (box, 4, 26), 0);
    EXPECT_EQ (marked (box, 150, 196), 0);

    // Without a name the icon is stretched across the whole box.
    KW_IconComboBox nameless ("Nameless");
    nameless.setLookAndFeel (&style);
    // The item has id 1 and an empty name.
    nameless.addItem (style.icons[101], 1, {});
    nameless.setSize (200, 30);
    EXPECT_GT (marked (nameless, 150, 196), 0);
    nameless.setLookAndFeel (nullptr);

    // 35 pixels or narrower: the same, name or not.
    box.setSize (35, 30);
    // At width 35 the named box also marks columns 22 to 30, which are to the right of the
    // small-icon column range used at width 200.
    EXPECT_GT (marked (box, 22, 31), 0);
}

TEST (CustomMenuItemRow, IdealSizeAndAOneUnitStroke)
{
    StyleSheet style;
    // The last argument is the ticked flag, checked at the end.
    CustomMenuItem row (style.icons[59], "Sidechain", true);
    int w = 0, h = 0;
    row.getIdealSize (w, h);
    EXPECT_EQ (w, 100);
    EXPECT_EQ (h, 25);
    EXPECT_FLOAT_EQ (row.getIcon().getStrokeType().getStrokeThickness(), 1.0f);
    EXPECT_EQ (row.getIcon().getPath().toString(), style.icons[59].getPath().toString());
    EXPECT_TRUE (row.isTicked());
}

TEST (KwComboBox, HiddenNameLabelColoursFollowTheBoxAndTheParameterIsWeak)
{
    // The parameter is held by a unique_ptr so that it can be destroyed while the box still
    // exists.
    auto param = std::make_unique<MidiParam> ("Band Mode", juce::NormalisableRange<float> (0.0f, 1.0f));
    KW_ComboBox box ("Mode", param.get());

    // The component name is fixed whatever is passed in. The passed "Mode" becomes the hidden
    // label's text.
    EXPECT_EQ (box.getName(), "KW combobox");
    EXPECT_EQ (box.getNameLabel().getName(), "namelabel");
    EXPECT_EQ (box.getNameLabel().getText(), "Mode");
    EXPECT_FALSE (box.getNameLabel().isVisible());
    EXPECT_FALSE (box.getNameLabel().getWantsKeyboardFocus());
    EXPECT_EQ (box.getParameter(), param.get());
    box.setSize (140, 24);
    // At 140 by 24, the label spans the full width and is 10 high.
    EXPECT_EQ (box.getNameLabel().getBounds().getWidth(), 140);
    EXPECT_EQ (box.getNameLabel().getHeight(), 10);

    box.setColour (juce::Label::textColourId, juce::Colours::orange);
    EXPECT_EQ (box.getNameLabel().findColour (juce::Label::textColourId), juce::Colours::orange);

    // Once the parameter is destroyed the box reports null, so it does not keep the parameter
    // alive.
    param.reset();
    EXPECT_EQ (box.getParameter(), nullptr);
}

//==============================================================================
TEST (CurveHelpers, ClosingStopsAtTheSecondSubPathAndSkipsCloseMarkers)
{
    // Two sub-paths: the first is closed and has a quadratic segment, and the second is a plain
    // line further right.
    juce::Path curve;
    curve.startNewSubPath (10.0f, 5.0f);
    curve.lineTo (20.0f, 2.0f);
    curve.quadraticTo (25.0f, 0.0f, 30.0f, 4.0f);
    curve.closeSubPath();
    curve.startNewSubPath (60.0f, 1.0f);
    curve.lineTo (70.0f, 1.0f);

    // Trace with baseline y 10: the whole curve spans x 10 to 70. That gives (10,10), then the
    // first sub-path's three points, then (70,10). The second sub-path adds only its x extent.
    const auto closed = closeCurveToBaseline (curve, 10.0f);
    juce::Array<juce::Point<float>> points;
    juce::Path::Iterator it (closed);
    // Quadratic elements are recorded by their end point (x2, y2), and the other elements by (x1,
    // y1).
    while (it.next())
        points.add (it.elementType == juce::Path::Iterator::quadraticTo ? juce::Point<float> (it.x2, it.y2)
                                                                        : juce::Point<float> (it.x1, it.y1));

    // left bound of the whole curve at the baseline, the first sub-path, then
    // the right bound at the baseline.
    const juce::Point<float> expected[] = { { 10.0f, 10.0f }, { 10.0f, 5.0f }, { 20.0f, 2.0f }, { 30.0f, 4.0f }, { 70.0f, 10.0f } };
    ASSERT_EQ (points.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (points[i], expected[i]) << i;
}

TEST (CurveHelpers, FilledCurveNothingWhenFlatAndFadingToTheBaseline)
{
    StyleSheet style;
    juce::Component owner;
    owner.setLookAndFeel (&style);
    owner.setSize (100, 60);

    // The image starts fully transparent, so any drawn pixel shows up as non-zero alpha.
    juce::Image image (juce::Image::ARGB, 100, 60, true);
    {
        juce::Graphics g (image);
        // A zero-length path lying on the baseline (y 30). Every fifth pixel is sampled and must
        // stay clear.
        juce::Path flat;
        flat.startNewSubPath (50.0f, 30.0f);
        flat.lineTo (50.0f, 30.0f);
        drawFilledCurve (g, owner, flat, 30.0f);
    }
    for (int y = 0; y < 60; y += 5)
        for (int x = 0; x < 100; x += 5)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);

    // Baseline at the top: the fill is clear there and strongest at the bottom.
    juce::Path line;
    // The line is at y 59 and the baseline at y 0, so the fill spans the whole height. Near the
    // baseline (y 2) alpha is at most 8 and below the alpha at y 50.
    line.startNewSubPath (0.0f, 59.0f);
    line.lineTo (100.0f, 59.0f);
    {
        juce::Graphics g (image);
        drawFilledCurve (g, owner, line, 0.0f);
    }
    EXPECT_LT (image.getPixelAt (50, 2).getAlpha(), image.getPixelAt (50, 50).getAlpha());
    EXPECT_LE (image.getPixelAt (50, 2).getAlpha(), 8);

    owner.setLookAndFeel (nullptr);
}
} // namespace

// Which editor is on screen: each editor keeps its own mark, raised by its
// paint and dropped when it leaves its window or goes, and the parameter
// widgets inside it follow their parameters while it is marked, whatever other
// editors of the process do, and catch up with what they missed once it shows.

#include "ControlTestSupport.h"

#include "ui/KW_Button.h"
#include "ui/StyleSheet.h"
#include "ui/UiSession.h"

#include <gtest/gtest.h>

namespace
{
using namespace controltest;
using orvane::test::haveWindowSystem;
using orvane::test::runMessageLoopUntil;

/** An editor as the framework's editor keeps its mark, holding one button. */
struct Editor : public juce::Component
{
    Editor (MidiParam& p) : shared (getSharedData()), button (&p)
    {
        UiSession::get (*shared).addEditorRoot (*this);
        addAndMakeVisible (button);
        button.setBounds (10, 10, 60, 40);
        setSize (200, 80);
    }

    ~Editor() override { UiSession::get (*shared).editorLeftScreen (*this); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        UiSession::get (*shared).editorPainted (*this);
    }

    void parentHierarchyChanged() override { UiSession::get (*shared).editorLeftScreen (*this); }

    bool isMarked() const { return UiSession::get (*shared).isEditorShowingFor (button); }

    std::shared_ptr<MySharedData> shared;
    KW_Button button;
};

class EditorOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        product = makeControlsProduct();
        first = std::make_unique<Editor> (product->power);
        firstWindow = std::make_unique<orvane::test::TestWindow> (*first, juce::Point<int> (40, 40));
        secondHolder.setSize (200, 80);
        secondWindow = std::make_unique<orvane::test::TestWindow> (secondHolder, juce::Point<int> (300, 40));
        ASSERT_TRUE (firstWindow->waitUntilShowing() && secondWindow->waitUntilShowing());
        ASSERT_TRUE (runMessageLoopUntil ([this] { return first->isMarked(); }, 30000));
    }

    void TearDown() override
    {
        second.reset();
        secondWindow.reset();
        firstWindow.reset();
        first.reset();
    }

    /** A second editor, in a window of its own, on screen. */
    bool showSecond()
    {
        second = std::make_unique<Editor> (product->hold);
        secondHolder.addAndMakeVisible (*second);
        return runMessageLoopUntil ([this] { return second->isMarked(); }, 30000);
    }

    /** The first editor's parameter takes `colour` and says it changed (as
        a preset load does): its button follows that change message. */
    void recolour (juce::Colour colour)
    {
        product->power.getValueObject()->setColour (colour, false);
        product->power.sendChangeMessage();
        product->power.dispatchPendingMessages();
    }

    /** Whether the first button draws in the parameter's colour (as its
        refresh sets it). */
    bool firstButtonShows (juce::Colour colour) const
    {
        const auto lit = colour.withBrightness (juce::jlimit (0.1f, 0.66f, colour.getBrightness()));
        return first->button.findColour (juce::TextButton::buttonOnColourId) == lit;
    }

    std::unique_ptr<ControlsProduct> product;
    std::unique_ptr<Editor> first, second;
    juce::Component secondHolder;
    std::unique_ptr<orvane::test::TestWindow> firstWindow, secondWindow;
};

TEST_F (EditorOnScreen, AnotherEditorLeavingItsWindowOrGoingLeavesThisOneFollowing)
{
    struct Case
    {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        { "leaves its window", [this] { secondHolder.removeChildComponent (second.get()); } },
        { "is deleted", [this] { second.reset(); } },
    };

    const juce::Colour colours[] = { juce::Colours::red, juce::Colours::blue };
    for (int i = 0; i < 2; ++i)
    {
        const auto& c = cases[i];
        ASSERT_TRUE (showSecond()) << c.what;
        c.act();
        EXPECT_TRUE (first->isMarked()) << c.what;
        EXPECT_TRUE (UiSession::get (*first->shared).editorShowing.load()) << c.what;

        // At once: no repaint of the first editor has to come first.
        recolour (colours[i]);
        EXPECT_TRUE (firstButtonShows (colours[i])) << c.what;
    }

    const auto shared = first->shared;
    firstWindow.reset();
    first.reset();
    EXPECT_FALSE (UiSession::get (*shared).editorShowing.load()) << "no editor is on screen any more";
}

TEST_F (EditorOnScreen, ChangesMissedOffScreenAreCaughtUpWhenTheEditorShowsAgain)
{
    // Taken off screen (as its window changes): a change of its parameter
    // is not followed then.
    UiSession::get (*first->shared).editorLeftScreen (*first);
    recolour (juce::Colours::green);
    EXPECT_FALSE (firstButtonShows (juce::Colours::green));

    // Its next paint: the button catches up without another change.
    first->repaint();
    EXPECT_TRUE (runMessageLoopUntil ([this] { return firstButtonShows (juce::Colours::green); }, 30000));
    EXPECT_TRUE (first->isMarked());
}
} // namespace

/*
 * Builds one fixed layout of stock and toolkit widgets for pictures of the look-and-feel. The
 * constructor sets each widget's state and nests buttons in the outer panel, combo boxes, labels
 * and the editor in the inner one, and sliders and scroll bars in the innermost. The table header,
 * tree, tabs and drawings go in a column to the right, and resized places every child in fixed
 * pixels within its parent. Icons appear only when the default look-and-feel is a StyleSheet.
 */
#include "support/ui/WidgetGallery.h"

#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

#include <cmath>

namespace
{
// Each item at depth 0 or 1 adds two children named after itself, so the root Presets has
// Presets.1 and Presets.2, and seven items in all.
class GalleryTreeItem : public juce::TreeViewItem
{
public:
    GalleryTreeItem (const juce::String& itemName, int depth)
        : name (itemName)
    {
        if (depth < 2)
            for (int i = 0; i < 2; ++i)
                addSubItem (new GalleryTreeItem (name + "." + juce::String (i + 1), depth + 1));
    }

    bool mightContainSubItems() override { return getNumSubItems() > 0; }

    void paintItem (juce::Graphics& g, int width, int height) override
    {
        // The colour is looked up on the owning TreeView, with its parents searched, because a
        // TreeViewItem is not a component.
        g.setColour (getOwnerView()->findColour (StyleSheet::textColourId, true));
        g.setFont (makeKernedFont (juce::Font (12.0f), 0.075f));
        g.drawText (name, 4, 0, width - 4, height, juce::Justification::centredLeft, true);
    }

private:
    juce::String name;
};

// Null when the default look-and-feel is not a StyleSheet; callers then leave the icon out, so the
// gallery still builds.
const juce::DrawablePath* styleIcon (int number)
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return &style->icons[number];
    return nullptr;
}
} // namespace

WidgetGallery::Panel::Panel (const juce::String& caption)
{
    setName (caption);
}

// The border is inset half a pixel so its one-pixel stroke lies inside the bounds; the caption's
// 16-pixel strip from y 2 sits above children placed from y 24.
void WidgetGallery::Panel::paint (juce::Graphics& g)
{
    shiftColours();
    g.setColour (findColour (StyleSheet::panelColourId));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.setColour (findColour (StyleSheet::contrastColourId));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 6.0f, 1.0f);
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (makeKernedFont (juce::Font (12.0f), 0.075f));
    g.drawText (getName(), 8, 2, getWidth() - 16, 16, juce::Justification::centredLeft);
}

WidgetGallery::Drawings::Drawings()
{
    addAndMakeVisible (curve);
}

void WidgetGallery::Drawings::resized()
{
    // The curve takes y 70 to 140, between the tooltip drawn from the top and the box strip from y
    // 150 to 190.
    curve.setBounds (0, 70, getWidth(), 70);
}

void WidgetGallery::CurveView::paint (juce::Graphics& g)
{
    shiftColours();
    g.setColour (findColour (StyleSheet::deepColourId));
    g.fillAll();

    juce::Path wave;
    // One and a half sine periods across the width at 70% of half the height, a point every 2
    // pixels; at 250 x 70 peaks reach 24.5 from the middle at 35.
    const auto w = (float) getWidth(), mid = (float) getHeight() * 0.5f;
    wave.startNewSubPath (0.0f, mid);
    for (float x = 2.0f; x <= w; x += 2.0f)
        wave.lineTo (x, mid - mid * 0.7f * std::sin (x / w * juce::MathConstants<float>::twoPi * 1.5f));
    drawFilledCurve (g, *this, wave, mid);
}

void WidgetGallery::Drawings::paint (juce::Graphics& g)
{
    shiftColours();
    auto& look = getLookAndFeel();

    // A tooltip, drawn as the tooltip window would.
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (0, 0);
        const juce::String tip ("Cutoff\nWhere the band starts to act.");
        // Only the tooltip's size is used: it is laid out in a 240 x 200 area, and clipping to
        // that size keeps drawTooltip inside it.
        const auto bounds = look.getTooltipBounds (tip, {}, { 0, 0, 240, 200 });
        g.reduceClipRegion (0, 0, bounds.getWidth(), bounds.getHeight());
        look.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());
    }

    drawBox (g, { 0.0f, 150.0f, (float) getWidth(), 40.0f }, findColour (StyleSheet::backgroundColourId));
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (makeKernedFont (juce::Font (12.0f), 0.075f));
    g.drawText ("drawBox", 0, 150, getWidth(), 40, juce::Justification::centred);

    // The sheen ends up under the curve view, since JUCE paints children after this method
    // returns.
    paintSheen (g, *this);
}

WidgetGallery::WidgetGallery()
{
    setSize (760, 520);

    addAndMakeVisible (outer);
    outer.addAndMakeVisible (inner);
    inner.addAndMakeVisible (innermost);

    toggledButton.setClickingTogglesState (true);
    toggledButton.setToggleState (true, juce::dontSendNotification);
    alwaysOnButton.getProperties().set ("alwaysOn", true);
    squareButton.getProperties().set ("square", true);
    disabledButton.setEnabled (false);
    toggleOn.setToggleState (true, juce::dontSendNotification);

    if (auto* icon = styleIcon (40))
        drawableButton.setImages (icon);

    for (auto* c : std::initializer_list<juce::Component*> { &plainButton, &toggledButton, &alwaysOnButton, &squareButton,
                                                              &disabledButton, &toggleOff, &toggleOn, &drawableButton })
        outer.addAndMakeVisible (c);

    // Item IDs start at 1 because a combo box reserves 0 for no selection; ID 1 is Peak.
    comboBox.addItemList ({ "Peak", "Low Shelf", "High Shelf", "Notch" }, 1);
    comboBox.setSelectedId (1, juce::dontSendNotification);
    inner.addAndMakeVisible (comboBox);

    // Icons are paired with labels by i - 95, so 95 gets LP and 101 gets Peak; index 6 is Peak
    // only when all seven icons exist.
    for (int i = 95; i <= 101; ++i)
        if (auto* icon = styleIcon (i))
            iconComboBox.addItem (*icon, -1, juce::StringArray { "LP", "HP", "BP", "Notch", "LS", "HS", "Peak" }[i - 95]);
    iconComboBox.setSelectedItemIndex (6);
    inner.addAndMakeVisible (iconComboBox);

    label.setJustificationType (juce::Justification::centredLeft);
    secretLabel.setJustificationType (juce::Justification::centredLeft);
    inner.addAndMakeVisible (label);
    inner.addAndMakeVisible (secretLabel);
    textEditor.setText ("Preset name");
    inner.addAndMakeVisible (textEditor);

    horizontal.setSliderStyle (juce::Slider::LinearHorizontal);
    horizontal.setRange (-24.0, 24.0);
    horizontal.setValue (9.0);
    vertical.setSliderStyle (juce::Slider::LinearVertical);
    vertical.setRange (0.0, 1.0);
    vertical.setValue (0.7);
    bar.setSliderStyle (juce::Slider::LinearBar);
    bar.setRange (0.0, 100.0, 1.0);
    bar.setValue (35.0);
    twoValue.setSliderStyle (juce::Slider::TwoValueHorizontal);
    twoValue.setRange (0.0, 1.0);
    twoValue.setMinAndMaxValues (0.25, 0.7, juce::dontSendNotification);
    rotary.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    rotary.setName ("Drive");
    rotary.setRange (0.0, 100.0, 1.0);
    rotary.setValue (62.0);
    rotary.setTextValueSuffix (" %");

    // Every slider but the bar hides its text box; a LinearBar shows its value inside the bar
    // itself.
    for (auto* s : { &horizontal, &vertical, &bar, &twoValue, &rotary })
    {
        if (s != &bar)
            s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        innermost.addAndMakeVisible (s);
    }

    // setCurrentRange takes a start and a size: 30 to 55 and 10 to 50 of 0 to 100; auto-hide is
    // off so both stay visible.
    verticalScrollBar.setRangeLimits (0.0, 100.0);
    verticalScrollBar.setCurrentRange (30.0, 25.0);
    horizontalScrollBar.setRangeLimits (0.0, 100.0);
    horizontalScrollBar.setCurrentRange (10.0, 40.0);
    for (auto* s : { &verticalScrollBar, &horizontalScrollBar })
    {
        s->setAutoHide (false);
        innermost.addAndMakeVisible (s);
    }

    // Column IDs must be non-zero; the header sorts forwards by the pack column.
    tableHeader.addColumn ("user_Name", 1, 110);
    tableHeader.addColumn ("pack", 2, 90);
    tableHeader.addColumn ("tags", 3, 90);
    tableHeader.setSortColumnId (2, true);
    addAndMakeVisible (tableHeader);

    // Only the root and its first child open, so Presets.1's two leaves show while Presets.2 stays
    // closed.
    treeRoot = std::make_unique<GalleryTreeItem> ("Presets", 0);
    tree.setRootItem (treeRoot.get());
    treeRoot->setOpen (true);
    treeRoot->getSubItem (0)->setOpen (true);
    tree.setIndentSize (14);
    addAndMakeVisible (tree);

    tabs.addTab ("Bands", juce::Colours::transparentBlack, -1);
    tabs.addTab ("Limiter", juce::Colours::transparentBlack, -1);
    tabs.addTab ("Modulation", juce::Colours::transparentBlack, -1);
    tabs.setCurrentTabIndex (1);
    addAndMakeVisible (tabs);

    addAndMakeVisible (drawings);
    addAndMakeVisible (corner);

    resized();
}

WidgetGallery::~WidgetGallery()
{
    // The tree holds only a pointer to the root item, and treeRoot, declared after the tree, is
    // destroyed first; detaching here avoids a dangling item.
    tree.setRootItem (nullptr);
}

void WidgetGallery::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void WidgetGallery::resized()
{
    outer.setBounds (10, 10, 480, 500);
    // Buttons are 84 wide with an 8-pixel gap, at x 12, 104, 196, 288 and 380, so the last ends at
    // 464 inside the 480-wide outer panel.
    int x = 12;
    for (auto* b : std::initializer_list<juce::Component*> { &plainButton, &toggledButton, &alwaysOnButton, &squareButton, &disabledButton })
    {
        b->setBounds (x, 24, 84, 28);
        x += 92;
    }
    toggleOff.setBounds (12, 60, 84, 24);
    toggleOn.setBounds (104, 60, 84, 24);
    drawableButton.setBounds (196, 58, 28, 28);

    inner.setBounds (10, 96, 460, 394);
    comboBox.setBounds (12, 24, 150, 26);
    iconComboBox.setBounds (172, 24, 120, 26);
    label.setBounds (12, 58, 150, 24);
    secretLabel.setBounds (172, 58, 120, 24);
    textEditor.setBounds (302, 24, 146, 26);

    innermost.setBounds (10, 92, 440, 292);
    horizontal.setBounds (12, 26, 260, 26);
    bar.setBounds (12, 60, 260, 22);
    twoValue.setBounds (12, 90, 260, 26);
    vertical.setBounds (290, 24, 32, 150);
    rotary.setBounds (330, 26, 100, 100);
    verticalScrollBar.setBounds (410, 140, 10, 140);
    horizontalScrollBar.setBounds (12, 130, 260, 10);

    tableHeader.setBounds (500, 10, 250, 26);
    tree.setBounds (500, 44, 250, 120);
    tabs.setBounds (500, 172, 250, 30);
    drawings.setBounds (500, 212, 250, 200);
    corner.setBounds (getWidth() - 16, getHeight() - 16, 16, 16);
}

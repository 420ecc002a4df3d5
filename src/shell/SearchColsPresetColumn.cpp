// SearchCols::PresetColumn: the selected pack's items, one row each.
#include "shell/SearchCols.h"

#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

//==============================================================================
SearchCols::PresetColumn::PresetColumn() = default;
SearchCols::PresetColumn::~PresetColumn() = default;

// Linear search by pointer; -1 when the component is not one of the rows.
int SearchCols::PresetColumn::indexOfRow (const juce::Component* c) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == c)
            return (int) i;
    return -1;
}

void SearchCols::PresetColumn::setPresetsTree (juce::ValueTree list)
{
    // An invalid or empty list drops every child and row at once; otherwise rows are reused by
    // position.
    if (! list.isValid() || list.getNumChildren() == 0)
    {
        removeAllChildren();
        rows.clear();
    }

    items = list;
    size_t i = 0;
    for (const auto& child : list)
    {
        // Children with neither name nor title get no row and take no place: with 5 rows and a
        // list whose 3 named children differ, the first 3 rows are rebound and repainted and the
        // last 2 removed.
        if (! child.hasProperty ("name") && ! child.hasProperty ("title"))
            continue;

        if (i == rows.size())
        {
            rows.push_back (std::make_unique<PresetItem> (child));
            addAndMakeVisible (*rows.back());
        }
        else if (rows[i]->item != child)
        {
            rows[i]->item = child;
            rows[i]->repaint();
        }
        ++i;
    }

    while (rows.size() > i)
        rows.pop_back();

    resized();
}

void SearchCols::PresetColumn::addItem (juce::ValueTree item)
{
    // Only an item inside a tree with a name or title is added, since its place comes from its
    // index in its parent.
    if (! item.getParent().isValid() || (! item.hasProperty ("name") && ! item.hasProperty ("title")))
        return;

    for (auto& row : rows)
    {
        // An item matching a row by title or by name makes no second row; the column is only laid
        // out again.
        if ((item.hasProperty ("title") && row->item["title"] == item["title"])
            || (item.hasProperty ("name") && row->item["name"] == item["name"]))
        {
            resized();
            return;
        }
    }

    auto row = std::make_unique<PresetItem> (item);
    addAndMakeVisible (*row);
    // The row goes at the item's index in its parent, clamped to the row count: index 7 with 3
    // rows appends it as the fourth.
    const auto index = (size_t) juce::jmax (0, item.getParent().indexOf (item));
    rows.insert (rows.begin() + (std::ptrdiff_t) juce::jmin (index, rows.size()), std::move (row));
    resized();
}

void SearchCols::PresetColumn::clear()
{
    removeAllChildren();
    rows.clear();
    selectedItem = {};
    items = {};
    resized();
}

void SearchCols::PresetColumn::resized()
{
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, rowHeight * (int) i, getWidth(), rowHeight);

    // One spare row of height is added below the last: 4 rows of 24 px give 120.
    const int h = rowHeight * (int) rows.size() + rowHeight;
    if (getHeight() != h)
        setSize (getWidth(), h);
}

//==============================================================================
SearchCols::PresetColumn::PresetItem::PresetItem (juce::ValueTree i) : item (i) {}

void SearchCols::PresetColumn::PresetItem::paint (juce::Graphics& g)
{
    if (getWidth() < 30 || getHeight() <= 9)
        return;

    shiftColours();
    const int w = getWidth(), h = getHeight();
    auto c = findColour (StyleSheet::panelColourId);
    c = c.withBrightness (c.getBrightness() * 0.75f);
    // Hover brightens by 1.5 and restarts the fade; after the mouse leaves, the boost falls
    // linearly over 50 timer ticks, 1.25 at tick 25, and is gone from 50.
    if (selected)
        c = c.withMultipliedBrightness (2.0f);
    else if (isMouseOver())
    {
        hoverFade = 0;
        startTimer (10);
        c = c.withMultipliedBrightness (1.5f);
    }
    else if (hoverFade < 50)
        c = c.withMultipliedBrightness (1.5f - (float) hoverFade * 0.5f / 50.0f);

    // Rows at even places in their parent are darkened for stripes; an item not found gives -1 and
    // stays undarkened.
    if (item.getParent().indexOf (item) % 2 == 0)
        c = c.withMultipliedBrightness (0.75f);
    g.fillAll (c);

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (makeKernedFont (juce::Font (12.0f), 0.075f));
    const auto text = item.hasProperty ("title") ? item["title"].toString() : item["name"].toString();
    const auto asset = item.getChildWithName ("asset");

    // An item with neither path nor preview link, whose asset child has a preview link, gets an
    // icon square of the row's height, and its text starts after it.
    if (! item.hasProperty ("path") && ! item.hasProperty ("preview_link") && asset.hasProperty ("preview_link"))
    {
        if (auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
            style->icons[8].drawWithin (g, juce::Rectangle<float> (4.0f, 4.0f, (float) h - 8.0f, (float) h - 8.0f),
                                        juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 0.5f);
        g.drawText (text, h, 0, w - 130 - (h - 8) - 8, h, juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawText (text, 4, 0, w - 134, h, juce::Justification::centredLeft, true);
    }

    juce::StringArray tags;
    // Tags split on commas, quotes kept together, and are drawn from the last, right to left,
    // stopping when the next box would start left of 120 px.
    tags.addTokens (item["tags"].toString(), ",", "\"");
    const auto tagFont = makeKernedFont (juce::Font (10.0f), 0.075f);
    g.setFont (tagFont);
    int x = w - 4;
    for (int i = tags.size(); --i >= 0;)
    {
        const auto tag = tags[i].trim();
        if (tag.isEmpty())
            continue;

        // Each box is the tag width plus 8, with 4 px between: a 40 px tag in a 400 px row starts
        // at 348.
        const int tw = tagFont.getStringWidth (tag) + 8;
        x -= tw;
        if (x < 120)
            break;

        const juce::Rectangle<float> box ((float) x, (float) (h - 16) / 2.0f, (float) tw, 16.0f);
        g.setColour (findColour (StyleSheet::highlightColourId).withAlpha (0.6f));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.2f));
        g.drawRoundedRectangle (box, 3.0f, 1.0f);
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.8f));
        g.drawText (tag, box, juce::Justification::centred, true);
        x -= 4;
    }
}

void SearchCols::PresetColumn::PresetItem::timerCallback()
{
    // At 10 ms a tick the fade lasts about half a second before the timer stops.
    if (hoverFade >= 50)
    {
        stopTimer();
        return;
    }
    ++hoverFade;
    repaint();
}

void SearchCols::PresetColumn::PresetItem::mouseDrag (const juce::MouseEvent& e)
{
    // A drag starts only after more than 9 px of movement and when none is already active.
    if (e.getDistanceFromDragStart() <= 9 || isDragAndDropActive())
        return;

    const auto label = item.hasProperty ("title") ? item["title"].toString() : item["name"].toString();
    // The payload is the first non-empty of path, download_link and preview_link; the 200 by 20
    // image shows the label.
    juce::String description = item["path"].toString();
    if (description.isEmpty())
        description = item["download_link"].toString();
    if (description.isEmpty())
        description = item["preview_link"].toString();

    juce::Image image (juce::Image::RGB, 200, 20, true);
    {
        juce::Graphics g (image);
        g.setColour (findColour (StyleSheet::panelColourId));
        g.fillRect (0, 0, 200, 20);
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (makeKernedFont (juce::Font (12.0f), 0.075f));
        g.drawText (label, 4, 4, 192, 12, juce::Justification::centredLeft, true);
        g.setColour (findColour (StyleSheet::highlightColourId));
        g.drawLine (0.0f, 0.0f, 200.0f, 20.0f, 1.0f);
    }

    startDragging (juce::var (description), this, juce::ScaledImage (image), true);
}

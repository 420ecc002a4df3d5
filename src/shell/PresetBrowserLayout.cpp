/*
 * Lays out the preset browser: a search panel, and below it a 40 px properties strip that
 * describes the chosen row and can load it. showProperties hands a tree to PropertiesBox and
 * redoes the layout. The box reads the tree under several alternative key names. Its load button
 * either loads a named preset or loads or downloads a clip file, depending on the library client's
 * current search kind. The browser hides itself after a load and brings itself to the front when
 * clicked.
 */
#include "shell/PresetBrowserLayout.h"

#include "core/InternalPlugin.h"
#include "services/API_Adaptor.h"
#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shell/SearchCols.h"
#include "shell/SearchLayout.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

namespace
{
juce::String firstOf (const juce::ValueTree& tree, std::initializer_list<const char*> keys)
{
    // Tries the keys in order and returns the first one present, so trees with different field
    // names share one reader; the result is empty when none is present.
    for (auto* key : keys)
        if (tree.hasProperty (key))
            return tree[key].toString();
    return {};
}

API_Adaptor* libraryClient (const std::shared_ptr<MySharedData>& shared)
{
    // Null when there is no shared data, no library manager or no adaptor.
    auto* library = shared != nullptr ? shared->getLibraryManager() : nullptr;
    return library != nullptr ? library->adaptor.get() : nullptr;
}
} // namespace

PropertiesBox::PropertiesBox (InternalPlugin* p) : processor (p)
{
    addChildComponent (loadButton);
    loadButton.addListener (this);
}

void PropertiesBox::setPresetTree (juce::ValueTree t)
{
    tree = t;
    // The button shows only for trees that look like presets: any of three name properties, or a
    // type named "preset" in any letter case.
    loadButton.setVisible (t.isValid()
                           && (t.hasProperty ("preset_name") || t.hasProperty ("presetName") || t.hasProperty ("title")
                               || t.getType().toString().equalsIgnoreCase ("preset")));
    resized();
    repaint();
}

juce::String PropertiesBox::getDescription() const
{
    // A tree without properties, including an invalid one, gives no description, and paint then
    // draws only the separator line.
    if (tree.getNumProperties() == 0)
        return {};

    const auto title = firstOf (tree, { "preset_name", "presetName", "title", "name", "pack_name" });
    auto pack = tree["pack"].toString();
    // Without its own pack property, the pack name comes from the parent tree's name.
    if (! tree.hasProperty ("pack"))
        pack = tree.getParent()["name"].toString();
    const auto by = firstOf (tree, { "producer", "artist", "user" });

    // A title with a pack and a producer reads "Title     Pack: P     By: X", and empty parts are
    // left out.
    auto text = title;
    if (pack.isNotEmpty())
        text << "     Pack: " << pack;
    if (by.isNotEmpty())
        text << "     By: " << by;
    return text;
}

void PropertiesBox::buttonClicked (juce::Button* button)
{
    if (button != &loadButton || processor == nullptr)
        return;

    auto* client = libraryClient (sharedData);
    // Without a library client the search kind falls back to 2, the preset path.
    const int kind = client != nullptr ? client->currentQuery.searchKind : 2;
    auto* browser = findParentComponentOfClass<PresetBrowserLayout>();

    if (kind == 2)
    {
        const auto name = firstOf (tree, { "preset_name", "presetName", "name" });
        // A preset loads only when it has a name and SearchCols::canLoadPreset accepts it;
        // otherwise the click does nothing.
        if (name.isEmpty() || ! SearchCols::canLoadPreset (*processor, tree, name))
            return;

        processor->loadPreset (name, false);
        if (browser != nullptr)
            browser->setVisible (false);
    }
    else if (kind == 0 && client != nullptr && (tree.hasProperty ("download_link") || tree.hasProperty ("preview_link")))
    {
        // Owned items use their download link, and others use their preview link.
        const juce::URL url (((bool) tree["owned"] ? tree["download_link"] : tree["preview_link"]).toString());
        const auto file = client->urlToLocalFile (url, false);
        // A file already on disk for that address is loaded as a clip; otherwise a download is
        // started. Search kinds other than 0 and 2 do nothing.
        if (file.existsAsFile())
        {
            processor->loadClipFile (file.getFullPathName());
            if (browser != nullptr)
                browser->setVisible (false);
        }
        else
        {
            client->downloadFile (url);
        }
    }
}

void PropertiesBox::resized()
{
    // The button is 100 px wide, 10 px from the right and inset 5 px vertically, and its height
    // clamps to 0 in a strip under 10 px high.
    loadButton.setBounds (getWidth() - 110, 5, 100, juce::jmax (0, getHeight() - 10));
}

void PropertiesBox::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId).brighter (0.04f));
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.2f));
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());

    const auto text = getDescription();
    if (text.isEmpty())
        return;

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (makeKernedFont (juce::Font (12.0f), 0.075f));
    // 130 px instead of 30 is kept free at the right while the load button shows.
    const int width = loadButton.isVisible() ? getWidth() - 130 : getWidth() - 30;
    g.drawText (text, 15, 0, width, getHeight(), juce::Justification::centredLeft, true);
}

//==============================================================================
PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* p) : processor (p)
{
    // The search panel is visible at once, and the properties strip stays hidden until
    // showProperties gets a valid tree.
    search = std::make_unique<SearchLayout> (p);
    properties = std::make_unique<PropertiesBox> (p);
    addAndMakeVisible (*search);
    addChildComponent (*properties);

    setSize (550, 600);
    setVisible (true);
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (true);
    toFront (true);
}

PresetBrowserLayout::~PresetBrowserLayout() = default;

void PresetBrowserLayout::showProperties (juce::ValueTree tree)
{
    if (tree.isValid())
    {
        properties->setPresetTree (tree);
        properties->setVisible (true);
    }
    else
    {
        properties->setVisible (false);
    }
    resized();
}

void PresetBrowserLayout::resized()
{
    const int w = getWidth(), h = getHeight();
    // With the strip shown, the search panel gives up the strip's 40 px plus a 10 px gap: in a 550
    // x 600 browser the search panel is 530 x 540 and the strip sits at y 550. When hidden, the
    // strip is parked at the bottom with zero height.
    if (properties->isVisible())
    {
        search->setBounds (10, 10, w - 20, h - 60);
        properties->setBounds (10, h - 50, w - 20, 40);
    }
    else
    {
        search->setBounds (10, 10, w - 20, h - 20);
        properties->setBounds (10, h, w - 20, 0);
    }
}

void PresetBrowserLayout::mouseDown (const juce::MouseEvent&)
{
    // Any click brings the browser back on top and gives it keyboard focus.
    setAlwaysOnTop (true);
    toFront (true);
}

void PresetBrowserLayout::paint (juce::Graphics&)
{
    shiftColours();
}

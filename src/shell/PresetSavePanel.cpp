/*
 * Builds and runs the save form for the current preset. The constructor takes the processor's
 * preset information into info and prefills the name, tags and comments from it. It fills the pack
 * box and locks it to "User" for non-developer accounts, then sets the keyboard focus order.
 * save() checks the name, writes the fields into info and hands a copy to the processor's preset
 * record. It then writes the file, finds that file on disk to upload it and add it to the list,
 * and hides the panel. cleanTags and findSavedPresetFile are static, so they work without a panel.
 */
#include "shell/PresetSavePanel.h"

#include "core/InternalPlugin.h"
#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "shared/Notices.h"
#include "shared/SharedHeader.h"
#include "ui/StyleSheet.h"

PresetSavePanel::PresetSavePanel (InternalPlugin* p)
    : processor (p), sharedData (getSharedData())
{
    // The assertion only fires in debug builds, while the code below dereferences processor
    // unconditionally.
    jassert (processor != nullptr);
    setName ("Save Preset");
    info = processor->getPresetMeta();

    // Without a service record the preset's owner is unknown; ask for it now,
    // so that a save under the same name stays the same online preset.
    if (! info.hasProperty ("userId"))
        processor->requestPresetInfo (true);

    // The name comes from preset_name, then from name, then defaults to the literal "name", which
    // save() refuses, so an unnamed preset has to be renamed first.
    auto name = info.getProperty ("preset_name").toString();
    if (name.isEmpty())
        name = info.getProperty ("name", "name").toString();
    nameEditor.setText (name, true);
    nameEditor.addListener (this);
    addAndMakeVisible (nameEditor);

    // Ids start at 1 and count every pack name, including empty ones that are skipped, so each id
    // follows the pack's position in the processor's list.
    int id = 0;
    for (const auto& pack : processor->getPackNames())
    {
        ++id;
        if (pack.isNotEmpty())
            packBox.addItem (pack, id);
    }
    // "User" is always the last item, which the non-developer branch below selects by index.
    packBox.addItem ("User", packBox.getNumItems() + 1);

    if (sharedData->isDeveloperAccount())
    {
        packBox.setEditableText (true);
        const auto wanted = info.getProperty ("pack", "User").toString();
        int match = -1;
        // The last item matching the stored pack wins; with no match, nothing is selected.
        for (int i = 0; i < packBox.getNumItems(); ++i)
            if (packBox.getItemText (i) == wanted)
                match = i;
        if (match >= 0)
            packBox.setSelectedItemIndex (match, juce::sendNotificationAsync);
    }
    else
    {
        packBox.setEditableText (false);
        packBox.setEnabled (false);
        packBox.setSelectedItemIndex (packBox.getNumItems() - 1, juce::sendNotificationAsync);
    }
    addAndMakeVisible (packBox);

    tagsEditor.setText (info.getProperty ("tags", "tags").toString(), false);
    addAndMakeVisible (tagsEditor);
    commentsEditor.setMultiLine (true, true);
    commentsEditor.setReturnKeyStartsNewLine (true);
    commentsEditor.setText (info.getProperty ("comments", "comments").toString(), false);
    addAndMakeVisible (commentsEditor);

    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.addListener (this);
    addAndMakeVisible (saveButton);

    userBox.setInfo (sharedData->getUserData());
    addAndMakeVisible (userBox);

    // The keyboard goes through the form from the top, and the author box
    // (kept on top of the panel) comes last rather than first.
    const std::initializer_list<juce::Component*> formOrder { &nameEditor, &packBox, &tagsEditor, &commentsEditor, &saveButton, &userBox };
    // Focus order runs 1 to 6 through the list above.
    int order = 0;
    for (auto* c : formOrder)
        c->setExplicitFocusOrder (++order);

    setSize (300, 420);
}

void PresetSavePanel::parentHierarchyChanged()
{
    // Typing starts in the preset's name as soon as the panel is on screen.
    if (! focusPlaced && isShowing())
    {
        // The flag is set first so later hierarchy changes do not pull focus back to the name
        // field.
        focusPlaced = true;
        nameEditor.grabKeyboardFocus();
    }
}

PresetSavePanel::~PresetSavePanel()
{
    nameEditor.removeListener (this);
    saveButton.removeListener (this);
}

juce::File PresetSavePanel::findSavedPresetFile (InternalPlugin* p, const juce::String& name)
{
    if (p == nullptr || name.isEmpty())
        return {};

    // The search covers the product's subfolder and recurses below it. The name match is
    // case-sensitive, and the first match in iteration order is returned, so "Pad" finds "Pad.fx"
    // in any subfolder.
    const auto folder = presetsFolder.get().getChildFile (p->getName());
    if (! folder.isDirectory())
        return {};

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.fx", juce::File::findFiles))
        if (entry.getFile().getFileName() == name + ".fx")
            return entry.getFile();

    return {};
}

juce::String PresetSavePanel::cleanTags (const juce::String& typed)
{
    juce::StringArray tokens;
    // Quote characters stay inside tokens. For example, ` a, bass ,"lo,fi", x ` keeps bass and
    // "lo,fi" and drops a and x, giving `bass,"lo,fi"`.
    tokens.addTokens (typed, ",", "\"");

    juce::StringArray kept;
    for (const auto& t : tokens)
        if (t.trim().length() > 1)
            kept.add (t.trim());

    return kept.joinIntoString (",");
}

juce::String PresetSavePanel::getAuthorText() const
{
    return userBox.getNameEditor().getText();
}

void PresetSavePanel::mouseDown (const juce::MouseEvent&)
{
    toFront (true);
}

void PresetSavePanel::paint (juce::Graphics& g)
{
    shiftColours();

    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.4f));

    // Labels sit above each field and are 20 px narrower than the editors; jmax avoids a negative
    // width before layout.
    const int labelWidth = juce::jmax (0, nameEditor.getWidth() - 20);
    auto label = [&] (const char* text, int y)
    {
        g.drawText (text, 10, y, labelWidth, 15, juce::Justification::centredLeft, true);
    };
    label ("Title ", nameEditor.getY() - 17);
    label ("Pack", packBox.getY() - 15);
    label ("Tags", tagsEditor.getY() - 15);
    label ("Comments ", commentsEditor.getY() - 15);
    label ("Preset by ", userBox.getY() - 16);
}

void PresetSavePanel::resized()
{
    const int w = getWidth(), h = getHeight();
    nameEditor.setBounds (10, 30, w - 20, 20);
    packBox.setBounds (10, 75, w - 20, 20);
    tagsEditor.setBounds (10, 120, w - 20, 20);
    commentsEditor.setBounds (10, 165, w - 20, 60);
    // The signed-in state is only rechecked when the layout runs.
    saveButton.setEnabled (sharedData->isLoggedIn());
    saveButton.setBounds (10, commentsEditor.getBottom() + 4, w - 20, 30);
    // The author box is pinned to the bottom: at height 420 it sits at y = 316.
    userBox.setBounds (10, h - 104, w - 20, 100);
}

void PresetSavePanel::buttonClicked (juce::Button* b)
{
    if (b == &saveButton)
        save();
}

void PresetSavePanel::textEditorReturnKeyPressed (juce::TextEditor&)
{
    repaint();
}

void PresetSavePanel::save()
{
    // Rejects the constructor's default placeholder.
    if (nameEditor.getText() == "name")
    {
        showDisplayMessage ("You must name the preset");
        return;
    }

    // While the processor is busy, the click is ignored without a message and the panel stays
    // open.
    if (processor->isBusy())
        return;

    const auto newName = formatPresetName (nameEditor.getText());

    // A new name makes a new preset online: forget the old one's identity.
    if (! newName.equalsIgnoreCase (info.getProperty ("name").toString()))
        for (auto* key : { "id", "AssetId", "userId", "pack_id" })
            info.removeProperty (key, nullptr);

    info.setProperty ("name", newName, nullptr);
    info.setProperty ("preset_name", newName, nullptr);
    info.setProperty ("tags", cleanTags (tagsEditor.getText()), nullptr);
    info.setProperty ("group", juce::String(), nullptr);
    info.setProperty ("comments", commentsEditor.getText(), nullptr);
    info.setProperty ("pack", packBox.getText(), nullptr);
    info.setProperty ("product_name", processor->getName(), nullptr);
    info.setProperty ("product_version", juce::String (InternalPlugin::getVersion(), 2), nullptr);

    // createCopy makes a deep copy, so the record given to the processor does not share later
    // edits to info.
    processor->updatePresetRecord (info.createCopy(), true);

    // Only a preset that is on disk is shared and listed; a refused write
    // keeps the panel open with the user's entries.
    if (! processor->savePreset())
    {
        showDisplayMessage ("Preset not saved");
        return;
    }

    // The result may be an empty File; the upload is still made, but only an existing file is
    // added to the list.
    const auto file = findSavedPresetFile (processor, newName);
    processor->apiAdaptor.uploadPreset (info.createCopy(), file, true);

    if (file.existsAsFile())
        processor->addPresetFile (file);
    processor->refreshPresetList();

    // Hiding the panel makes the Screen holding it close.
    setVisible (false);
}

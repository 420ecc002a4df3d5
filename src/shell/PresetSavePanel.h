#pragma once

#include "shell/UserProfileLayout.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/KW_ComboBox.h"

#include <memory>

class InternalPlugin;
class MySharedData;

/** The "Save Preset" panel (300 x 420): the current preset's name, pack, tags
    and comments, a "save" button (enabled only while a user is signed in) and
    the signed-in user's info box as the preset's author.

    Saving writes the fields into the processor's preset information (the
    processor's own tree, so the panel edits the current preset's record),
    writes the preset file, sends it to the online service, takes it into the
    preset list and hides the panel (its window then closes). The local file
    is written before the upload, so a failed upload never loses it.

    Message thread only. The processor must outlive the panel. */
class PresetSavePanel : public ColorShiftingComponent,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener
{
public:
    explicit PresetSavePanel (InternalPlugin* processor);
    ~PresetSavePanel() override;

    /** The first file named `name` + ".fx" below the user's preset folder of
        the processor's product (searched recursively); an empty File when
        there is none. */
    static juce::File findSavedPresetFile (InternalPlugin* processor, const juce::String& name);

    /** The tag list as stored: split at commas (a comma between double quotes
        does not split), each token trimmed, tokens of one character or none
        dropped, joined with ",". */
    static juce::String cleanTags (const juce::String& typed);

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getTagsEditor() noexcept { return tagsEditor; }
    juce::TextEditor& getCommentsEditor() noexcept { return commentsEditor; }
    KW_ComboBox& getPackBox() noexcept { return packBox; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    /** The author box at the bottom: the signed-in user's picture, name and
        headline, filled from the user data. */
    UserInfoBox& getUserBox() noexcept { return userBox; }
    /** The author's name as the author box shows it ("-" when nobody is
        signed in). */
    juce::String getAuthorText() const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;

private:
    void save();

    InternalPlugin* processor;
    std::shared_ptr<MySharedData> sharedData;
    juce::ValueTree info;

    KW_ComboBox packBox { "pack", nullptr };
    juce::TextEditor nameEditor { "name" }, tagsEditor { "tags" }, commentsEditor { "comments" };
    juce::TextButton saveButton { "save" };
    UserInfoBox userBox { -1 };
    /** Set once the name field has been given the keyboard focus. */
    bool focusPlaced = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};

#pragma once

#include "services/API_Adaptor.h"
#include "shell/LoginLayout.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ImageBox.h"

/** A square picture of a user: dark grey until a picture is there, "add
    image" while no user is shown. A click on the signed-in user's own
    picture lets the user choose a new one, which is cropped to a centred
    square, scaled to 80 x 80, stored as "Profile Image.jpeg" in the settings
    folder and uploaded. The picture of a user comes from the online
    service's user information ("profile_image"), through the download
    cache. */
class UserImageBox : public juce::Component,
                     public juce::ChangeListener
{
public:
    UserImageBox();
    ~UserImageBox() override;

    /** Takes a chosen picture file (the file chooser's result). Files that
        no image format reads are ignored. */
    void profileImageChosen (const juce::File& chosen);
    /** The file the own picture is stored in. */
    static juce::File getProfileImageFile();
    /** The chooser of the last click (null before). */
    juce::FileChooser* getChooser() const noexcept { return chooser.get(); }
    void mouseDown (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    API_Adaptor& getClient() noexcept { return adaptor; }

    /** Switches the picture to another user (-1: nobody). */
    void setUserId (int id);
    int getUserId() const noexcept { return userId; }
    const juce::Image& getImage() const noexcept { return image; }
    void setImage (const juce::Image& newImage);
    void paint (juce::Graphics&) override;

private:
    juce::Image image { juce::Image::RGB, 200, 200, true };
    int userId = -1;
    std::unique_ptr<juce::FileChooser> chooser;
    API_Adaptor adaptor;
    ImageBox cache; // names the cache files of web pictures; never shown
};

/** A user's picture with name, headline and web address, filled from a
    user-information tree (the user data itself, or a reply of the online
    service). The texts can be edited only for the signed-in user's own box;
    edits are stored in the user data and sent when an editor loses the
    keyboard focus. Message thread only. */
class UserInfoBox : public ColorShiftingComponent,
                    public juce::TextEditor::Listener,
                    public juce::ChangeListener
{
public:
    explicit UserInfoBox (int userId);
    ~UserInfoBox() override;

    /** Shows a user-information tree. */
    void setInfo (const juce::ValueTree& info);
    void updateEditability();
    /** True when the box shows the signed-in user's own information (its
        "userId" is the signed-in user's id): only then are the texts
        editable and their edits stored and sent. */
    bool showsSignedInUser() const;

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    const juce::TextEditor& getNameEditor() const noexcept { return nameEditor; }
    juce::TextEditor& getHeadlineEditor() noexcept { return headlineEditor; }
    juce::TextEditor& getUrlEditor() noexcept { return urlEditor; }
    UserImageBox& getImageBox() noexcept { return imageBox; }
    API_Adaptor& getClient() noexcept { return adaptor; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void textEditorFocusLost (juce::TextEditor&) override;

private:
    API_Adaptor adaptor;
    juce::ValueTree info;
    UserImageBox imageBox;
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, urlEditor { "userURL" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};

/** The "MY ACCOUNT" page: signed out it shows only the sign-in layout;
    signed in the user's picture, the user name and "Logout". Edits of the
    name, headline and web address are stored in the user data and sent to
    the online service when an editor loses the keyboard focus.
    Message thread only. */
class UserProfileLayout : public ColorShiftingComponent,
                          public juce::TextEditor::Listener,
                          public juce::Button::Listener,
                          public juce::ChangeListener,
                          public juce::ValueTree::Listener,
                          public juce::ChangeBroadcaster
{
public:
    explicit UserProfileLayout (const juce::String& processorName);
    ~UserProfileLayout() override;

    /** Shows the signed-in or signed-out state. */
    void updateLoginState();

    LoginLayout& getLoginLayout() noexcept { return loginLayout; }
    juce::TextButton& getLoginButton() noexcept { return loginButton; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    UserImageBox& getImageBox() noexcept { return imageBox; }
    juce::TextEditor& getHeadlineEditor() noexcept { return headlineEditor; }
    API_Adaptor& getClient() noexcept { return adaptor; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

private:
    bool signedIn() const;

    API_Adaptor adaptor;
    UserImageBox imageBox;
    juce::TextButton loginButton { "Login" };
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, urlEditor { "userURL" };
    juce::ValueTree userData;
    LoginLayout loginLayout;
    int minimumHeight = 200;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserProfileLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};

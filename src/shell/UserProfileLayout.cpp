/*
 * Three components of the user account screens, each holding its own API_Adaptor that it listens
 * to from construction to destruction. UserImageBox turns a user-information reply's
 * "profile_image" address into a picture: it loads it from the download cache, or asks for a
 * download and picks up the file reply later. UserInfoBox fills its editors from a
 * user-information tree and enables them only when the tree's "userId" is the signed-in user's.
 * UserProfileLayout switches between the sign-in layout and the signed-in view, copies
 * user-information replies into the shared user data and refreshes itself on later user-data
 * changes.
 */
#include "shell/UserProfileLayout.h"

#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "shared/PictureCheck.h"
#include "shared/SharedHeader.h"
#include "ui/StyleSheet.h"

//==============================================================================
namespace
{
// Compared with API_Adaptor::getServicePath of each reply, so that user-information replies can be
// told apart from every other reply.
const juce::String userInfoPath ("registration/get_user_info/");
}

UserImageBox::UserImageBox()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    adaptor.addChangeListener (this);
}

UserImageBox::~UserImageBox()
{
    adaptor.removeChangeListener (this);
}

void UserImageBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // `auto` holds its own copy of the list, so removeResponse on the adaptor inside the loop does
    // not move the indexes being walked from the end.
    auto replies = adaptor.getResponses();
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        if (API_Adaptor::getServicePath (reply.requestUrl) == userInfoPath)
        {
            const auto address = reply.replyTree.getProperty ("profile_image").toString();
            // A reply without an address is skipped and stays in the adaptor.
            if (address.isEmpty())
                continue;
            // A picture already in the cache is loaded at once. Otherwise a download is asked for,
            // and its finished file comes back later as a reply that the branch below handles.
            const auto local = cache.urlToLocalFile (juce::URL (address), true);
            if (local.existsAsFile())
                setImage (PictureCheck::loadFile (local));
            else
                adaptor.downloadFile (address);
            // Removed so that the next change message does not handle the same reply again.
            adaptor.removeResponse (reply);
        }
        else if (reply.requestUrl.toString (false).startsWith ("file"))
        {
            // For a file reply, replyText holds the path of the local file. Only picture
            // extensions are taken and removed; any other file reply stays in the adaptor.
            const juce::File file (reply.replyText);
            if (file.hasFileExtension (ImageBox::pictureExtensions))
            {
                setImage (PictureCheck::loadFile (file));
                adaptor.removeResponse (reply);
            }
        }
    }
    repaint();
}

juce::File UserImageBox::getProfileImageFile()
{
    return settingsFolder.getChildFile ("Profile Image.jpeg");
}

void UserImageBox::mouseDown (const juce::MouseEvent&)
{
    // Only the signed-in user's own box opens the chooser. A missing "userId" reads as 0, and a
    // box showing nobody (-1) never matches it.
    const int own = getSharedData()->getUserData().getProperty ("userId", 0);
    if (own != userId)
        return;
    // Kept as a member so the dialog outlives this call; each click replaces it.
    chooser = std::make_unique<juce::FileChooser> ("Set Profile Image", juce::File(), "*.jpg, *.jpeg, *.png", true);
    // The SafePointer turns the callback into a no-op when the box is deleted before the dialog
    // closes.
    juce::Component::SafePointer<UserImageBox> self (this);
    // Folders can be picked as well; profileImageChosen drops them because their name has no image
    // extension.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectDirectories,
                          [self] (const juce::FileChooser& fc)
                          {
                              if (self != nullptr)
                                  self->profileImageChosen (fc.getResult());
                          });
}

void UserImageBox::profileImageChosen (const juce::File& chosen)
{
    // A picture that is cut off, damaged, too large or no picture at all (a
    // folder can be chosen too) is ignored: the stored picture stays.
    if (chosen == juce::File() || juce::ImageFileFormat::findImageFormatForFileExtension (chosen) == nullptr)
        return;
    const auto picture = PictureCheck::loadFile (chosen);
    if (! picture.isValid())
        return;

    // Centre crop, for example a 300 x 200 picture: s = 200, clip at x = 50, y = 0, size 200 x
    // 200, then scaled to 80 x 80.
    const int s = juce::jmin (picture.getWidth(), picture.getHeight());
    const auto square = picture.getClippedImage ({ (picture.getWidth() - s) / 2, (picture.getHeight() - s) / 2, s, s });
    // The new picture is shown even if storing it below fails.
    image = square.rescaled (80, 80, juce::Graphics::mediumResamplingQuality);
    repaint();

    // Written beside the stored picture and put in its place only when whole.
    const auto file = getProfileImageFile();
    file.getParentDirectory().createDirectory();
    // The TemporaryFile deletes its file when it goes out of scope, so every early return leaves
    // the stored picture as it was.
    juce::TemporaryFile written (file);
    {
        // The inner scope closes the stream before the temporary file replaces the target.
        juce::FileOutputStream out (written.getFile(), 16384);
        // The writer is chosen by the target's ".jpeg" extension, not by the chosen file's format.
        auto* format = juce::ImageFileFormat::findImageFormatForFileExtension (file);
        if (! out.openedOk() || format == nullptr || ! format->writeImageToStream (image, out))
            return;
        out.flush();
        if (out.getStatus().failed())
            return;
    }
    if (! written.overwriteTargetFileWithTemporary())
        return;

    // The upload is sent only after the stored file has been replaced.
    API_Adaptor client;
    client.uploadProfileImage (file);
}

void UserImageBox::setUserId (int id)
{
    // The same id again neither clears the picture nor sends another request.
    if (id == userId)
        return;
    userId = id;
    // The old user's picture is painted over in dark grey until the new user's reply arrives.
    image.clear (image.getBounds(), juce::Colours::darkgrey);
    adaptor.requestUserInfoById (id);
    repaint();
}

void UserImageBox::setImage (const juce::Image& newImage)
{
    // An invalid image keeps the current one; the box is repainted either way.
    if (newImage.isValid())
        image = newImage;
    repaint();
}

void UserImageBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.7f));
    // A box showing nobody (-1) draws "add image" even if it still holds a valid picture.
    if (userId != -1 && image.isValid())
    {
        g.drawImageWithin (image, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred);
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.setFont (juce::Font (13.0f));
        g.drawText ("add image", getLocalBounds(), juce::Justification::centred, true);
    }
    // The frame is drawn only when the box is at least 8 x 8. The bottom colour's hue turns with
    // the width: a width of 150 rotates it by 0.01.
    if (getWidth() >= 8 && getHeight() >= 8)
    {
        auto top = findColour (StyleSheet::highlightColourId, true);
        top = top.withBrightness (top.getBrightness() * 0.5f);
        auto bottom = findColour (StyleSheet::panelColourId, true).withRotatedHue ((float) getWidth() / 15000.0f);
        // Hover and focus brighten the frame together: a hovered, focused box scales its top
        // colour by 1.2 × 1.4 = 1.68.
        if (isMouseOver (true))
        {
            top = top.withMultipliedBrightness (1.2f);
            bottom = bottom.withMultipliedBrightness (1.25f);
        }
        if (hasKeyboardFocus (true))
        {
            bottom = bottom.withMultipliedBrightness (1.5f);
            top = top.withMultipliedBrightness (1.4f);
        }
        g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) getHeight(), false));
        g.drawRect (getLocalBounds().toFloat(), 2.0f);
    }
}

//==============================================================================
namespace
{
/** Stores an edit of the own name, headline or web address and sends it. */
void storeAndSendEdit (MySharedData& shared, const juce::String& editorName, const juce::String& text)
{
    // Each pair names the user-data property (first) and the field sent to the service (second).
    static const std::pair<const char*, const char*> keys[] = {
        { "user_name", "name" }, { "userHeadline", "headline" }, { "userURL", "url" }
    };
    // The editor's component name picks the pair. For example, "userHeadline" gives index 1, which
    // stores "userHeadline" and sends "headline"; any other name does nothing.
    const int index = editorName == "userName" ? 0 : editorName == "userHeadline" ? 1 : editorName == "userURL" ? 2 : -1;
    if (index < 0)
        return;
    shared.getUserData().setProperty (keys[index].first, text, nullptr);
    juce::ValueTree fields ("userInfo");
    fields.setProperty (keys[index].second, text, nullptr);
    // The user data is saved before the field is sent.
    shared.saveUserData();
    API_Adaptor client;
    client.setUserInfo (fields);
}
} // namespace

UserInfoBox::UserInfoBox (int userId)
{
    setAlwaysOnTop (true);
    addAndMakeVisible (imageBox);
    const auto hint = findColour (StyleSheet::textColourId, true).withAlpha (0.5f);
    const std::pair<juce::TextEditor*, const char*> editors[] = {
        { &nameEditor, "Your Name" }, { &headlineEditor, "Your headline!" }, { &urlEditor, "Your Website!" }
    };
    for (auto& [editor, empty] : editors)
    {
        editor->setTextToShowWhenEmpty (empty, hint);
        editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        // Each editor starts empty and stays disabled until updateEditability finds the signed-in
        // user's own information.
        editor->setText ({}, true);
        editor->addListener (this);
        // Nobody's texts are editable until the box is known to show the
        // signed-in user.
        editor->setEnabled (false);
        addAndMakeVisible (editor);
    }
    imageBox.setUserId (userId);
    adaptor.addChangeListener (this);
    // The image box sends its own request; this one fills the texts.
    adaptor.requestUserInfoById (userId);
    // This may return early before the box can be painted; parentHierarchyChanged runs it again
    // later.
    updateEditability();
}

UserInfoBox::~UserInfoBox()
{
    adaptor.removeChangeListener (this);
}

void UserInfoBox::setInfo (const juce::ValueTree& newInfo)
{
    info = newInfo;
    // Missing keys show "-". The name comes from "label_name" when the tree has it, else from
    // "name".
    const auto text = [this] (const char* key)
    {
        const auto t = info.getProperty (key).toString();
        return info.hasProperty (key) ? t : juce::String ("-");
    };
    nameEditor.setText (text (info.hasProperty ("label_name") ? "label_name" : "name"), true);
    headlineEditor.setText (text ("headline"), true);
    urlEditor.setText (text ("url"), true);
    // The picture follows the tree's "id"; without one the image box shows nobody (-1).
    imageBox.setUserId (info.getProperty ("id", -1));
    updateEditability();
}

bool UserInfoBox::showsSignedInUser() const
{
    const int me = sharedData->getUserId();
    // A signed-in id of -1 means nobody is signed in, so no box counts as the user's own.
    return me != -1 && me == (int) info.getProperty ("userId", -1);
}

void UserInfoBox::updateEditability()
{
    if (! isReadyToRepaint())
        return;
    const bool own = showsSignedInUser();
    for (auto* e : { &nameEditor, &headlineEditor, &urlEditor })
        e->setEnabled (own);
    // In another user's box, an empty headline or web address is hidden instead of shown as an
    // empty field.
    headlineEditor.setVisible (own || headlineEditor.getText().isNotEmpty());
    urlEditor.setVisible (own || urlEditor.getText().isNotEmpty());
}

void UserInfoBox::parentHierarchyChanged()
{
    // A box filled before it was on screen catches up once it is.
    updateEditability();
}

void UserInfoBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto replies = adaptor.getResponses();
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        const auto path = API_Adaptor::getServicePath (reply.requestUrl);
        // A user-information reply wins: it is applied and handling ends there.
        // Producer-information replies are applied while the search goes on. No reply is removed
        // from the adaptor here.
        if (path == userInfoPath)
        {
            setInfo (reply.replyTree);
            return;
        }
        if (path == "producer/get_producer_info/")
            setInfo (reply.replyTree);
    }
    repaint();
}

void UserInfoBox::textEditorFocusLost (juce::TextEditor& editor)
{
    // Only the signed-in user's own box edits the account: a box showing
    // someone else, or nobody, never writes its texts into the user data.
    if (! showsSignedInUser())
        return;

    storeAndSendEdit (*sharedData, editor.getName(), editor.getText());
}

void UserInfoBox::resized()
{
    // Tall layout, for example a height of 100: the picture is 92 x 92 at (4, 4), and the editor
    // rows sit at y 4, 29 and 54, starting at x 100.
    if (getHeight() >= 90)
    {
        const int a = getHeight() - 8;
        imageBox.setBounds (4, 4, a, a);
        const int x = imageBox.getRight() + 4;
        const int w = getWidth() - imageBox.getRight() - 5 - 4;
        nameEditor.setBounds (x, imageBox.getY(), w, 20);
        headlineEditor.setBounds (x, imageBox.getY() + 25, w, 20);
        urlEditor.setBounds (x, imageBox.getY() + 50, w, 20);
        // The web address editor is placed but kept hidden in this layout.
        urlEditor.setVisible (false);
    }
    else
    {
        // Short layout: the picture fills the height, and only the name editor is placed beside
        // it.
        imageBox.setBounds (0, 0, getHeight(), getHeight());
        const int x = imageBox.getRight() + 4;
        nameEditor.setBounds (x, 4, getWidth() - x - 4, getHeight() - 8);
    }
}

void UserInfoBox::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::panelColourId));
}

//==============================================================================
UserProfileLayout::UserProfileLayout (const juce::String&)
{
    loginLayout.addChangeListener (this);
    addAndMakeVisible (loginLayout);

    // The shared user-data tree; its property changes reach valueTreePropertyChanged.
    userData = sharedData->getUserData();
    userData.addListener (this);

    addAndMakeVisible (loginButton);
    loginButton.addListener (this);
    loginButton.setConnectedEdges (3);
    if (sharedData->getUserEmail().isNotEmpty() && sharedData->getUserEmail() != MySharedData::notSignedInEmail)
        loginButton.setButtonText ("Logout");

    addAndMakeVisible (imageBox);
    // A stored own picture is shown at once, before any reply arrives.
    const auto stored = UserImageBox::getProfileImageFile();
    if (stored.existsAsFile())
        imageBox.setImage (PictureCheck::loadFile (stored));
    imageBox.setUserId (sharedData->getUserId());

    const auto hint = findColour (StyleSheet::textColourId, true).withAlpha (0.5f);
    const std::pair<juce::TextEditor*, std::pair<const char*, const char*>> editors[] = {
        { &nameEditor, { "Your Name", "name" } },
        { &headlineEditor, { "Your headline!", "headline" } },
        { &urlEditor, { "Your Website!", "url" } },
    };
    for (auto& [editor, texts] : editors)
    {
        addAndMakeVisible (editor);
        editor->setTextToShowWhenEmpty (texts.first, hint);
        // Editors start from the user data's "name", "headline" and "url" properties.
        editor->setText (userData.getProperty (texts.second).toString(), false);
        editor->addListener (this);
    }
    adaptor.addChangeListener (this);
    adaptor.requestUserInfoById (sharedData->getUserId());
    updateLoginState();
}

UserProfileLayout::~UserProfileLayout()
{
    userData.removeListener (this);
    loginLayout.removeChangeListener (this);
    adaptor.removeChangeListener (this);
}

bool UserProfileLayout::signedIn() const
{
    return sharedData->isLoggedIn();
}

void UserProfileLayout::updateLoginState()
{
    if (signedIn())
    {
        nameEditor.setEnabled (true);
        nameEditor.setText (sharedData->getUserName(), false);
        imageBox.setUserId (sharedData->getUserId());
        loginButton.setButtonText ("Logout");
    }
    else
    {
        // Signed out, the name is cleared, cannot be edited, and the picture shows nobody.
        nameEditor.clear();
        nameEditor.setEnabled (false);
        loginButton.setButtonText ("Login");
        imageBox.setUserId (-1);
    }
    // resized applies the visibility that matches the new state.
    resized();
    repaint();
}

void UserProfileLayout::resized()
{
    // A height below minimumHeight is raised to it, and the layout is left to the resized call
    // that the size change brings.
    if (getHeight() < minimumHeight)
    {
        setSize (getWidth(), minimumHeight);
        return;
    }
    const bool in = signedIn();
    // Signed in, every child except loginLayout is visible; signed out, only loginLayout is.
    for (auto* child : getChildren())
        child->setVisible (in != (child == &loginLayout));

    // The page spends no room on the headline and web address editors.
    headlineEditor.setVisible (false);
    urlEditor.setVisible (false);

    if (! in)
    {
        loginLayout.setBounds (getLocalBounds().withSizeKeepingCentre (400, 200));
        return;
    }
    // Example for a width of 800: picture 200 x 200 at (10, 20), name editor at x 320 and 460
    // wide, "Logout" button at (533, 200) and 256 wide.
    const int d = (int) (getWidth() * 0.25f);
    imageBox.setBounds (10, 20, d, d);
    const int x0 = imageBox.getRight() + 10;
    nameEditor.setBounds (x0 + 100, imageBox.getY(), getWidth() - x0 - 120, 20);
    loginButton.setBounds (2 * getWidth() / 3, imageBox.getBottom() - 20, getWidth() / 3 - 10, 20);
}

void UserProfileLayout::paint (juce::Graphics& g)
{
    shiftColours();
    // Signed out, nothing is drawn beyond the colour shift.
    if (! signedIn())
        return;
    const auto h = findColour (StyleSheet::highlightColourId);
    g.setColour (h.withRotatedHue (0.1f).withMultipliedBrightness (0.8f));
    const int x0 = imageBox.getRight() + 10;
    g.fillRect (x0, imageBox.getY(), getWidth() - x0 - 10, 20);
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText ("Username", juce::Rectangle<int> (x0 + 10, imageBox.getY(), 100, 20), juce::Justification::centredLeft, true);
}

void UserProfileLayout::buttonClicked (juce::Button* b)
{
    // Only the login button acts, and only while signed in; signing in goes through loginLayout.
    if (b != &loginButton || ! signedIn())
        return;
    sharedData->logout();
    updateLoginState();
    // Listeners are told after the page already shows the signed-out state.
    sendChangeMessage();
}

void UserProfileLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &loginLayout)
    {
        // The sign-in layout changed: the page is rebuilt for the new state.
        updateLoginState();
        resized();
        return;
    }
    if (source != &adaptor)
        return;

    auto replies = adaptor.getResponses();
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        if (API_Adaptor::getServicePath (reply.requestUrl) != userInfoPath)
            continue;
        // Each reply property is copied into the user data. Each change also queues an
        // asynchronous updateLoginState through valueTreePropertyChanged.
        for (int p = 0; p < reply.replyTree.getNumProperties(); ++p)
        {
            const auto name = reply.replyTree.getPropertyName (p);
            userData.setProperty (name, reply.replyTree.getProperty (name), nullptr);
        }
        nameEditor.setText (userData.getProperty ("user_name").toString(), true);
        headlineEditor.setText (userData.getProperty ("userHeadline").toString(), true);
    }
    resized();
    repaint();
}

void UserProfileLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // Deferred to a later message, and skipped through the WeakReference when the layout is
    // deleted before the message arrives. Each property change queues one call.
    juce::WeakReference<UserProfileLayout> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (self != nullptr)
            self->updateLoginState();
    });
}

void UserProfileLayout::textEditorFocusLost (juce::TextEditor& editor)
{
    // Signed out, edits are never stored or sent.
    if (signedIn())
        storeAndSendEdit (*sharedData, editor.getName(), editor.getText());
}

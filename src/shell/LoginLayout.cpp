/*
 * Runs the signed-out login screen as two pages that slide sideways: a provider page with two logo
 * buttons and a form page that logs in or signs up. `showSection` places them from
 * `currentSection`. `LoginLayout` listens to every button and field on both pages. The first logo
 * button slides to the form. The Google button creates a `PartnerLoginManager` once and reacts to
 * its change messages. Submit sends a blocking request through `API_Adaptor`. Replies are merged
 * into the shared user data, the password fields go back to their prompts, and a change message
 * tells the owner an attempt ended.
 */
#include "shell/LoginLayout.h"

#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "shared/Notices.h"
#include "shell/PartnerLoginManager.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

namespace
{
// These strings double as placeholder text: a masked field whose text equals its prompt draws the
// prompt in clear, and `labelTextChanged` puts a prompt back into any field that is emptied.
const juce::String emailPrompt ("email"), loginUserPrompt ("username or email"), signUpUserPrompt ("username"),
    passwordPrompt ("password"), confirmPrompt ("password (confirm)");

/** The logos are drawn here rather than shipped as files. */
juce::Image makeLogo (juce::Colour fill, const juce::String& letter)
{
    // A transparent 64 x 48 image; the rounded fill is inset 4 px on each side, and the letter is
    // centred over the whole image.
    juce::Image image (juce::Image::ARGB, 64, 48, true);
    juce::Graphics g (image);
    g.setColour (fill);
    g.fillRoundedRectangle (4.0f, 4.0f, 56.0f, 40.0f, 8.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (30.0f, juce::Font::bold));
    g.drawText (letter, image.getBounds(), juce::Justification::centred);
    return image;
}

void sendChange (juce::ChangeBroadcaster& b)
{
    // `sendChangeMessage` is asynchronous, so listeners hear of the change from the message loop
    // after the calling method has returned.
    b.sendChangeMessage();
}
} // namespace

//==============================================================================
LoginImageButton::LoginImageButton (const juce::String& labelText, const juce::Image& logo)
    : juce::ImageButton (labelText), label (labelText)
{
    // The logo is set as the normal, over and down image at full opacity with no overlay colours;
    // `paintButton` draws only the normal one.
    setImages (true, true, true, logo, 1.0f, {}, {}, 1.0f, {}, {}, 1.0f, {});
}

void LoginImageButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    // A `StyleSheet` look-and-feel draws the usual button shape; any other look-and-feel gets a
    // translucent highlight fill instead.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        sheet->drawButtonShape (g, *this, isMouseOver, isButtonDown, getToggleState());
    else
        g.fillAll (findColour (StyleSheet::highlightColourId).withAlpha (0.3f));

    auto r = getLocalBounds().reduced (5);
    // Keeps the size non-negative when the button is under 10 px on a side.
    r.setSize (juce::jmax (0, r.getWidth()), juce::jmax (0, r.getHeight()));
    const int rw = r.getWidth(), rh = r.getHeight();
    // `t` is the width left after a square slot as tall as the row plus a 10 px gap. E.g. a 180 x
    // 40 button gives `r` = 170 x 30 and `t` = 130; the text box starts 15 px in, and the logo is
    // fitted into the last 38 x 28 px.
    const int t = rw - rh - 10;
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.66f));
    g.setFont (juce::Font (14.0f));
    g.drawText (label, juce::Rectangle<int> (r.getX() + 15, r.getY(), juce::jmax (0, t), rh),
                juce::Justification::centredLeft, true);

    const auto image = getNormalImage();
    if (image.isValid())
        g.drawImageWithin (image, r.getX() + t + 1, r.getY() + 1, juce::jmax (0, rw - t - 2), juce::jmax (0, rh - 2),
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}

//==============================================================================
LoginLayout::FormField::FormField (const juce::String& componentName, const juce::String& prompt)
    : juce::Label (componentName, prompt)
{
    // Editing starts on a single or double click, and losing focus keeps what was typed.
    setEditable (true, true, false);
}

bool LoginLayout::FormField::isMasked() const
{
    // Masking is keyed to the component names that `passwordField` and `confirmField` are given; a
    // renamed field would paint its text in clear.
    return getName() == "password" || getName() == "password confirm";
}

void LoginLayout::FormField::paint (juce::Graphics& g)
{
    if (! isMasked())
    {
        juce::Label::paint (g);
        return;
    }
    // What is typed into a password field is never drawn; its prompt is.
    g.fillAll (findColour (backgroundColourId));
    // While editing, only the background is painted; the editor made by `createEditorComponent`
    // shows the text with its own password character.
    if (isBeingEdited())
        return;
    const auto prompt = getName() == "password" ? passwordPrompt : confirmPrompt;
    // A field still holding its prompt shows the prompt; otherwise it shows one star per
    // character, e.g. seven stars for a seven-character password.
    const auto text = getText() == prompt ? prompt : juce::String::repeatedString ("*", getText().length());
    g.setColour (findColour (textColourId));
    g.setFont (getLookAndFeel().getLabelFont (*this));
    // The text goes inside the label's border, where `juce::Label::paint` would put it.
    g.drawText (text, getBorderSize().subtractedFrom (getLocalBounds()), getJustificationType(), true);
}

juce::TextEditor* LoginLayout::FormField::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    // Masks the text while it is being typed, as well as after editing ends.
    if (isMasked())
        editor->setPasswordCharacter ((juce::juce_wchar) '*');
    return editor;
}

//==============================================================================
LoginLayout::PartnerContainer::PartnerContainer()
    : makerButton ("Keldwright", makeLogo (juce::Colour (0xff2a6f97), "K")),
      googleButton ("Google", makeLogo (juce::Colour (0xffc5473a), "G"))
{
    makerButton.setTooltip ("Login or sign up with a Keldwright account");
    googleButton.setTooltip ("Login with Google in your web browser");
    addAndMakeVisible (makerButton);
    addAndMakeVisible (googleButton);
}

void LoginLayout::PartnerContainer::resized()
{
    // Each button is a third of what remains after 60 px of margins, 20 px from the left edge and
    // 10 px apart. E.g. 400 px wide gives `c` = 113, with buttons at x = 20 and x = 143.
    const int c = (getWidth() - 60) / 3;
    makerButton.setBounds (20, 42, c, 40);
    googleButton.setBounds (c + 30, 42, c, 40);
}

void LoginLayout::PartnerContainer::paint (juce::Graphics& g)
{
    // The caption and the rule sit 25 px and 8 px above the buttons, so they move with whatever
    // `resized` chose.
    const int y = makerButton.getY();
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
    g.setFont (juce::Font (15.0f, juce::Font::italic).withExtraKerningFactor (0.075f));
    g.drawText ("Login", juce::Rectangle<int> (20, y - 25, getWidth() - 40, 15), juce::Justification::centred, true);
    g.setColour (findColour (StyleSheet::highlightColourId).withAlpha (0.4f));
    g.drawLine (20.0f, (float) (y - 8), (float) (getWidth() - 20), (float) (y - 8), 1.0f);

    // The status text gets up to two lines in a 40 px band under the buttons.
    if (status.isNotEmpty())
    {
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.85f));
        g.setFont (juce::Font (14.0f));
        g.drawFittedText (status, juce::Rectangle<int> (20, makerButton.getBottom() + 12, getWidth() - 40, 40),
                          juce::Justification::centredTop, 2);
    }
}

void LoginLayout::PartnerContainer::setStatus (const juce::String& text)
{
    // Repaints only when the text actually changes.
    if (text != status)
    {
        status = text;
        repaint();
    }
}

//==============================================================================
LoginLayout::LoginFormContainer::LoginFormContainer()
{
    for (auto* f : { &emailField, &userField, &passwordField, &confirmField })
        addAndMakeVisible (f);
    for (auto* b : { &signUpButton, &loginToggle, &submitButton, &backButton })
        addAndMakeVisible (b);
    // Starts in login mode: `isSignUpMode` reads `signUpButton`'s toggle state, which stays off
    // here.
    loginToggle.setToggleState (true, juce::dontSendNotification);
    signUpButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    loginToggle.setConnectedEdges (juce::Button::ConnectedOnLeft);
    backButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    // Sets the field backgrounds now rather than waiting for the first look-and-feel change.
    lookAndFeelChanged();
}

void LoginLayout::LoginFormContainer::resized()
{
    backButton.setBounds (10, 10, 60, 25);
    // The form is at most 320 px wide, with at least 30 px on each side, and `h` is half of it.
    // E.g. a 500 px page gives `f` = 320, `x` = 90 and `h` = 160, which is the width of each mode
    // toggle and the column width in sign-up mode.
    const int f = juce::jmin (getWidth() - 60, 320);
    const int x = (getWidth() - f) / 2;
    const int h = f / 2;
    signUpButton.setBounds (x, 35, h, 25);
    loginToggle.setBounds (x + h, 35, h, 25);

    if (isSignUpMode())
    {
        emailField.setVisible (true);
        emailField.setBounds (x, 70, h - 5, 25);
        // The user field is reset to the mode's prompt on every layout, so any layout pass,
        // including a mode switch, replaces what was typed there.
        userField.setText (signUpUserPrompt, juce::dontSendNotification);
        userField.setBounds (emailField.getRight() + 10, 70, h - 5, 25);
        passwordField.setBounds (x, 105, h - 5, 25);
        confirmField.setVisible (true);
        confirmField.setBounds (passwordField.getRight() + 10, 105, h - 5, 25);
        submitButton.setButtonText ("Register");
    }
    else
    {
        emailField.setVisible (false);
        userField.setText (loginUserPrompt, juce::dontSendNotification);
        userField.setBounds (x, 70, f, 25);
        passwordField.setBounds (x, 105, f, 25);
        confirmField.setVisible (false);
        submitButton.setButtonText ("Login");
    }
    submitButton.setBounds (x, 150, f, 25);
}

void LoginLayout::LoginFormContainer::lookAndFeelChanged()
{
    // With `inheritFromParent` true, the colour is looked up through the parent components before
    // the look-and-feel.
    for (auto* f : { &emailField, &userField, &passwordField, &confirmField })
        f->setColour (juce::Label::backgroundColourId, findColour (StyleSheet::deepColourId, true));
}

//==============================================================================
LoginLayout::LoginLayout() : sharedData (getSharedData())
{
    // Only the provider page starts visible; the form page is added hidden.
    addAndMakeVisible (partnerPage);
    addChildComponent (formPage);
    // The casts put the image buttons and text buttons into one list of `juce::Button` pointers.
    for (auto* b : { (juce::Button*) &partnerPage.makerButton, (juce::Button*) &partnerPage.googleButton,
                     (juce::Button*) &formPage.signUpButton, (juce::Button*) &formPage.loginToggle,
                     (juce::Button*) &formPage.submitButton, (juce::Button*) &formPage.backButton })
        b->addListener (this);
    for (auto* f : { &formPage.emailField, &formPage.userField, &formPage.passwordField, &formPage.confirmField })
        f->addListener (this);
    // Places the pages for section 0 without animation; `resized` repeats this once real bounds
    // exist.
    showSection (false);
}

LoginLayout::~LoginLayout()
{
    if (partnerLogin != nullptr)
        partnerLogin->removeChangeListener (this);
    // Stops any slide still running on the two member pages before they are destroyed with this
    // object.
    for (auto* c : { (juce::Component*) &partnerPage, (juce::Component*) &formPage })
        juce::Desktop::getInstance().getAnimator().cancelAnimation (c, false);
}

void LoginLayout::showSection (bool animate)
{
    const auto b = getLocalBounds();
    const int w = getWidth();
    // The page not shown sits one full width off to its side, the provider page to the left and
    // the form to the right. E.g. width 500 with section 1 puts the provider page at x = -500 and
    // the form at 0.
    const auto target0 = currentSection == 0 ? b : b.translated (-w, 0);
    const auto target1 = currentSection == 1 ? b : b.translated (w, 0);
    auto& animator = juce::Desktop::getInstance().getAnimator();

    if (animate)
    {
        partnerPage.setVisible (true);
        formPage.setVisible (true);
        // Both pages are made visible so both can slide; over 400 ms the outgoing one fades to
        // alpha 0 and the incoming one to 1.
        animator.animateComponent (&partnerPage, target0, currentSection == 0 ? 1.0f : 0.0f, 400, false, 1.0, 0.5);
        animator.animateComponent (&formPage, target1, currentSection == 1 ? 1.0f : 0.0f, 400, false, 1.0, 0.5);
        return;
    }
    // Cancels any slide in flight so it cannot later move the pages off the bounds set here.
    animator.cancelAnimation (&partnerPage, false);
    animator.cancelAnimation (&formPage, false);
    partnerPage.setBounds (target0);
    formPage.setBounds (target1);
    partnerPage.setAlpha (currentSection == 0 ? 1.0f : 0.0f);
    formPage.setAlpha (currentSection == 1 ? 1.0f : 0.0f);
    // The off-screen page is hidden, so it takes no clicks or focus.
    partnerPage.setVisible (currentSection == 0);
    formPage.setVisible (currentSection == 1);
}

void LoginLayout::resized()
{
    // Every resize snaps the pages into place, cutting short any slide that is running.
    showSection (false);
}

void LoginLayout::resetPrompts()
{
    formPage.emailField.setText (emailPrompt, juce::dontSendNotification);
    formPage.userField.setText (loginUserPrompt, juce::dontSendNotification);
    formPage.passwordField.setText (passwordPrompt, juce::dontSendNotification);
    formPage.confirmField.setText (confirmPrompt, juce::dontSendNotification);
}

void LoginLayout::visibilityChanged()
{
    partnerPage.repaint();
    // While signed out, every show or hide puts the prompts back, clearing whatever was typed.
    if (! sharedData->isLoggedIn())
        resetPrompts();
    resized();
}

void LoginLayout::labelTextChanged (juce::Label* label)
{
    // Only an emptied field is handled: it gets its prompt back, so a field is never left blank.
    if (label->getText().isNotEmpty())
        return;
    // The user prompt follows the current mode; any label that is not one of the first three is
    // treated as the confirm field.
    const auto prompt = label == &formPage.emailField ? emailPrompt
                      : label == &formPage.userField ? (formPage.isSignUpMode() ? signUpUserPrompt : loginUserPrompt)
                      : label == &formPage.passwordField ? passwordPrompt
                                                        : confirmPrompt;
    label->setText (prompt, juce::dontSendNotification);
}

void LoginLayout::buttonClicked (juce::Button* b)
{
    if (b == &partnerPage.makerButton)
    {
        currentSection = 1;
        showSection (true);
    }
    else if (b == &formPage.backButton)
    {
        currentSection = 0;
        showSection (true);
    }
    else if (b == &formPage.signUpButton || b == &formPage.loginToggle)
    {
        const bool signUp = b == &formPage.signUpButton;
        // Exactly one of the two toggles is on after a click; `formPage.resized()` then lays the
        // form out for the new mode.
        formPage.signUpButton.setToggleState (signUp, juce::dontSendNotification);
        formPage.loginToggle.setToggleState (! signUp, juce::dontSendNotification);
        formPage.resized();
    }
    else if (b == &partnerPage.googleButton)
    {
        startGoogleLogin();
    }
    else if (b == &formPage.submitButton)
    {
        submit();
    }
}

void LoginLayout::startGoogleLogin()
{
    // The manager is made on the first Google click and kept. `onPartnerLoginMade` sees it before
    // its first start.
    if (partnerLogin == nullptr)
    {
        partnerLogin = std::make_unique<PartnerLoginManager>();
        partnerLogin->addChangeListener (this);
        // The browser outcome comes back through `googleBrowserResult`.
        partnerLogin->onBrowserResult = [this] (bool opened) { googleBrowserResult (opened); };
        if (onPartnerLoginMade)
            onPartnerLoginMade (*partnerLogin);
    }

    // The window stays until a browser has the page: without one, the user
    // is told so here instead of losing the window.
    partnerPage.setStatus ("Opening Google sign-in in your web browser...");
    partnerLogin->startGoogleLogin();
}

void LoginLayout::googleBrowserResult (bool opened)
{
    if (! opened)
    {
        partnerPage.setStatus ("Google sign-in needs a web browser, and none could be opened.");
        // Without a browser, the hidden window, if any, is shown again so the status line can be
        // read.
        showHiddenWindow();
        return;
    }

    partnerPage.setStatus ("Finish signing in with Google in your web browser.");

    // Out of the browser's way.
    if (auto* window = findParentComponentOfClass<SettingsWindow>())
    {
        // The window is kept in `hiddenWindow`, a `SafePointer`, so `showHiddenWindow` does
        // nothing if the window is deleted in the meantime.
        SettingsWindow::moveToDesktop (window);
        window->setVisible (false);
        hiddenWindow = window;
    }
}

void LoginLayout::showHiddenWindow()
{
    if (auto* window = hiddenWindow.getComponent())
    {
        window->setVisible (true);
        window->toFront (true);
    }
    // Clearing the pointer means a later call cannot re-show a window the user has since closed.
    hiddenWindow = nullptr;
}

void LoginLayout::submit()
{
    const auto email = formPage.emailField.getText();
    const auto user = formPage.userField.getText();
    const auto password = formPage.passwordField.getText();

    juce::ValueTree reply;
    {
        // The client exists only for the span of the request.
        API_Adaptor client;
        if (formPage.isSignUpMode())
        {
            reply = client.registerAccount (email, user, password);
        }
        else
        {
            // A login attempt first logs out the current user, so a failed attempt leaves the user
            // signed out; registering does not log out.
            sharedData->logout();
            reply = client.login (user, password);
        }
    }
    // Only a valid reply is merged; otherwise the shared data stays as it was after the logout.
    if (reply.isValid())
        sharedData->mergeUserData (reply);

    // The typed password is not kept once it has been sent.
    formPage.passwordField.setText (passwordPrompt, juce::dontSendNotification);
    formPage.confirmField.setText (confirmPrompt, juce::dontSendNotification);

    // Success is read from the shared data after the merge, not from the reply itself.
    if (! sharedData->isLoggedIn())
        showDisplayMessage ("Login Failed");
    // A change message follows failed and successful attempts alike.
    sendChange (*this);
}

void LoginLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Ignores broadcasts from anything other than this layout's own manager.
    if (partnerLogin == nullptr || source != partnerLogin.get())
        return;

    const auto code = partnerLogin->getCode();
    if (code.isNotEmpty())
    {
        juce::ValueTree reply;
        {
            API_Adaptor client;
            // The redirect address is the local loopback address on the port the manager reports.
            reply = client.googleLogin (code, "http://127.0.0.1:" + juce::String (partnerLogin->getPort()));
        }
        if (reply.isValid())
        {
            sharedData->mergeUserData (reply);
            const auto token = reply.getProperty ("sso_token").toString();
            if (token.isNotEmpty())
                partnerLogin->setSsoToken (token);
        }

        if (! sharedData->isLoggedIn())
        {
            // The window comes back to say why nothing happened.
            partnerPage.setStatus (reply.isValid() && reply.getNumProperties() > 0
                                       ? "Google sign-in was not accepted by the service."
                                       : "Google sign-in failed: the service could not be reached.");
            showHiddenWindow();
        }
    }
    else if (partnerLogin->hasTimedOut())
    {
        // With no code yet and a timeout, a browser state of `none` is reported as having had no
        // free local port.
        partnerPage.setStatus (partnerLogin->getBrowserState() == PartnerLoginManager::BrowserState::none
                                   ? "Google sign-in could not start: no free local port for the browser to return to."
                                   : "Google sign-in timed out. Try again.");
        showHiddenWindow();
    }

    // Checked after every broadcast from the manager, so any broadcast made while signed in clears
    // the status and notifies the owner again.
    if (sharedData->isLoggedIn())
    {
        partnerPage.setStatus ({});
        sendChange (*this);
    }
}

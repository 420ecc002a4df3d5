#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;
class PartnerLoginManager;

/** An image button with a label beside its picture (the sign-in providers);
    its tooltip comes with juce::Button. */
class LoginImageButton : public juce::ImageButton
{
public:
    LoginImageButton (const juce::String& labelText, const juce::Image& logo);
    const juce::String& getLabel() const noexcept { return label; }
    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

private:
    juce::String label;
};

/** The signed-out face of the profile page: a provider page (the maker's
    own account or Google) and a form page that logs in or signs up against
    the online service; the two slide sideways. Whatever the service returns
    is merged into the user data; a change message follows each completed
    attempt. Message thread only; the requests block it until they end. */
class LoginLayout : public juce::Component,
                    public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Button::Listener,
                    public juce::Label::Listener
{
public:
    /** A form text field; the password fields never show what was typed. */
    class FormField : public juce::Label
    {
    public:
        FormField (const juce::String& componentName, const juce::String& prompt);
        bool isMasked() const;
        void paint (juce::Graphics&) override;

    protected:
        juce::TextEditor* createEditorComponent() override;
    };

    class PartnerContainer : public juce::Component
    {
    public:
        PartnerContainer();
        void paint (juce::Graphics&) override;
        void resized() override;

        /** A line under the buttons saying how a sign-in through the browser
            goes (empty: nothing is shown). */
        void setStatus (const juce::String& text);
        const juce::String& getStatus() const noexcept { return status; }

        LoginImageButton makerButton, googleButton;

    private:
        juce::String status;
    };

    class LoginFormContainer : public juce::Component
    {
    public:
        LoginFormContainer();
        void resized() override;
        void lookAndFeelChanged() override;
        bool isSignUpMode() const { return signUpButton.getToggleState(); }

        FormField emailField { {}, "email" };
        FormField userField { {}, "username or email" };
        FormField passwordField { "password", "password" };
        FormField confirmField { "password confirm", "password (confirm)" };
        juce::TextButton signUpButton { "Sign Up" }, loginToggle { "Login" }, submitButton { "Login" }, backButton { "< Back" };
    };

    LoginLayout();
    ~LoginLayout() override;

    void showSection (bool animate);
    int getCurrentSection() const noexcept { return currentSection; }

    PartnerContainer& getPartnerPage() noexcept { return partnerPage; }
    LoginFormContainer& getFormPage() noexcept { return formPage; }
    /** The Google listener, made on the first Google click (null before). */
    PartnerLoginManager* getPartnerLogin() const noexcept { return partnerLogin.get(); }
    /** Called with each new listener before it starts (tests set its browser). */
    std::function<void (PartnerLoginManager&)> onPartnerLoginMade;

    void resized() override;
    void visibilityChanged() override;
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void submit();
    void resetPrompts();
    void startGoogleLogin();
    void googleBrowserResult (bool opened);
    /** Brings back the window the browser sign-in took away, if any. */
    void showHiddenWindow();

    std::shared_ptr<MySharedData> sharedData;
    PartnerContainer partnerPage;
    LoginFormContainer formPage;
    std::unique_ptr<PartnerLoginManager> partnerLogin;
    juce::Component::SafePointer<juce::Component> hiddenWindow;
    int currentSection = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginLayout)
};

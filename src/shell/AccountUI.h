#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;
class NewsList;
class UpdatePanel;
class UserProfileLayout;

/** The "My Account" window: a column of section tabs ("MY ACCOUNT", "NEWS",
    "GET UPDATES") on the left and a scrolling view of the chosen section on
    the right (the profile page, the maker's news, the update panel).
    Message thread only. */
class AccountUI : public ColorShiftingComponent,
                  public juce::ChangeListener
{
public:
    class SectionSelector : public juce::Component,
                            public juce::ChangeBroadcaster
    {
    public:
        int getSelectedSection() const noexcept { return selectedSection; }
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        int selectedSection = 0;
    };

    explicit AccountUI (InternalPlugin* processor);
    ~AccountUI() override;

    SectionSelector& getSelector() noexcept { return selector; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    UserProfileLayout& getProfilePage() const;
    NewsList& getNewsList() const;
    UpdatePanel& getUpdatePanel() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    juce::OwnedArray<juce::Component> sections;
    juce::Viewport viewport;
    SectionSelector selector;
    InternalPlugin* processor = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};

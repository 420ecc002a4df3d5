#pragma once

#include "services/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ImageBox.h"

/** The maker's news: asks the online service for them once when made and
    shows each entry as a row with its picture, headline, body text and an
    optional action button (a web page, or an archive for the content
    library). Rows are about 40 % of the list's width high; the list grows
    downwards to hold them. Without rows it says what is going on: waiting
    for the news, none to show, or why they could not be loaded. Message
    thread only. */
class NewsList : public ColorShiftingComponent,
                 public juce::ChangeListener
{
public:
    /** One news entry. */
    class NewsItem : public ColorShiftingComponent,
                     public juce::Button::Listener
    {
    public:
        explicit NewsItem (const juce::ValueTree& entry);
        ~NewsItem() override;

        const juce::ValueTree& getEntry() const noexcept { return entry; }
        ImageBox& getImageBox() noexcept { return imageBox; }
        juce::TextButton& getActionButton() noexcept { return actionButton; }

        void paint (juce::Graphics&) override;
        void resized() override;
        void buttonClicked (juce::Button*) override;

    private:
        juce::ValueTree entry;
        ImageBox imageBox;
        juce::TextButton actionButton;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsItem)
    };

    NewsList();
    ~NewsList() override;

    int getNumItems() const noexcept { return items.size(); }
    NewsItem* getItem (int i) const noexcept { return items[i]; }
    API_Adaptor& getClient() noexcept { return adaptor; }

    /** What the list says while it shows no entries (empty once it does). */
    juce::String getStatusText() const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    API_Adaptor adaptor;
    juce::OwnedArray<NewsItem> items;

    enum class State { waiting, shown, noNews, noConnection, badReply };
    State state = State::waiting;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};

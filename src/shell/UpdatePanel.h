#pragma once

#include "services/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"

/** The maker's software as the online service lists it: per product the
    version the user has ("Installed", from the user data), the current one
    ("Available"), a link to its web page and a state button ("Download",
    "Get Update", "Up To Date", "Install"); a row button opens the product's
    page and hides the panel. While no list has arrived it shows
    " Checking Online " and asks again when its client is idle (at most every
    5 seconds); once a request has failed (no connection, an error, a reply
    without products) it says so instead, and that it keeps trying. When made it deletes installer files older than three days
    from the updates folder. Message thread only. */
class UpdatePanel : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ChangeListener,
                    private juce::Timer
{
public:
    explicit UpdatePanel (juce::ValueTree userData);
    ~UpdatePanel() override;

    /** The user's version of `product` (0 when unknown). */
    float getInstalledVersion (const juce::String& product) const;

    /** The installer file an address names inside the updates folder; an
        empty File when its last path element is missing or not a plain file
        name, or when a folder of that name is there. */
    static juce::File getDownloadFile (const juce::URL& download);

    /** Letters, digits and "_" of a product name. */
    static juce::String reducedName (const juce::String& product);

    /** The product's page on the maker's site. */
    static juce::URL productPage (const juce::String& product);

    const juce::ValueTree& getVersions() const noexcept { return versions; }
    int getNumRows() const noexcept { return rowButtons.size(); }
    juce::TextButton* getRowButton (int i) const noexcept { return rowButtons[i]; }
    juce::HyperlinkButton* getProductLink (int i) const noexcept { return productLinks[i]; }
    API_Adaptor& getClient() noexcept { return adaptor; }

    /** What the panel says while it has no list: the waiting text, or why the
        last request gave none (empty once the list is shown). */
    juce::String getStatusText() const;

    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void timerCallback() override;
    void request();
    static void removeOldInstallers();

    juce::ValueTree userData, versions;
    juce::OwnedArray<juce::HyperlinkButton> productLinks;
    juce::OwnedArray<juce::TextButton> rowButtons;
    API_Adaptor adaptor;
    juce::uint32 lastRequest = 0;

    enum class Failure { none, noConnection, noList };
    Failure lastFailure = Failure::none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePanel)
};

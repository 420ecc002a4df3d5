#pragma once

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InternalPlugin;
class KW_Button;
class PresetsComboBox;
class PresetQuickLaunch;
class NotificationScreen;
class MetronomeWidget;

/** The frame every product's editor shares, inside `AP_Editor`: a 25-pixel
    header row (the "Enabled" and "Live" switches, the "Automation Tools"
    toggle, the preset box with previous / next, browse, save, refresh and
    favourites, the main menu), the optional favourites row under it, the
    product's component at its design size and the optional modulation strip
    below. It opens the secondary panels (save, browser, account, audio
    set-up, colours, debug) in a `SettingsWindow` inside a `Screen`, routes
    keys to the product component and draws the header glow, the dimming of
    a switched-off processor and a vignette over everything.

    Widgets inside the product component find their processor through the
    nearest `AP_Layout` ancestor (`getProcessor`).

    Message thread only. */
class AP_Layout : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  private juce::Timer
{
public:
    /** Height of the header row in pixels (the content starts below it). */
    static constexpr int headerHeight = 25;
    /** Height of the favourites row and of the modulation strip. */
    static constexpr int quickLaunchHeight = 35;
    static constexpr int modulationStripHeight = 150;
    /** Space under the content. */
    static constexpr int contentMargin = 4;

    /** Main menu item ids (the "Admin" sub-menu is 6 to 13). */
    enum MenuIds
    {
        accountItem = 1,
        audioItem = 2,
        coloursItem = 3,
        mixModsItem = 4,
        showDebugItem = 6,
        refreshCurrentItem = 7,
        refreshAllItem = 8,
        downloadAllItem = 9,
        exportCurrentItem = 10,
        exportAllItem = 11,
        noGraphPaintingItem = 12,
        noAudioProcessingItem = 13
    };

    /** Takes ownership of `content` (may be null); `processor` must outlive
        the layout (the host deletes editors before processors). */
    AP_Layout (juce::Component* content, InternalPlugin* processor);
    ~AP_Layout() override;

    /** Shows or hides the preset box and its buttons (and the favourites toggle). */
    void setPresetControlsVisible (bool shouldBeVisible);
    bool arePresetControlsVisible() const noexcept { return presetControlsVisible; }

    /** Shows or hides the header's "Automation Tools" toggle. */
    void setAutomationToolsVisible (bool shouldBeVisible);
    bool areAutomationToolsVisible() const noexcept;

    /** Opens the "Audio & Midi" panel (standalone or undefined wrapper only). */
    void showAudioSettings();

    /** The main menu as the menu button shows it. */
    juce::PopupMenu buildMainMenu();

    /** The main menu's result handler (0 = dismissed: nothing). */
    static void menuItemChosen (int result, AP_Layout* layout);

    /** The processor this layout edits (null once it has gone). */
    InternalPlugin* getProcessor() const;

    /** The product component (owned), or null. */
    juce::Component* getContent() const noexcept { return content.get(); }

    /** Set by the editor: the content fills the editor's whole area. */
    void setMiniView (bool shouldBeMini) noexcept { miniView = shouldBeMini; }
    bool isMiniView() const noexcept { return miniView; }

    /** The layout's size at construction (content at least 300 x 200, plus margins). */
    float getDesignWidth() const noexcept { return designWidth; }
    float getDesignHeight() const noexcept { return designHeight; }

    /** The layout's height with neither the favourites row nor the
        modulation strip shown: the header, the content and its margin. */
    int getHeightWithoutRows() const noexcept { return headerHeight + (int) designHeight + contentMargin; }

    /** Makes the next paint rebuild the vignette. */
    void markBackgroundDirty() noexcept { backgroundDirty = true; }

    /** 0 normal, 1 switched off, 2 live: the look the header last painted for. */
    int getHeaderState() const noexcept { return headerState; }

    /** One timer tick (what the 100 ms timer does). */
    void tick();

    // The header's controls (tests and the editor reach them here).
    KW_Button& getEnabledButton() noexcept { return *enabledButton; }
    KW_Button& getLiveButton() noexcept { return *liveButton; }
    juce::DrawableButton& getAutomationToolsButton() noexcept { return automationToolsButton; }
    PresetsComboBox& getPresetBox() noexcept { return *presetBox; }
    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::DrawableButton& getBrowseButton() noexcept { return browseButton; }
    juce::DrawableButton& getSaveButton() noexcept { return saveButton; }
    juce::DrawableButton& getRefreshButton() noexcept { return refreshButton; }
    juce::DrawableButton& getFavouritesButton() noexcept { return favouritesButton; }
    juce::DrawableButton& getMenuButton() noexcept { return menuButton; }
    juce::TextButton& getDebugButton() noexcept { return debugButton; }
    PresetQuickLaunch& getQuickLaunch() noexcept { return *quickLaunch; }
    juce::Component& getModulationStrip() noexcept { return *modRow; }
    NotificationScreen& getNotificationScreen() noexcept { return *notificationScreen; }
    juce::TooltipWindow& getTooltipWindow() noexcept { return *tooltipWindow; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    void buttonClicked (juce::Button*) override;

private:
    void timerCallback() override { tick(); }

    /** Puts `panel` into a settings window titled `title` inside a new Screen
        opened for this editor. */
    void openPanel (juce::Component* panel, const juce::String& title);
    void renderVignette();
    /** Lays the vignette over the layout's drawing, copied onto the device's
        pixels where the renderer is the software one. */
    void drawVignette (juce::Graphics& g);
    /** Icons, tooltips, colours and connected edges of the header's buttons. */
    void styleHeaderButtons();

    juce::WeakReference<InternalPlugin> processor;
    InternalPlugin* rawProcessor = nullptr;
    std::unique_ptr<juce::Component> content;

    std::unique_ptr<KW_Button> enabledButton, liveButton;
    juce::DrawableButton automationToolsButton { "Automation Tools", juce::DrawableButton::ImageFitted };
    std::unique_ptr<juce::Component> modRow;
    std::unique_ptr<NotificationScreen> notificationScreen;
    std::unique_ptr<MetronomeWidget> metronome;
    juce::DrawableButton favouritesButton { "favorites", juce::DrawableButton::ImageFitted };
    std::unique_ptr<PresetQuickLaunch> quickLaunch;
    std::unique_ptr<PresetsComboBox> presetBox;
    juce::TextButton nextButton { ">" }, previousButton { "<" };
    juce::DrawableButton saveButton { "save program", juce::DrawableButton::ImageFitted };
    juce::DrawableButton refreshButton { "Refresh", juce::DrawableButton::ImageFitted };
    juce::DrawableButton menuButton { "menu", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageFitted };
    juce::TextButton debugButton { "DEBUG" };
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    bool presetControlsVisible = true;
    float designWidth = 300.0f, designHeight = 200.0f;
    bool miniView = false;
    int headerState = 0;

    juce::Image background;
    juce::Image backgroundFull; ///< the vignette on the device pixels the layout covers
    /** The layout's coordinates to backgroundFull's pixels. */
    juce::AffineTransform backgroundFullTransform;
    bool backgroundDirty = true;
    juce::Point<int> lastScreenPosition;
    float physicalPixelScale = 1.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AP_Layout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};

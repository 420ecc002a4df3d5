/*
 * Lays out a plugin editor: a header row of switches, preset controls and a menu above a product
 * component it owns, with an optional favourites row and modulation strip below, and paints a
 * state glow and a cached vignette over it all. The constructor builds and styles the children.
 * resized places them at fixed pixel positions and then sizes the layout itself to the content's
 * design size plus the rows on show, which makes the editor lay out again. Button clicks and the
 * main menu's asynchronous result open panels through Screen, change presets on the processor or
 * flip shared debug flags. tick follows the processor's live and enabled parameters and the
 * window's screen position, and paintOverChildren draws the dimming, glow, outline and vignette on
 * top of the children.
 */
#include "shell/AP_Layout.h"

#include "core/InternalPlugin.h"
#include "services/MySharedData.h"
#include "shell/AudioSettingsLayout.h"
#include "shell/ColorShifter.h"
#include "shell/HeaderPanels.h"
#include "shell/MetronomeWidget.h"
#include "shell/NotificationScreen.h"
#include "shell/PresetQuickLaunch.h"
#include "shell/Screen.h"
#include "ui/CustomMenuItem.h"
#include "ui/EdgeFadeFilter.h"
#include "ui/ImageBlit.h"
#include "ui/KW_Button.h"
#include "ui/PresetsComboBox.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"
#include "ui/UiSession.h"

#include <cmath>

namespace
{
// Icons of the style sheet's set that the header and its menu show.
namespace Icon
{
constexpr int save = 20;
constexpr int menu = 45;
constexpr int account = 53;
constexpr int browse = 78;
constexpr int admin = 85;
constexpr int colours = 88;
constexpr int audio = 89;
constexpr int refresh = 91;
constexpr int modulation = 94;
} // namespace Icon

// Scale handed to every SettingsWindow that openPanel creates.
constexpr float panelScale = 1.25f;
// Every header button is a square of this many pixels, placed this many pixels below the layout's
// top.
constexpr int buttonSize = 21;
constexpr int buttonY = 2;

StyleSheet* defaultStyleSheet()
{
    // Null when the default look-and-feel is not a StyleSheet, so callers must check it before
    // reaching for its icons.
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

/** A copy of icon `number` (an empty path without the framework's look). */
juce::DrawablePath iconCopy (int number)
{
    // Both failure cases give a default DrawablePath, so a button or menu item built from it shows
    // nothing rather than failing.
    auto* style = defaultStyleSheet();
    if (style == nullptr || ! juce::isPositiveAndBelow (number, FrameworkIcons::numIcons))
        return {};

    return juce::DrawablePath (style->icons[number]);
}

// The button is given this image both for its normal state and for its toggled-on state, so a
// toggle does not change the picture; only colours set elsewhere show the state.
void setIcon (juce::DrawableButton& button, const juce::Drawable& image)
{
    // The same picture off and on.
    button.setImages (&image, nullptr, nullptr, nullptr, &image);
}

void setIcon (juce::DrawableButton& button, int number)
{
    // The copy lives only for this call, which relies on setImages taking its own copy of the
    // drawable.
    const auto image = iconCopy (number);
    setIcon (button, image);
}

bool offersAudioSettings (const InternalPlugin* processor)
{
    // With no processor there is nothing to route audio to, so the audio item stays out of the
    // menu and showAudioSettings does nothing.
    if (processor == nullptr)
        return false;

    const auto type = processor->wrapperType;
    // Only the standalone build or an undefined wrapper type offers audio settings; inside any
    // plugin host the host owns the audio device.
    return type == juce::AudioProcessor::wrapperType_Standalone
        || type == juce::AudioProcessor::wrapperType_Undefined;
}
} // namespace

//==============================================================================
AP_Layout::AP_Layout (juce::Component* contentToOwn, InternalPlugin* processorToEdit)
    : processor (processorToEdit),
      rawProcessor (processorToEdit),
      content (contentToOwn)
{
    // Every child below is built even without a processor; the ones that take one receive null and
    // the parameter buttons are bound to no parameter.
    auto* p = processorToEdit;

    enabledButton = std::make_unique<KW_Button> (p != nullptr ? &p->enabledParam : nullptr);
    liveButton = std::make_unique<KW_Button> (p != nullptr ? &p->liveParam : nullptr);
    modRow.reset (HeaderPanels::makeModulationStrip (p));
    notificationScreen = std::make_unique<NotificationScreen> (p);
    metronome = std::make_unique<MetronomeWidget>();
    quickLaunch = std::make_unique<PresetQuickLaunch> (p);
    presetBox = std::make_unique<PresetsComboBox> (p);
    // The tooltip window has no parent, so it floats on the desktop, and shows a tooltip after 700
    // ms of hovering.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 700);
    tooltipWindow->setOpaque (false);
    tooltipWindow->setWantsKeyboardFocus (false);

    // Children added with addChildComponent start hidden; resized shows the modulation strip and
    // the favourites row when their toggles are on, and the metronome is only placed while
    // something else has made it visible.
    addChildComponent (*notificationScreen);
    addChildComponent (*metronome);
    addChildComponent (*modRow);
    addAndMakeVisible (*enabledButton);
    addAndMakeVisible (*liveButton);
    addAndMakeVisible (automationToolsButton);
    addAndMakeVisible (favouritesButton);
    addChildComponent (*quickLaunch);

    // Added after the quick-launch row and before the preset box and buttons, so in the z-order
    // the content lies above the rows added before it and below the header controls added after
    // it.
    if (content != nullptr)
        addAndMakeVisible (*content);

    addAndMakeVisible (*presetBox);
    for (auto* b : std::initializer_list<juce::Button*> { &previousButton, &nextButton, &browseButton, &saveButton,
                                                          &refreshButton, &menuButton })
    {
        // The layout listens to its own buttons; buttonClicked tells them apart by address.
        addAndMakeVisible (*b);
        b->addListener (this);
    }
    automationToolsButton.addListener (this);
    favouritesButton.addListener (this);
    debugButton.addListener (this);

    // "Enabled" switches the product component on and off with it.
    enabledButton->onClick = [this]
    {
        // The click reads the parameter after the button has changed it; a value of 0 disables the
        // content, and a missing processor or content leaves everything as it was.
        if (auto* proc = getProcessor())
            if (content != nullptr)
                content->setEnabled (proc->enabledParam.getRealValue() != 0.0f);
    };

    // Icons come from the default look-and-feel, so it must already be a StyleSheet here or the
    // buttons get empty pictures.
    styleHeaderButtons();

    setPresetControlsVisible (true);
    // A 100 ms timer; the constructor also asks for keyboard focus so that keyPressed and
    // keyStateChanged reach the content.
    startTimer (100);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    // The content's size at construction becomes the design size that resized keeps it at, at
    // least 300 by 200, e.g. a 250 by 400 component gives 300 by 400.
    designWidth = (float) juce::jmax (content != nullptr ? content->getWidth() : 0, 300);
    designHeight = (float) juce::jmax (content != nullptr ? content->getHeight() : 0, 200);
    setSize ((int) designWidth, (int) designHeight);
}

void AP_Layout::styleHeaderButtons()
{
    // Automation tools: the modulation icon, a purple toggle.
    setIcon (automationToolsButton, Icon::modulation);
    // Clicking toggles its state, and resized reads that state to show or hide the modulation
    // strip.
    automationToolsButton.setTooltip ("Automation & Mods");
    automationToolsButton.setClickingTogglesState (true);
    automationToolsButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::purple);
    automationToolsButton.setColour (juce::TextButton::textColourOffId, juce::Colours::purple);
    automationToolsButton.setColour (juce::TextButton::textColourOnId,
                                     juce::Colours::purple.withMultipliedLightness (2.0f));

    previousButton.setTooltip ("Previous Preset");
    // Previous and next join the preset box on either side; the connected edges make the
    // look-and-feel draw them as one strip.
    previousButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    previousButton.setToggleState (true, juce::dontSendNotification);
    nextButton.setTooltip ("Next Preset");
    nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    nextButton.setToggleState (true, juce::dontSendNotification);

    setIcon (browseButton, Icon::browse);
    browseButton.setTooltip ("Browse presets");
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    browseButton.setToggleState (true, juce::dontSendNotification);

    setIcon (saveButton, Icon::save);
    saveButton.setTooltip ("Save preset");
    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.setToggleState (true, juce::dontSendNotification);

    setIcon (refreshButton, Icon::refresh);
    refreshButton.setTooltip ("Refresh\nRefresh this preset from the server");
    refreshButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    // The refresh button does not take keyboard focus, so clicking it leaves the focus where it
    // was.
    refreshButton.setWantsKeyboardFocus (false);

    // The favourites star: a yellow outline.
    {
        juce::Path star;
        // A five-pointed star with inner radius 5 and outer radius 10 centred at (10, 10), so it
        // fits a 20 by 20 box inside the 21-pixel button.
        star.addStar ({ 10.0f, 10.0f }, 5, 5.0f, 10.0f, 0.0f);
        juce::DrawablePath image;
        image.setPath (star);
        image.setStrokeThickness (2.0f);
        image.setStrokeFill (juce::Colours::yellow);
        image.setFill (juce::Colours::transparentBlack);
        setIcon (favouritesButton, image);
        // Its toggle state decides in resized whether the favourites row shows.
        favouritesButton.setClickingTogglesState (true);
    }

    setIcon (menuButton, Icon::menu);
    menuButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    // The gold is given zero alpha, so the menu button's toggled-on background draws nothing.
    menuButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold.withAlpha (0.0f));
    menuButton.setToggleState (true, juce::dontSendNotification);

    debugButton.setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
    debugButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::orange);
}

AP_Layout::~AP_Layout()
{
    // The timer stops first so that tick never runs on a half-destroyed layout.
    stopTimer();
    tooltipWindow.reset();

    // An open colour panel goes with the layout it recolours.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* shifter = dynamic_cast<ColorShifter*> (getChildComponent (i)))
            delete shifter;

    // Children go before the content so that nothing refers to it any more.
    removeAllChildren();
    // Each owned child is reset in turn while the content is still alive; the content goes last.
    presetBox.reset();
    quickLaunch.reset();
    modRow.reset();
    notificationScreen.reset();
    metronome.reset();
    enabledButton.reset();
    liveButton.reset();
    content.reset();
}

InternalPlugin* AP_Layout::getProcessor() const
{
    // All processor access goes through here, and every caller checks the result for null.
    return processor.get();
}

//==============================================================================
void AP_Layout::setPresetControlsVisible (bool shouldBeVisible)
{
    // The flag is kept so that resized can apply the same visibility again on every layout pass.
    presetControlsVisible = shouldBeVisible;

    // The favourites star hides with the preset controls, and resized hides the favourites row
    // with its toggle state.
    for (auto* c : std::initializer_list<juce::Component*> { presetBox.get(), &nextButton, &previousButton,
                                                             &refreshButton, &browseButton, &saveButton,
                                                             &favouritesButton })
        c->setVisible (shouldBeVisible);
}

void AP_Layout::setAutomationToolsVisible (bool shouldBeVisible)
{
    automationToolsButton.setVisible (shouldBeVisible);
}

bool AP_Layout::areAutomationToolsVisible() const noexcept
{
    // Reports the button's own visibility flag, not whether its strip is shown.
    return automationToolsButton.isVisible();
}

//==============================================================================
void AP_Layout::resized()
{
    // 1. Mini view: the content covers the whole editor, header included.
    if (miniView)
    {
        // In mini view the content is sized to the parent's whole area, converted into this
        // layout's coordinates, and brought to the front without focus; none of the header is
        // placed.
        if (content != nullptr)
        {
            if (auto* parent = getParentComponent())
                content->setBounds (getLocalArea (parent, parent->getLocalBounds()));
            content->toFront (false);
        }
        return;
    }

    // 2. Preset controls.
    setPresetControlsVisible (presetControlsVisible);

    // 3. The header row.
    const int w = getWidth();
    // Fixed positions, e.g. at width 608 the preset box takes x 254 to 354, previous sits at 233,
    // next at 354, browse at 379, save at 400, refresh at 421, the star at 450 and the menu at
    // 583.
    enabledButton->setBounds (4, buttonY, buttonSize, buttonSize);
    liveButton->setBounds (25, buttonY, buttonSize, buttonSize);
    presetBox->setBounds (w / 2 - 50, buttonY, 100, buttonSize);
    previousButton.setBounds (presetBox->getX() - buttonSize, buttonY, buttonSize, buttonSize);
    nextButton.setBounds (presetBox->getRight(), buttonY, buttonSize, buttonSize);
    browseButton.setBounds (nextButton.getRight() + 4, buttonY, buttonSize, buttonSize);
    saveButton.setBounds (browseButton.getRight(), buttonY, buttonSize, buttonSize);
    refreshButton.setBounds (saveButton.getRight(), buttonY, buttonSize, buttonSize);
    favouritesButton.setBounds (refreshButton.getRight() + 8, buttonY, buttonSize, buttonSize);
    menuButton.setBounds (w - buttonSize - 4, buttonY, buttonSize, buttonSize);
    // The metronome fills the 130 pixels left of the menu, only while it is visible.
    if (metronome->isVisible())
        metronome->setBounds (menuButton.getX() - 130, buttonY, 130, buttonSize);
    // Automation tools sit 16 pixels right of the live switch, at x 62.
    automationToolsButton.setBounds (liveButton->getRight() + 16, buttonY, buttonSize, buttonSize);

    // 4. The debug button while debugging.
    if (sharedData != nullptr && UiSession::get (*sharedData).debugView)
    {
        // The debug button is added on every pass while debugView is on; adding a child that is
        // already present is harmless in JUCE.
        addAndMakeVisible (debugButton);
        debugButton.setBounds (w - 40, 30, 35, buttonSize);
        debugButton.setAlwaysOnTop (true);
        if (content != nullptr)
            content->resized();
    }

    // 5. The favourites row.
    const bool showFavourites = favouritesButton.getToggleState();
    // The favourites row follows the star's toggle state on every pass.
    quickLaunch->setVisible (showFavourites);
    if (showFavourites)
        quickLaunch->setBounds (4, headerHeight, w - 8, quickLaunchHeight);

    // 6. The product component at its design size.
    const int contentY = showFavourites ? quickLaunch->getBottom() + 2 : headerHeight;
    // The content always gets its design size, 4 pixels in from the left, whatever the layout's
    // current width.
    const juce::Rectangle<int> contentArea (4, contentY, (int) designWidth, (int) designHeight);
    if (content != nullptr)
        content->setBounds (contentArea);

    // 7. The modulation strip.
    const bool showStrip = automationToolsButton.getToggleState();
    modRow->setVisible (showStrip);
    // Bottom edge so far: the content's bottom plus contentMargin, then the strip's height plus 2
    // pixels above and 2 below when it shows.
    int bottom = contentArea.getBottom() + contentMargin;
    if (showStrip)
    {
        modRow->setBounds (4, bottom + 2, w - 8, modulationStripHeight);
        bottom = modRow->getBottom() + 2;
    }

    // The notification screen always covers the whole layout, header included.
    notificationScreen->setBounds (getLocalBounds());

    // 8. The layout's own size follows; the editor lays out again.
    const int newWidth = contentArea.getWidth() + 8;
    if (bottom != getHeight() || newWidth != getWidth())
        setSize (newWidth, bottom);
}

void AP_Layout::childBoundsChanged (juce::Component* child)
{
    // Only the content and the favourites row change what resized computes; other children moving
    // do not trigger a new layout.
    if (child != nullptr && (child == content.get() || child == quickLaunch.get()))
        resized();
}

//==============================================================================
void AP_Layout::openPanel (juce::Component* panel, const juce::String& title)
{
    // The Screen owns the window and the window the panel; all go together
    // when the user clicks beside the panel or closes it. Without a
    // compositing manager it dims this editor's window.
    new Screen (new SettingsWindow (title, panel, panelScale), this);
}

void AP_Layout::buttonClicked (juce::Button* button)
{
    auto* proc = getProcessor();

    // The menu result arrives after this method has returned, so the callback holds a SafePointer
    // and drops the result if the layout was deleted meanwhile.
    if (button == &menuButton)
    {
        juce::Component::SafePointer<AP_Layout> safeThis (this);
        buildMainMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                                       [safeThis] (int result)
                                       {
                                           if (auto* layout = safeThis.getComponent())
                                               menuItemChosen (result, layout);
                                       });
    }
    else if (button == &saveButton)
    {
        openPanel (HeaderPanels::makePresetSavePanel (proc), "Save Preset");
        // Only the save button re-runs the layout after opening its panel; every branch ends with
        // a repaint.
        resized();
    }
    else if (button == &browseButton)
    {
        // The panel title is the processor's name plus " Presets", or "Plugin Presets" without a
        // processor.
        openPanel (HeaderPanels::makePresetBrowser (proc),
                   (proc != nullptr ? proc->getName() : juce::String ("Plugin")) + " Presets");
    }
    else if (button == &nextButton)
    {
        // Preset stepping and refresh are silently ignored without a processor.
        if (proc != nullptr)
            proc->loadNextPreset();
    }
    else if (button == &previousButton)
    {
        if (proc != nullptr)
            proc->loadPreviousPreset();
    }
    else if (button == &refreshButton)
    {
        if (proc != nullptr)
            proc->refreshCurrentPreset();
    }
    else if (button == &automationToolsButton || button == &favouritesButton)
    {
        // Both toggles have already flipped when this runs, so resized shows or hides the strip or
        // the favourites row straight away.
        resized();
    }

    repaint();
}

juce::PopupMenu AP_Layout::buildMainMenu()
{
    juce::PopupMenu menu;

    // Each custom item carries an icon copy; a missing StyleSheet gives it an empty picture but
    // the item still shows.
    menu.addCustomItem (accountItem, std::make_unique<CustomMenuItem> (iconCopy (Icon::account), "My Account", false),
                        nullptr, "Account");

    if (offersAudioSettings (getProcessor()))
        menu.addCustomItem (audioItem, std::make_unique<CustomMenuItem> (iconCopy (Icon::audio), "Audio & Midi", false),
                            nullptr, "Audio & Midi");

    menu.addCustomItem (coloursItem, std::make_unique<CustomMenuItem> (iconCopy (Icon::colours), "Colors", false),
                        nullptr, "Colors");
    menu.addCustomItem (mixModsItem, std::make_unique<CustomMenuItem> (iconCopy (Icon::modulation), "Mix Mods", false),
                        nullptr, "Mods");

    auto* shared = sharedData.get();
    // The admin submenu only appears for a developer account in the shared data.
    if (shared != nullptr && shared->isDeveloperAccount())
    {
        // The admin items share the text colour, each turned a little further round the hue wheel,
        // 0.02 per item, so neighbouring items are told apart.
        const auto c = findColour (StyleSheet::textColourId);
        juce::PopupMenu admin;
        admin.addColouredItem (showDebugItem, "Show Debug", c, true, false);
        admin.addColouredItem (refreshCurrentItem, "Refresh Current Preset", c.withRotatedHue (0.02f), true, false);
        admin.addColouredItem (refreshAllItem, "Refresh All Presets", c.withRotatedHue (0.04f), true, false);
        admin.addColouredItem (downloadAllItem, "Download All Pack Presets", c.withRotatedHue (0.06f), true, false);
        admin.addColouredItem (exportCurrentItem, "Export Current", c.withRotatedHue (0.08f), true, false);
        admin.addColouredItem (exportAllItem, "Export All Packs", c.withRotatedHue (0.10f), true, false);
        // These two items show a tick that mirrors the current flag, which menuItemChosen flips.
        admin.addColouredItem (noGraphPaintingItem, "No Graph Painting", juce::Colours::orange, true,
                               UiSession::get (*shared).noGraphPainting);
        admin.addColouredItem (noAudioProcessingItem, "No Audio Processing", juce::Colours::orange, true,
                               shared->noAudioProcessing.load());

        menu.addSubMenu ("Admin", admin, true, std::make_unique<juce::DrawablePath> (iconCopy (Icon::admin)), false);
    }

    return menu;
}

void AP_Layout::menuItemChosen (int result, AP_Layout* layout)
{
    // A result of 0 is what JUCE reports when the menu is dismissed without a choice.
    if (layout == nullptr || result == 0)
        return;

    auto* proc = layout->getProcessor();
    auto* shared = layout->sharedData.get();

    switch (result)
    {
        case accountItem:
            layout->openPanel (HeaderPanels::makeAccountPanel (proc), "My Account");
            break;

        case audioItem:
            layout->showAudioSettings();
            break;

        case coloursItem:
        {
            auto seed = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColourId);
            auto* shifter = new ColorShifter (seed);
            layout->addAndMakeVisible (shifter);
            shifter->setBounds (layout->getWidth() / 2 - 75, 0, 150, 150);
            shifter->grabKeyboardFocus();
            break;
        }

        case mixModsItem:
            // Setting the toggle without notification keeps buttonClicked from running; resized is
            // called by hand so the strip appears.
            layout->automationToolsButton.setToggleState (true, juce::dontSendNotification);
            layout->resized();
            break;

        case showDebugItem:
            // A debug component, when the processor makes one, opens as a panel; the debug view
            // flag flips either way.
            if (proc != nullptr)
                if (auto* debug = proc->createDebugComponent())
                    layout->openPanel (debug, "DEBUG");

            if (shared != nullptr)
                UiSession::get (*shared).debugView = ! UiSession::get (*shared).debugView;

            // The content lays out again first, then the layout, so the debug button and any size
            // changes apply at once.
            if (layout->content != nullptr)
                layout->content->resized();
            layout->resized();
            layout->resized();
            break;

        case refreshCurrentItem:
        case refreshAllItem:
        case downloadAllItem:
        case exportCurrentItem:
        case exportAllItem:
            if (proc != nullptr)
                proc->rescanContent (result - refreshCurrentItem);
            break;

        case noGraphPaintingItem:
            if (shared != nullptr)
                UiSession::get (*shared).noGraphPainting = ! UiSession::get (*shared).noGraphPainting;
            break;

        case noAudioProcessingItem:
            // The atomic is read and then written, flipping the shared flag.
            if (shared != nullptr)
                shared->noAudioProcessing = ! shared->noAudioProcessing.load();
            break;

        default:
            break;
    }
}

void AP_Layout::showAudioSettings()
{
    // Checked again here because this can be reached without the menu, which only lists the item
    // when it applies.
    if (! offersAudioSettings (getProcessor()))
        return;

    openPanel (new AudioSettingsLayout(), "Audio & Midi");
}

//==============================================================================
void AP_Layout::tick()
{
    // Header state: 2 while live, 1 while switched off, 0 otherwise. Live is tested first, so a
    // processor both live and off shows as live; a repaint happens only when the state changes.
    if (auto* proc = getProcessor())
    {
        const float live = proc->liveParam.getRealValue();
        const float enabled = proc->enabledParam.getRealValue();

        if (live == 1.0f && headerState != 2)
        {
            headerState = 2;
            repaint();
        }
        else if (enabled == 0.0f && headerState != 1)
        {
            headerState = 1;
            repaint();
        }
        else if (live != 1.0f && enabled != 0.0f && headerState != 0)
        {
            headerState = 0;
            repaint();
        }
    }

    // Focus wishes are set again on every tick.
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    if (auto* top = getTopLevelComponent())
    {
        // The vignette's centre depends on where the window sits on its monitor, so a moved window
        // marks it for rebuilding.
        const auto position = top->getScreenPosition();
        if (position != lastScreenPosition)
        {
            lastScreenPosition = position;
            backgroundDirty = true;
            repaint();
        }
    }
}

//==============================================================================
void AP_Layout::paint (juce::Graphics& g)
{
    // Records the physical pixel scale of the context being painted, which renderVignette uses to
    // pick its image size.
    physicalPixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    shiftColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void AP_Layout::renderVignette()
{
    // Rendered at a quarter of the layout's size on displays of scale 2 or more and at half
    // otherwise, e.g. 608 wide at scale 1 gives 304 pixels; at least 1 pixel each way.
    const float f = physicalPixelScale >= 2.0f ? 0.25f : 0.5f;
    const int imageWidth = juce::jmax (1, (int) ((float) getWidth() * f));
    const int imageHeight = juce::jmax (1, (int) ((float) getHeight() * f));

    // The cached image stays while it is clean, valid and of the same width.
    if (! backgroundDirty && background.isValid() && background.getWidth() == imageWidth)
        return;

    background = juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true);

    const auto bounds = getBounds().toFloat();
    const auto monitor = getParentMonitorArea().toFloat();
    const auto screen = getScreenBounds().toFloat();
    // The gradient's centre is the layout's centre moved half of the way from its screen centre to
    // the monitor's centre, in image pixels, e.g. monitor centre x 960, screen centre x 760,
    // bounds x 0 and width 608 at f 0.5 give (100 + 304) × 0.5 = 202.
    const float cx = ((monitor.getCentreX() - screen.getCentreX()) * 0.5f + bounds.getX() + bounds.getWidth() / 2.0f) * f;
    const float cy = ((monitor.getCentreY() - screen.getCentreY()) * 0.5f + bounds.getY() + bounds.getHeight() / 2.0f) * f;
    const juce::Point<float> outer (cx + (bounds.getX() + bounds.getWidth() / 2.0f) * f,
                                    cy + (bounds.getY() + bounds.getHeight() / 2.0f) * f);

    const auto base = findColour (StyleSheet::backgroundColourId);
    const float w = (float) getWidth();
    // Edge strength rises with width: 0 below 500 pixels, linear up to 0.5 at 800, e.g. 650 gives
    // 150 × 0.5 / 300 = 0.25.
    const float alpha = w >= 800.0f ? 0.5f : (w >= 500.0f ? (w - 500.0f) * 0.5f / 300.0f : 0.0f);

    // A radial gradient from an almost clear white centre out to a darkened, hue-shifted
    // background colour at the outer point.
    juce::ColourGradient gradient (juce::Colours::white.withAlpha (0.01f), cx, cy,
                                   base.withAlpha (alpha).withMultipliedBrightness (0.5f).withRotatedHue (0.1f),
                                   outer.x, outer.y, true);
    gradient.addColour (0.5, base.withAlpha (0.025f));
    gradient.addColour (0.8, base.withAlpha (alpha * 0.66f).withRotatedHue (0.05f));

    juce::Graphics ig (background);
    ig.setGradientFill (gradient);
    ig.fillAll();
    backgroundDirty = false;
}

void AP_Layout::paintOverChildren (juce::Graphics& g)
{
    auto* proc = getProcessor();
    // Without a processor the layout paints as enabled and not live.
    const float ev = proc != nullptr ? proc->enabledParam.getRealValue() : 1.0f;
    const float lv = proc != nullptr ? proc->liveParam.getRealValue() : 0.0f;

    // 1. A switched-off processor dims everything under the header.
    if (ev == 0.0f)
    {
        // The top 24 pixels, the header, stay undimmed.
        g.setColour (findColour (StyleSheet::deepColourId).withAlpha (0.33f));
        g.fillRect (0, 24, getWidth(), getHeight() - 24);
    }

    // 2./3. The header glow in the live or switched-off colour.
    juce::Colour c = juce::Colours::transparentBlack;
    // Live wins over switched off, matching tick; the colour comes from the parameter's value
    // object, or stays transparent without one.
    if (proc != nullptr && lv != 0.0f)
        c = proc->liveParam.getValueObject() != nullptr ? proc->liveParam.getValueObject()->getColour() : c;
    else if (proc != nullptr && ev == 0.0f)
        c = proc->enabledParam.getValueObject() != nullptr ? proc->enabledParam.getValueObject()->getColour() : c;

    // The glow is a vertical band from the live switch's bottom, strongest in its middle, fading
    // out 11 pixels below it.
    const float glowEnd = (float) liveButton->getBottom() + 11.0f;
    juce::ColourGradient glow (c.withAlpha (0.25f), 0.0f, 0.0f, c.withAlpha (0.0f), 0.0f, glowEnd, false);
    glow.addColour (0.5, c);
    glow.addColour (0.7, c);
    g.setGradientFill (glow);
    g.fillRect (0, liveButton->getBottom() + 1, getWidth(), 10);

    // 4. The outline around the switches that are on show.
    juce::Rectangle<int> outline;
    // When live both switches are outlined, when switched off only the enabled one; otherwise the
    // rectangle stays empty and no outline is drawn.
    if (lv != 0.0f)
        outline = enabledButton->getBounds().getUnion (liveButton->getBounds());
    else if (ev == 0.0f)
        outline = enabledButton->getBounds();

    if (! outline.isEmpty())
    {
        const auto r = outline.expanded (2).toFloat();
        g.setGradientFill (glow);
        g.drawRoundedRectangle (r.withWidth (juce::jmax (0.0f, r.getWidth())).withHeight (juce::jmax (0.0f, r.getHeight())),
                                8.0f, 2.25f);
    }

    // 5. The vignette.
    drawVignette (g);
}

// The vignette, rendered small and cached; its enlargement is cached
// too, on the device pixels the layout covers (its scale and the fraction
// of a pixel it is placed at included), so that a frame copies it over
// the window without resampling it (the graphs repaint under it 40 times
// a second).
void AP_Layout::drawVignette (juce::Graphics& g)
{
    // juce::Image copies share their pixels, so comparing this copy with background after
    // renderVignette shows whether it made a new image.
    const auto small = background;
    renderVignette();

    auto toImage = juce::AffineTransform();
    juce::Rectangle<int> full (juce::jmax (1, getWidth()), juce::jmax (1, getHeight()));
    const auto device = EdgeFadeFilter::getDeviceTransform (g);
    // The enlargement is only cached on device pixels when the context's transform is a pure
    // positive scale plus translation, with no rotation or shear.
    const bool onDevice = device && std::abs (device->mat01) < 1.0e-5f && std::abs (device->mat10) < 1.0e-5f
                          && device->mat00 > 0.0f && device->mat11 > 0.0f;

    if (onDevice)
    {
        // Whole pixels of the translation only move the image.
        const auto& t = *device;
        // Keeps the fraction of a translation, with values just under a whole number counting as
        // whole, e.g. 10.4 gives 0.4 and 9.9995 gives about 0.
        const auto fraction = [] (float v) { return v - std::floor (v + 1.0e-3f); };
        toImage = juce::AffineTransform (t.mat00, 0.0f, fraction (t.mat02), 0.0f, t.mat11, fraction (t.mat12));
        const auto covered = getLocalBounds().toFloat().transformedBy (toImage);
        // The cached image covers the layout's bounds under that scale and fractional offset,
        // rounded up, e.g. width 608 at scale 1.5 with offset 0.5 covers 912.5 and gets 913
        // pixels.
        full = { juce::jmax (1, (int) std::ceil (covered.getRight() - 1.0e-3f)), juce::jmax (1, (int) std::ceil (covered.getBottom() - 1.0e-3f)) };
    }

    // Only scale and translation are compared, since onDevice has ruled out the other entries.
    const auto same = [] (const juce::AffineTransform& a, const juce::AffineTransform& b)
    {
        constexpr float tolerance = 1.0e-4f;
        return std::abs (a.mat00 - b.mat00) < tolerance && std::abs (a.mat02 - b.mat02) < tolerance
               && std::abs (a.mat11 - b.mat11) < tolerance && std::abs (a.mat12 - b.mat12) < tolerance;
    };

    // Rebuilt when the small image changed, the covered size changed or the scale or fractional
    // offset moved by more than the tolerance; otherwise the last frame's enlargement is reused.
    if (small != background || backgroundFull.getBounds() != full || ! same (backgroundFullTransform, toImage))
    {
        backgroundFull = juce::Image (juce::Image::ARGB, full.getWidth(), full.getHeight(), true);
        backgroundFullTransform = toImage;
        juce::Graphics fg (backgroundFull);
        fg.addTransform (toImage);
        fg.drawImage (background, getLocalBounds().toFloat());
    }

    g.setOpacity (1.0f);

    if (! onDevice)
    {
        // ImageBlit's result decides whether JUCE's own drawing is used instead.
        if (! ImageBlit::drawImageAt (g, backgroundFull, 0, 0))
            g.drawImageAt (backgroundFull, 0, 0);
        return;
    }

    // Back through the layout's transform onto whole device pixels; the
    // renderer copies an image placed within an eighth of a pixel above a
    // whole one, and the 1/512 keeps rounding on that side.
    constexpr float nudge = 1.0f / 512.0f;
    const auto back = juce::AffineTransform::translation (nudge, nudge).followedBy (toImage.inverted());
    if (! ImageBlit::drawImageTransformed (g, backgroundFull, back))
        g.drawImageTransformed (backgroundFull, back);
}

//==============================================================================
bool AP_Layout::keyPressed (const juce::KeyPress& key)
{
    // Keys go to the content only; the layout consumes none itself.
    return content != nullptr && content->keyPressed (key);
}

bool AP_Layout::keyStateChanged (bool isKeyDown)
{
    // While a text editor has focus, key changes are not handled here, so typing does not touch
    // mapped parameters.
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    // A mapped key that is no longer held is released on its parameter.
    if (auto* proc = getProcessor())
    {
        // Every parameter with a valid mapped key that is not held down gets a release; presses
        // are not sent from here.
        for (int i = 0; i < proc->getNumParams(); ++i)
        {
            if (auto* param = proc->getParam (i))
            {
                const auto key = param->getMappedKey();
                if (key.isValid() && ! key.isCurrentlyDown())
                    param->handleKey (key, false);
            }
        }
    }

    return content != nullptr && content->keyStateChanged (isKeyDown);
}

#pragma once

#include "ui/ColorShiftingComponent.h"

/** The frame in which secondary panels open: a 24-pixel title bar with a close
    button "X" and a "Desktop" button, and one owned content component drawn at
    a scale, at (4, 28) in the window.

    It normally lives inside the editor (usually in an overlay screen); the
    "Desktop" button, a press on the title bar, or the process losing the
    foreground (or nothing having keyboard focus) tears it off onto the desktop
    as a floating, always-on-top window, never back. Hiding its content, or
    "X", deletes it (on the next message-loop turn, so that the caller of
    either is never left inside a deleted object).

    Every component torn off this way is recorded; `removeAllFromDesktop`
    closes them all when the master processor goes. Message thread. */
class SettingsWindow : public ColorShiftingComponent,
                       public juce::ComponentListener,
                       public juce::Timer,
                       public juce::FocusChangeListener
{
public:
    /** Takes ownership of `content` (may be null). `scale` is multiplied by
        the desktop's global scale factor. The caller adds the window to a
        parent. */
    SettingsWindow (const juce::String& title, juce::Component* content, float scale);
    ~SettingsWindow() override;

    /** Moves `c` out of its parent onto the desktop as a temporary, always-on-top
        window at the same place on screen, records it and brings it to the
        front. Nothing when it is already on the desktop. */
    static void moveToDesktop (juce::Component* c);

    /** Takes every recorded component off the desktop and deletes it: nobody
        else owns a torn-off window, and its content may refer to the processor
        that is going. Called through the engine when the master processor is
        deleted. */
    static void removeAllFromDesktop();

    /** The recorded components that still exist. */
    static juce::Array<juce::Component*> getFloatingWindows();

    juce::Component* getContent() const noexcept { return content.get(); }
    const juce::String& getTitle() const noexcept { return title; }
    float getScale() const noexcept { return scale; }

    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::DrawableButton& getDesktopButton() noexcept { return desktopButton; }

    /** Deletes the window on the next message-loop turn. */
    void closeSoon();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void componentVisibilityChanged (juce::Component& component) override;
    void timerCallback() override;
    void globalFocusChanged (juce::Component*) override {}

    /** The title bar's height; a press above 30 pixels tears the window off. */
    static constexpr int titleBarHeight = 24;

private:
    juce::String title;
    std::unique_ptr<juce::Component> content;
    juce::TextButton closeButton { "X" };
    juce::DrawableButton desktopButton { "Desktop", juce::DrawableButton::ImageFitted };
    juce::ComponentDragger dragger;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};

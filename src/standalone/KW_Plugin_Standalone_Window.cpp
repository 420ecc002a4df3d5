#include "standalone/KW_Plugin_Standalone_Window.h"

#include "services/MySharedData.h"

namespace
{
/** The framework's window background colour id. */
constexpr int frameworkBackgroundColourId = 10000;
} // namespace

KW_Plugin_Standalone_Window::KW_Plugin_Standalone_Window (const juce::String& title,
                                                          juce::AudioProcessorEditor* editor,
                                                          std::shared_ptr<MySharedData> shared)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::allButtons, true),
      sharedData (std::move (shared))
{
    setTitleBarHeight (titleBarHeight);
    setResizable (true, false);

    const int editorWidth = editor != nullptr ? editor->getWidth() : 0;
    const int editorHeight = editor != nullptr ? editor->getHeight() : 0;
    centreWithSize (juce::jmax (editorWidth, 500), juce::jmax (editorHeight, 200));
    setWantsKeyboardFocus (true);

    if (editor != nullptr)
    {
        // Resizes the window around the editor, keeping its top-left corner.
        setContentOwned (editor, true);
        editor->resized();
    }

    setVisible (true);
}

KW_Plugin_Standalone_Window::~KW_Plugin_Standalone_Window()
{
    clearContentComponent();
}

void KW_Plugin_Standalone_Window::paint (juce::Graphics& g)
{
    auto& look = getLookAndFeel();
    g.fillAll (look.findColour (frameworkBackgroundColourId));

    if (! isFullScreen())
        look.drawResizableWindowBorder (g, getWidth(), getHeight(), getBorderThickness(), *this);

    const auto titleArea = getTitleBarArea();

    if (titleArea.isEmpty())
        return;

    // The title text goes between the title-bar buttons (they sit on the right).
    int titleRight = titleArea.getWidth() - 6;

    for (auto* button : { getMinimiseButton(), getMaximiseButton(), getCloseButton() })
        if (button != nullptr)
            titleRight = juce::jmin (titleRight, button->getX() - button->getX() / 8);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (titleArea);
    g.setOrigin (titleArea.getPosition());
    look.drawDocumentWindowTitleBar (*this, g, titleArea.getWidth(), titleArea.getHeight(),
                                     6, juce::jmax (1, titleRight - 6), nullptr, false);

    if (statusNote.isNotEmpty())
    {
        g.setColour (findColour (juce::DocumentWindow::textColourId).withMultipliedAlpha (0.75f));
        g.setFont ((float) titleArea.getHeight() * 0.6f);
        g.drawText (statusNote, 8, 0, titleArea.getWidth() / 3, titleArea.getHeight(), juce::Justification::centredLeft, true);
    }
}

void KW_Plugin_Standalone_Window::setStatusNote (const juce::String& note)
{
    if (note != statusNote)
    {
        statusNote = note;
        repaint();
    }
}

void KW_Plugin_Standalone_Window::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

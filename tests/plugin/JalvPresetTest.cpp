// The built LV2 plug-in in jalv, a real LV2 host run as a user runs it, with a
// preset loaded from its editor's preset box: the box names the preset without
// a change mark until the user changes something, also while the preset's
// modulators move band values with the audio running. What the box shows is
// told apart by the same editor made in this process: fresh, with the preset
// loaded, and changed after the load.

#include "eq/OrvaneEQAP.h"
#include "eq_editor/OrvaneEditor.h"
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "shell/AP_Editor.h"
#include "shell/AP_Layout.h"
#include "support/TestDisplay.h"
#include "support/TestEnvironment.h"
#include "ui/KW_Slider.h"
#include "ui/PresetsComboBox.h"

#include <gtest/gtest.h>

#include <array>

#include "plugin/ExternalHost.h"
#include "plugin/HostedPlugins.h"
#include "plugin/JalvSession.h"
#include "plugin/ScreenCapture.h"
#include "plugin/ServerInput.h"

using namespace hosted;

namespace
{
constexpr int timeoutMs = 60000;
const juce::String presetName ("Eight LFOs"), packName ("Movers");

/** The preset of eight LFOs, each moving a band's frequency or level, that
    the benchmarks play (bench/standalone_eight_lfos.fx, saved before any
    audio ran), under its own name in the pack "Movers" of the presets folder
    `presets` ("<data root>/Presets"). */
void writeEightLfos (const juce::File& presets)
{
    const auto source = juce::File (ORVANE_TEST_DATA_DIR).getChildFile ("../../bench/standalone_eight_lfos.fx");
    auto xml = juce::XmlDocument::parse (source);
    ASSERT_NE (xml, nullptr) << source.getFullPathName();
    xml->setAttribute ("name", presetName);
    xml->setAttribute ("pack", packName);
    xml->setAttribute ("product_name", "Orvane EQ");

    const auto file = presets.getChildFile ("Orvane EQ").getChildFile (packName).getChildFile (presetName + ".fx");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (xml->writeTo (file));
}

/** What the box shows, as pictures of this process's editor. */
struct BoxPictures
{
    enum Kind
    {
        fresh,
        loaded,
        changed
    };

    std::array<juce::Image, 3> editor;
    /** The box, the mix knob's centre and the editor's size, in the editor. */
    juce::Rectangle<int> box, size;
    juce::Point<int> mixKnob;

    /** Share of the pixels of the box whose colour differs by more than 32
        in a channel between `screen` (the box and a pixel around it, as the
        screen shows them) shifted by `shift`, and picture `kind`. */
    double mismatch (const juce::Image& screen, Kind kind, juce::Point<int> shift) const
    {
        int differing = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto p = screen.getPixelAt (x - box.getX() + 1 + shift.x, y - box.getY() + 1 + shift.y);
                const auto q = editor[(size_t) kind].getPixelAt (x, y);
                const int worst =
                    juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()));
                differing += worst > 32 ? 1 : 0;
            }
        return (double) differing / (double) juce::jmax (1, box.getWidth() * box.getHeight());
    }

    /** The picture the box on `screen` is nearest to, a pixel's shift either
        way allowed (a window's paint draws text a little differently from a
        snapshot). */
    Kind nearest (const juce::Image& screen) const
    {
        auto best = fresh;
        double bestMismatch = 2.0;
        for (auto kind : { fresh, loaded, changed })
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (const auto m = mismatch (screen, kind, { dx, dy }); m < bestMismatch)
                    {
                        bestMismatch = m;
                        best = kind;
                    }
        return best;
    }
};

/** This process's editor in a window of its own, fresh, with the preset
    loaded and with its mix turned down; empty pictures where the box never
    read what it should. */
BoxPictures takeBoxPictures()
{
    BoxPictures pictures;
    std::unique_ptr<OrvaneEQAP> processor (dynamic_cast<OrvaneEQAP*> (createPluginFilter()));
    processor->setAsMasterProcessor (true);
    processor->refreshPresetList();

    // At its design size, as jalv opens it with fresh data roots: an editor
    // opens at the width the last one was left at.
    if (auto shared = getSharedData())
    {
        const juce::ScopedLock sl (MySharedData::getSettingsLock());
        shared->getSettings (processor->getName()).removeProperty ("width", nullptr);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    auto* content = frame != nullptr ? dynamic_cast<OrvaneEditor*> (frame->getContent()) : nullptr;
    if (content == nullptr)
        return pictures;

    juce::Component window;
    window.setBounds (editor->getBounds().withPosition (20, 20));
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
    orvane::test::runMessageLoopUntil ([&] { return window.isShowing(); }, timeoutMs);
    window.addAndMakeVisible (*editor);

    auto& box = frame->getLayout().getPresetBox();
    const auto pictureOnceTheBoxReads = [&] (const juce::String& text, const char* shotName)
    {
        if (! orvane::test::runMessageLoopUntil ([&] { return box.getDisplayText() == text; }, timeoutMs))
            return juce::Image();

        // A snapshot shows the frame made a paint before: the second one
        // shows the newest.
        editor->createComponentSnapshot (editor->getLocalBounds());
        auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
        writePng (picture, shotName);
        return picture;
    };

    pictures.editor[BoxPictures::fresh] = pictureOnceTheBoxReads (" presets ", "jalv_preset_reference_fresh");
    processor->loadPreset (presetName, false);
    pictures.editor[BoxPictures::loaded] = pictureOnceTheBoxReads (presetName, "jalv_preset_reference_loaded");
    auto& mix = localParameter (*processor, "Mix");
    mix.setValueNotifyingHost (mix.getValue() * 0.5f);
    pictures.editor[BoxPictures::changed] =
        pictureOnceTheBoxReads ("*" + presetName + "*", "jalv_preset_reference_changed");

    pictures.box = editor->getLocalArea (&box, box.getLocalBounds());
    pictures.mixKnob =
        editor->getLocalArea (&content->getMixKnob(), content->getMixKnob().getLocalBounds()).getCentre();
    pictures.size = editor->getLocalBounds();

    window.removeChildComponent (editor.get());
    window.removeFromDesktop();
    processor->editorBeingDeleted (editor.get());
    return pictures;
}

void serverPress (const char* keysym)
{
    serverKey (keysym, true);
    serverKey (keysym, false);
}

/** The menus the program shows: its viewable windows but those as wide as
    the editor's (jalv's own window, the editor and the windows that embed it,
    which GTK maps in its own time). */
int countMenus (ChildProgram& program, const ScreenWindow& editor)
{
    int n = 0;
    for (const auto& w : findWindowsOfProcess (program.getPid()))
        n += w.viewable && w.bounds.getWidth() != editor.bounds.getWidth() ? 1 : 0;
    return n;
}
class JalvPreset : public InJalv<>
{
};
} // namespace

TEST_F (JalvPreset, AModulatedPresetLoadedFromTheBoxShowsItsNameUnmarkedUntilAnEdit)
{
    // The same preset for jalv and for this process.
    JalvSession jalv ("preset");
    writeEightLfos (jalv.getUserDataRoot().getChildFile ("Presets"));
    writeEightLfos (presetsFolder.get());

    const auto pictures = takeBoxPictures();
    for (const auto& picture : pictures.editor)
        ASSERT_TRUE (picture.isValid()) << "the box of this process's editor never read what it should";

    ASSERT_TRUE (jalv.start()) << jalv.getProblem();
    const auto window = jalv.waitForEditorWindow (timeoutMs);
    ASSERT_NE (window.id, 0u) << jalv.getHost().getOutput();
    ASSERT_EQ (window.bounds.getWidth(), pictures.size.getWidth());

    const auto shows = [&] { return pictures.nearest (captureWindowArea (window.id, pictures.box.expanded (1))); };
    const auto snapshot = [&] (const char* name) { writePng (captureWindowArea (window.id, pictures.size), name); };
    const auto pointerAside = [&] { serverPointerMove (window.id, { pictures.size.getWidth() - 60, 12 }); };

    ASSERT_TRUE (waitUntil ([&] { return shows() == BoxPictures::fresh; }, timeoutMs)) << "the box never showed";

    // Loaded from the box's menu: its first pack, the pack's only preset. As
    // a user does when a click opens nothing or the menu closes again at once
    // (JUCE's menu may take a release it sees only after the host's idle
    // turn for one outside it): try again.
    const bool packMenuOpen = waitUntil (
        [&]
        {
            if (countMenus (jalv.getHost(), window) == 0)
            {
                serverPointerMove (window.id, pictures.box.getCentre());
                serverLeftButton (true);
                serverLeftButton (false);
                if (! waitUntil ([&] { return countMenus (jalv.getHost(), window) > 0; }, 10000))
                    return false;
            }

            juce::Thread::sleep (700);
            if (countMenus (jalv.getHost(), window) == 0)
                return false;

            serverPress ("Down");
            serverPress ("Right");
            if (waitUntil ([&] { return countMenus (jalv.getHost(), window) > 1; }, 10000))
                return true;

            serverPress ("Escape");
            serverPress ("Escape");
            waitUntil ([&] { return countMenus (jalv.getHost(), window) == 0; }, 10000);
            return false;
        },
        timeoutMs);
    ASSERT_TRUE (packMenuOpen) << "the preset box's menu did not open its pack";
    serverPress ("Return");
    ASSERT_TRUE (waitUntil ([&] { return countMenus (jalv.getHost(), window) == 0; }, timeoutMs)) << "the menu stayed";
    pointerAside();

    const bool named = waitUntil ([&] { return shows() == BoxPictures::loaded; }, timeoutMs);
    snapshot ("jalv_preset_loaded");
    ASSERT_TRUE (named) << "the box never named the loaded preset";

    // Left alone with the LFOs running: the box checks the sound after every
    // parameter change and every two seconds anyway.
    int marked = 0;
    for (int i = 0; i < 20; ++i)
    {
        juce::Thread::sleep (200);
        marked += shows() == BoxPictures::changed ? 1 : 0;
    }
    snapshot ("jalv_preset_left_alone");
    EXPECT_EQ (marked, 0) << "the box marked the preset as changed with no edit";

    // The mix knob turned down from its full 100 %: now the mark shows.
    serverPointerMove (window.id, pictures.mixKnob);
    serverLeftButton (true);
    for (int step = 1; step <= 6; ++step)
    {
        juce::Thread::sleep (20);
        serverPointerMove (window.id, pictures.mixKnob.translated (0, 40 * step / 6));
    }
    serverLeftButton (false);
    pointerAside();

    const bool markedAfterEdit = waitUntil ([&] { return shows() == BoxPictures::changed; }, timeoutMs);
    snapshot ("jalv_preset_changed");
    EXPECT_TRUE (markedAfterEdit) << "the box did not mark the preset after the mix knob was turned";

    jalv.stop();
}

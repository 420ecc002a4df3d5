/*
 * Implements a look-and-feel whose colours all derive from one seed colour and whose text uses two
 * embedded typefaces shared across instances. setSeedColour builds a palette of derived shades and
 * writes it into the sheet's own colour ids and the V4 colour scheme. It then rebuilds the icons
 * and sets JUCE's widget colour ids from the same palette. The typefaces live in a process-wide
 * weak pointer guarded by a spin lock, so sheets alive at once share one pair and a later sheet
 * makes fresh faces. Font lookups choose the italic face by style word and set the sizes of menus,
 * combo boxes, labels and text buttons.
 */
#include "ui/StyleSheet.h"

#include "ui/UiDrawing.h"

#include <BinaryData.h>

#include <cmath>
#include <iostream>

namespace
{
/** The process-wide holder of the shared typefaces: style sheets share one
    pair while any of them lives; the next one after the last has gone makes
    fresh faces. */
struct TypefaceHolder
{
    juce::SpinLock lock;
    // Weak, so the faces go with the last sheet; read and written only under the lock.
    std::weak_ptr<StyleSheet::Typefaces> typefaces;
};

TypefaceHolder& getTypefaceHolder()
{
    // A function-local static: built on first use, with thread-safe initialisation.
    static TypefaceHolder holder;
    return holder;
}

/** True when `style` contains `word` as a whole word, case ignored. */
bool styleHasWord (const juce::String& style, const char* word)
{
    juce::StringArray words;
    // Splits on spaces, tabs, hyphens and underscores: "SemiBold-Italic" matches "Italic", while
    // "Italicized" does not.
    words.addTokens (style, " \t-_", {});

    for (const auto& w : words)
        if (w.equalsIgnoreCase (word))
            return true;

    return false;
}

// The V4 colour ids of JUCE classes this library does not otherwise include.
constexpr int keyboardWhiteNoteColourId = 0x1005000;
constexpr int keyboardBlackNoteColourId = 0x1005001;
constexpr int keyboardKeySeparatorColourId = 0x1005002;
constexpr int keyboardMouseOverKeyOverlayColourId = 0x1005003;
constexpr int keyboardKeyDownOverlayColourId = 0x1005004;
constexpr int keyboardShadowColourId = 0x1005006;
constexpr int keyboardUpDownButtonBackgroundColourId = 0x1004000;
constexpr int keyboardUpDownButtonArrowColourId = 0x1004001;
} // namespace

bool StyleSheet::Palette::operator== (const Palette& other) const noexcept
{
    // Exact colour equality over all size entries.
    for (int i = 0; i < size; ++i)
        if (colours[i] != other.colours[i])
            return false;

    return true;
}

//==============================================================================
std::shared_ptr<StyleSheet::Typefaces> StyleSheet::obtainTypefaces()
{
    auto& holder = getTypefaceHolder();
    const juce::SpinLock::ScopedLockType sl (holder.lock);

    // The lock makes checking and creating one step, so two threads cannot each make a pair.
    if (auto existing = holder.typefaces.lock())
        return existing;

    auto created = std::make_shared<Typefaces>();
    // Both faces come from font data embedded in the binary.
    created->regular = juce::Typeface::createSystemTypefaceFor (BinaryData::PoppinsSemiBold_ttf,
                                                                (size_t) BinaryData::PoppinsSemiBold_ttfSize);
    created->italic = juce::Typeface::createSystemTypefaceFor (BinaryData::PoppinsSemiBoldItalic_ttf,
                                                               (size_t) BinaryData::PoppinsSemiBoldItalic_ttfSize);
    holder.typefaces = created;
    return created;
}

// The typefaces are taken in the initialiser so that the body can install the regular face.
StyleSheet::StyleSheet()
    : typefaces (obtainTypefaces())
{
    std::cout << " ::::::: StyleSheet()" << std::endl;

    // A dark, slightly blue seed: brightness 0.1 and saturation 0.25.
    setSeedColour (juce::Colours::skyblue.withBrightness (0.1f).withSaturation (0.25f));
    buildIcons();

    // JUCE clears its typeface cache when this face changes.
    setDefaultSansSerifTypeface (typefaces->regular);
}

StyleSheet::~StyleSheet() = default;

//==============================================================================
StyleSheet::Palette StyleSheet::buildPalette (juce::Colour seed)
{
    Palette p;
    const float brightness = seed.getBrightness();
    const float saturation = seed.getSaturation();

    // 1. The seed, opaque.
    p[0] = p[1] = seed.withAlpha (1.0f);

    // 2./3. Background, deepest shade, panel, highlight and contrast: light
    // schemes darken from a background above half brightness, dark schemes
    // brighten from one near black.
    if (brightness >= 0.5f)
    {
        // Light scheme: brightness 0.8 gives a background at 0.3 × 0.33 + 0.5, about 0.6, and the
        // deepest shade, panel, highlight and contrast darken from it.
        p[2] = p[1].withBrightness ((brightness - 0.5f) * 0.33f + 0.5f);
        p[3] = p[2].withMultipliedBrightness (0.3f);
        p[4] = p[2].darker (0.1f);
        p[5] = p[4].darker (0.25f);
        p[6] = p[5].darker (0.4f);
    }
    else
    {
        // Dark scheme: the default seed's brightness 0.1 gives a background at 0.13, and the other
        // shades brighten from it except the deepest, which darkens.
        p[2] = p[1].withBrightness (brightness * 0.3f + 0.1f);
        p[3] = p[2].darker (0.25f);
        p[4] = p[2].brighter (0.1f);
        p[5] = p[4].brighter (0.25f);
        p[6] = p[5].brighter (0.1f);
    }

    // 4. Text: the highlight (as it is before the tweaks below) made light.
    p[8] = p[9] = p[5].withLightness (0.95f).withAlpha (0.9f);

    // 5. Saturation and hue tweaks.
    p[6] = p[6].withSaturation (saturation);
    // Highlight and panel keep 80% of the seed's saturation and background and deepest 60%, each
    // with its hue slightly rotated; contrast takes the seed's full saturation.
    p[5] = p[5].withSaturation (0.8f * saturation).withRotatedHue (0.02f);
    p[4] = p[4].withSaturation (0.8f * saturation).withRotatedHue (0.02f);
    p[2] = p[2].withSaturation (0.6f * saturation).withRotatedHue (0.04f);
    p[3] = p[3].withSaturation (0.6f * saturation).withRotatedHue (0.04f);

    // 6. Accent: the opposite hue, at least half saturated, at 0.8 brightness,
    // a little towards goldenrod. Built from the seed's own hue in one step:
    // JUCE's HSB round trips lose the hue of a grey intermediate colour, which
    // would turn a grey seed's accent red.
    const float accentHue = seed.getHue() + 0.5f;
    // The hue wraps into 0 to 1, so a seed hue of 0.7 gives 0.2; saturation is clamped to 0.5 to
    // 1, so the default seed's 0.25 becomes 0.5.
    p[7] = juce::Colour::fromHSV (accentHue - std::floor (accentHue),
                                  juce::jlimit (0.5f, 1.0f, saturation), 0.8f, 1.0f)
               .interpolatedWith (juce::Colours::goldenrod, 0.15f);

    // 7. Text blended towards the accent.
    p[10] = p[8].interpolatedWith (p[7], 0.25f);
    p[11] = p[8].interpolatedWith (p[7], 0.5f);
    p[12] = p[8].interpolatedWith (p[7], 0.75f);

    // 8.
    p[13] = p[8];
    // Entries 13 and 14 repeat the text and the highlight.
    p[14] = p[5];
    return p;
}

void StyleSheet::setSeedColour (juce::Colour seed)
{
    std::cout << "COLOR " << seed.toString() << std::endl;
    // Everything below reads the new palette, so it is built first.
    palette = buildPalette (seed);
    std::cout << "PALETTE BUILT" << std::endl;

    const auto& p = palette;
    // The sheet's own ids take palette slots; entry 0 is not mapped to any id here.
    setColour (seedColourId, p[1]);
    setColour (backgroundColourId, p[2]);
    setColour (panelColourId, p[4]);
    setColour (highlightColourId, p[5]);
    setColour (contrastColourId, p[6]);
    setColour (accentColourId, p[7]);
    setColour (textColourId, p[8]);
    setColour (textAltColourId, p[9]);
    setColour (accentBlend1ColourId, p[10]);
    setColour (accentBlend2ColourId, p[11]);
    setColour (accentBlend3ColourId, p[12]);
    setColour (whiteColourId, juce::Colours::white);
    // Tint is a fixed colour moved 30% towards the text colour.
    setColour (tintColourId, juce::Colour (0xffaaaaee).interpolatedWith (p[8], 0.3f));
    setColour (deepColourId, p[3]);
    setColour (redColourId, juce::Colours::red);
    setColour (orangeRedColourId, juce::Colours::orangered);
    setColour (greenColourId, juce::Colours::green);
    setColour (blueColourId, juce::Colours::blue);
    setColour (greyColourId, juce::Colours::grey);
    setColour (yellowColourId, juce::Colours::yellow);
    setColour (lightBlueColourId, juce::Colours::lightblue);
    setColour (accentGlazeColourId, p[10].withAlpha (0.15f));
    setColour (accentLightColourId, p[11].withLightness (0.9f));
    setColour (panelShadowColourId, p[4].darker (0.4f));

    // The V4 scheme is changed in place; JUCE's colours are not re-derived
    // from it (applyPaletteToJuceColours sets them).
    auto& scheme = getCurrentColourScheme();
    scheme.setUIColour (ColourScheme::windowBackground, p[2]);
    scheme.setUIColour (ColourScheme::widgetBackground, p[2]);
    scheme.setUIColour (ColourScheme::menuText, p[8]);
    scheme.setUIColour (ColourScheme::defaultText, juce::Colours::yellow);
    scheme.setUIColour (ColourScheme::defaultFill, juce::Colours::green);
    scheme.setUIColour (ColourScheme::menuBackground, juce::Colours::green);

    // Icons are rebuilt after the palette changes, and then JUCE's ids are set from the same
    // palette.
    buildIcons();
    applyPaletteToJuceColours();
}

// Long: a table, one line per JUCE colour id.
void StyleSheet::applyPaletteToJuceColours()
{
    using namespace juce;
    const auto& p = palette;
    const auto transparent = Colours::transparentBlack;

    setColour (ResizableWindow::backgroundColourId, p[5]);
    setColour (DocumentWindow::textColourId, p[8]);
    setColour (AlertWindow::backgroundColourId, p[2]);
    setColour (AlertWindow::textColourId, p[8]);
    setColour (AlertWindow::outlineColourId, p[5]);
    setColour (ProgressBar::backgroundColourId, p[2]);
    setColour (CaretComponent::caretColourId, p[8]);

    setColour (TextEditor::backgroundColourId, p[2]);
    setColour (TextEditor::textColourId, p[8]);
    setColour (TextEditor::highlightColourId, p[8].withAlpha (0.4f));
    setColour (TextEditor::highlightedTextColourId, p[8]);
    setColour (TextEditor::outlineColourId, p[5]);
    setColour (TextEditor::focusedOutlineColourId, p[6]);

    setColour (ListBox::backgroundColourId, p[3]);
    setColour (ListBox::outlineColourId, p[6]);
    setColour (ListBox::textColourId, p[8]);
    setColour (FileChooserDialogBox::titleTextColourId, p[8]);
    setColour (FileSearchPathListComponent::backgroundColourId, p[5]);

    setColour (TreeView::backgroundColourId, p[4]);
    setColour (TreeView::selectedItemBackgroundColourId, p[5]);
    setColour (TreeView::oddItemsColourId, p[4].withRotatedHue (0.02f));
    setColour (TreeView::evenItemsColourId, p[4].withRotatedHue (-0.02f));
    setColour (DirectoryContentsDisplayComponent::highlightColourId, p[4]);
    setColour (DirectoryContentsDisplayComponent::textColourId, p[8].withBrightness (0.8f));

    setColour (ScrollBar::backgroundColourId, transparent);
    setColour (ScrollBar::thumbColourId, p[5]);
    setColour (ScrollBar::trackColourId, transparent);

    setColour (ComboBox::backgroundColourId, p[3].withAlpha (0.75f));
    setColour (ComboBox::textColourId, p[8].withBrightness (0.8f));
    setColour (ComboBox::outlineColourId, p[6]);
    setColour (ComboBox::buttonColourId, p[6]);
    setColour (ComboBox::arrowColourId, p[5]);

    setColour (TabbedButtonBar::tabOutlineColourId, p[4]);
    setColour (TabbedButtonBar::tabTextColourId, p[8]);
    setColour (TabbedButtonBar::frontOutlineColourId, p[4].withMultipliedBrightness (1.3f));
    setColour (TabbedButtonBar::frontTextColourId, p[7]);
    setColour (TabbedComponent::backgroundColourId, transparent);
    setColour (TabbedComponent::outlineColourId, transparent);

    setColour (Label::backgroundColourId, transparent);
    setColour (Label::textColourId, p[8]);
    setColour (Label::outlineColourId, transparent);

    setColour (PopupMenu::backgroundColourId, p[3].withAlpha (0.99f));
    setColour (PopupMenu::textColourId, p[8]);
    setColour (PopupMenu::headerTextColourId, p[8].brighter (0.4f));
    setColour (PopupMenu::highlightedBackgroundColourId, p[6].withAlpha (0.5f));
    setColour (PopupMenu::highlightedTextColourId, p[8].brighter (0.4f));

    setColour (Slider::backgroundColourId, p[3]);
    setColour (Slider::thumbColourId, p[2].withBrightness (0.8f));
    setColour (Slider::trackColourId, p[2].withBrightness (0.66f));
    setColour (Slider::rotarySliderFillColourId, p[4].brighter (0.4f));
    setColour (Slider::rotarySliderOutlineColourId, p[4].brighter (0.4f));
    setColour (Slider::textBoxTextColourId, p[8].darker (0.4f).withAlpha (0.85f));
    setColour (Slider::textBoxBackgroundColourId, p[2].darker (0.4f).withAlpha (0.85f));
    setColour (Slider::textBoxHighlightColourId, p[8].darker (0.4f).withAlpha (0.85f));
    setColour (Slider::textBoxOutlineColourId, p[5].darker (0.4f).withAlpha (0.85f));

    setColour (TextButton::buttonColourId, p[5].withAlpha (0.5f));
    setColour (TextButton::buttonOnColourId, p[5]);
    setColour (TextButton::textColourOffId, p[8]);
    setColour (TextButton::textColourOnId, p[8].withMultipliedBrightness (1.3f));

    // The keyboard ids are the numeric constants defined above.
    setColour (keyboardWhiteNoteColourId, p[5].withBrightness (0.75f));
    setColour (keyboardBlackNoteColourId, p[5].withBrightness (0.1f));
    setColour (keyboardKeySeparatorColourId, p[3].withAlpha (0.5f));
    setColour (keyboardShadowColourId, p[3].withAlpha (0.5f));
    setColour (keyboardMouseOverKeyOverlayColourId, p[7].withAlpha (0.4f));
    setColour (keyboardKeyDownOverlayColourId, p[7].withAlpha (0.7f));
    setColour (keyboardUpDownButtonBackgroundColourId, p[4]);
    setColour (keyboardUpDownButtonArrowColourId, p[8]);

    setColour (TooltipWindow::backgroundColourId, p[2]);
    setColour (TooltipWindow::textColourId, p[8]);
    setColour (TooltipWindow::outlineColourId, p[5]);
    // Read back with findColour, so it needs tintColourId set first, which setSeedColour does
    // before calling this.
    setColour (HyperlinkButton::textColourId, findColour (tintColourId));
}

//==============================================================================
juce::Typeface::Ptr StyleSheet::getTypefaceForFont (const juce::Font& font)
{
    const auto& style = font.getTypefaceStyle();

    // Any style naming italic or oblique gets the italic face; every other style, bold included,
    // gets the regular one.
    if (styleHasWord (style, "Italic") || styleHasWord (style, "Oblique"))
        return typefaces->italic;

    return typefaces->regular;
}

juce::Font StyleSheet::getPopupMenuFont()
{
    // A 12-point font passed through makeKernedFont with 0.075; combo boxes and labels reuse it.
    return makeKernedFont (juce::Font (12.0f), 0.075f);
}

juce::Font StyleSheet::getComboBoxFont (juce::ComboBox&)
{
    return getPopupMenuFont();
}

juce::Font StyleSheet::getLabelFont (juce::Label&)
{
    return getPopupMenuFont();
}

juce::Font StyleSheet::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // 70% of the button height, at most 16: a height of 20 gives 14, and a height of 30 gives 16.
    return juce::Font (juce::jmin (0.7f * (float) buttonHeight, 16.0f));
}

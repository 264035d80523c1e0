#pragma once

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>

#include <array>
#include <cstdint>

namespace kestralum
{

// Colour slots of one skin, in table order. Slots up to blackKey are copied into
// the palette; the three ribbon slots are read only by the backdrop renderer.
struct SkinSlot
{
    enum : int
    {
        background = 0,
        backgroundEnd,
        glassTint,
        panel,
        displayWell,
        outline,
        popupOutline,
        frameLine,
        frameFill,
        shadow,
        text,
        textSecondary,
        textDim,
        accent,
        accent2,
        accent3,
        accent4,
        knobBody,
        knobBodyDark,
        whiteKey,
        whiteKeyTop,
        blackKeyTop,
        blackKey,
        ribbonBottom,
        ribbonTop,
        ribbonMiddle,
        numSkinSlots
    };
};

constexpr int kNumSkins = 4;
constexpr int kNumPaletteSkinSlots = SkinSlot::ribbonBottom;

using SkinColours = std::array<std::uint32_t, SkinSlot::numSkinSlots>;

extern const std::array<SkinColours, kNumSkins> kSkinTable;

// Settings-menu captions, by skin index.
extern const std::array<const char*, kNumSkins> kSkinNames;

// The colours of the current skin, read by every paint routine. Only applySkin writes them.
struct Palette
{
    static juce::Colour background, backgroundEnd, glassTint, panel, displayWell, outline,
        popupOutline, frameLine, frameFill, shadow, text, textSecondary, textDim, accent,
        accent2, accent3, accent4, knobBody, knobBodyDark, whiteKey, whiteKeyTop,
        blackKeyTop, blackKey;

    static juce::Colour accent2Light, selection;
    static juce::Colour warning, danger;
};

// Makes skin `skin` (0..3, callers clamp) current. The change counter moves only
// when the skin really changes, so editors that see it rebuild only for a new look.
void applySkin (int skin);

int currentSkinIndex();
int skinChangeCount();

// The WCAG 2 contrast ratio of two opaque colours, 1 to 21.
double contrastRatio (juce::Colour a, juce::Colour b);

// The text colour made darker on a light background (brighter on a dark one) until it
// has at least `minimumRatio` against the background, or unchanged when it already has.
// Status and warning colours are fixed across skins; this keeps them readable on each.
juce::Colour readableOn (juce::Colour text, juce::Colour background, double minimumRatio);

// The same against every colour the current skin's backdrop can show through a glass panel,
// with the given translucent fills (a card, a chip) laid over the glass under the text.
juce::Colour readableOnGlass (juce::Colour text, double minimumRatio, std::initializer_list<juce::Colour> fillsOnGlass = {});

} // namespace kestralum

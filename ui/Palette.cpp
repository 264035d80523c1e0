/*
 * Keeps each skin as a row of packed ARGB values and holds the static Palette colours the
 * interface paints with. applySkin copies the leading entries of a row into Palette through a
 * pointer table, then derives accent2Light and selection; warning and danger are never changed by
 * a skin. The ribbon entries are not copied and are read straight from the row by readableOnGlass.
 * readableOnGlass and readableOn step a text colour darker or brighter until it reaches a
 * requested contrast ratio, computed from sRGB relative luminance.
 */
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{

// Entries are used by index: the leading ones must follow paletteSlots and every one must match
// its SkinSlot index, or applySkin and readableOnGlass pick the wrong colour.
const std::array<SkinColours, kNumSkins> kSkinTable { {
      {{ // Alto - Neon
          0xff060a22, // background
          0xff10123a, // backgroundEnd
          0x780a1030, // glassTint
          0xff141c44, // panel
          0x6b060a22, // displayWell
          0xff2a3a7a, // outline
          0xff3d52a8, // popupOutline
          0x38ffffff, // frameLine
          0x1fffffff, // frameFill
          0x66000000, // shadow
          0xffeef2ff, // text
          0xffaab5de, // textSecondary
          0xff6f7cad, // textDim
          0xff2fd0ff, // accent
          0xffb46bff, // accent2
          0xffff4f9a, // accent3
          0xff26e0c0, // accent4
          0xff2a3058, // knobBody
          0xff0b0e20, // knobBodyDark
          0xfff3f5ff, // whiteKey
          0xffc9d0ea, // whiteKeyTop
          0xff20243c, // blackKeyTop
          0xff090b16, // blackKey
          0xff2fd0ff, // ribbonBottom
          0xffb46bff, // ribbonTop
          0xffff4f9a, // ribbonMiddle
      }},
      {{ // Tenor - Amber
          0xff0b0805, // background
          0xff17100a, // backgroundEnd
          0x78120c08, // glassTint
          0xff221a12, // panel
          0x6b0b0805, // displayWell
          0xff4a3a28, // outline
          0xff75593a, // popupOutline
          0x38ffffff, // frameLine
          0x1fffffff, // frameFill
          0x66000000, // shadow
          0xfffbf3e8, // text
          0xffc9b8a0, // textSecondary
          0xff8a7b67, // textDim
          0xffffb46a, // accent
          0xff3fd9c8, // accent2
          0xffff7a5c, // accent3
          0xff3fd9c8, // accent4
          0xff3a3026, // knobBody
          0xff100c08, // knobBodyDark
          0xfffff4e4, // whiteKey
          0xffdcc9ac, // whiteKeyTop
          0xff2c241a, // blackKeyTop
          0xff0c0906, // blackKey
          0xffffb46a, // ribbonBottom
          0xff2fae9f, // ribbonTop
          0xffb8743a, // ribbonMiddle
      }},
      {{ // Bass - Liquid
          0xff16083f, // background
          0xff062056, // backgroundEnd
          0x8c0a0e2e, // glassTint: dense enough that texts stay readable over the bright ribbons
          0xff141a4c, // panel
          0x5a05061c, // displayWell
          0xff3a4bc0, // outline
          0xff5a6eea, // popupOutline
          0x38ffffff, // frameLine
          0x1fffffff, // frameFill
          0x66000000, // shadow
          0xfff2f4ff, // text
          0xffb6c0f0, // textSecondary
          0xff7a86c4, // textDim
          0xff37a6ff, // accent
          0xffd05cff, // accent2
          0xffff5ab8, // accent3
          0xff35e8ff, // accent4
          0xff2c3070, // knobBody
          0xff0a0c28, // knobBodyDark
          0xfff4efff, // whiteKey
          0xffcfc4f4, // whiteKeyTop
          0xff242052, // blackKeyTop
          0xff090820, // blackKey
          0xff37a6ff, // ribbonBottom
          0xffd05cff, // ribbonTop
          0xff35e8ff, // ribbonMiddle
      }},
      {{ // Soprano - Pearl
          0xffdfe6f8, // background
          0xfff0eafa, // backgroundEnd
          0x70ffffff, // glassTint
          0xfff3f4fb, // panel
          0x66ffffff, // displayWell
          0xffcdd3ea, // outline
          0xffa9b2d6, // popupOutline
          0xccffffff, // frameLine
          0x66ffffff, // frameFill
          0x335a64a0, // shadow
          0xff20264a, // text
          0xff5e6690, // textSecondary
          0xff8c93b6, // textDim
          0xff3a8df0, // accent
          0xff9a6bf0, // accent2
          0xffee5f9c, // accent3
          0xff22b6b0, // accent4
          0xffffffff, // knobBody
          0xffd7dcef, // knobBodyDark
          0xffffffff, // whiteKey
          0xffd9def0, // whiteKeyTop
          0xff3c4266, // blackKeyTop
          0xff171a30, // blackKey
          0xffb8d4ff, // ribbonBottom
          0xffdcc4ff, // ribbonTop
          0xffffc8e0, // ribbonMiddle
      }}
} };

// Names in the same order as the table rows.
const std::array<const char*, kNumSkins> kSkinNames { { "Alto - Neon", "Tenor - Amber", "Bass - Liquid", "Soprano - Pearl" } };

// Before the first applySkin the palette holds skin 0.
juce::Colour Palette::background { 0xff060a22 };
juce::Colour Palette::backgroundEnd { 0xff10123a };
juce::Colour Palette::glassTint { 0x780a1030 };
juce::Colour Palette::panel { 0xff141c44 };
juce::Colour Palette::displayWell { 0x6b060a22 };
juce::Colour Palette::outline { 0xff2a3a7a };
juce::Colour Palette::popupOutline { 0xff3d52a8 };
juce::Colour Palette::frameLine { 0x38ffffff };
juce::Colour Palette::frameFill { 0x1fffffff };
juce::Colour Palette::shadow { 0x66000000 };
juce::Colour Palette::text { 0xffeef2ff };
juce::Colour Palette::textSecondary { 0xffaab5de };
juce::Colour Palette::textDim { 0xff6f7cad };
juce::Colour Palette::accent { 0xff2fd0ff };
juce::Colour Palette::accent2 { 0xffb46bff };
juce::Colour Palette::accent3 { 0xffff4f9a };
juce::Colour Palette::accent4 { 0xff26e0c0 };
juce::Colour Palette::knobBody { 0xff2a3058 };
juce::Colour Palette::knobBodyDark { 0xff0b0e20 };
juce::Colour Palette::whiteKey { 0xfff3f5ff };
juce::Colour Palette::whiteKeyTop { 0xffc9d0ea };
juce::Colour Palette::blackKeyTop { 0xff20243c };
juce::Colour Palette::blackKey { 0xff090b16 };

// Not in any skin row: applySkin recomputes the first two from the new accents, and the last two
// stay fixed.
juce::Colour Palette::accent2Light { 0xffc77dff };
juce::Colour Palette::selection { 0xff6a5cff };
juce::Colour Palette::warning { 0xffffb347 };
juce::Colour Palette::danger { 0xffff3b4e };

namespace
{
    // The skin applied last, whose row readableOnGlass reads.
    int currentSkin = 0;
    // Counts only switches to a different skin; reapplying the current one leaves it unchanged.
    int skinChanges = 0;

    // Order must match the leading entries of each skin row, since slot i receives entry i.
    juce::Colour* const paletteSlots[kNumPaletteSkinSlots] {
        &Palette::background,
        &Palette::backgroundEnd,
        &Palette::glassTint,
        &Palette::panel,
        &Palette::displayWell,
        &Palette::outline,
        &Palette::popupOutline,
        &Palette::frameLine,
        &Palette::frameFill,
        &Palette::shadow,
        &Palette::text,
        &Palette::textSecondary,
        &Palette::textDim,
        &Palette::accent,
        &Palette::accent2,
        &Palette::accent3,
        &Palette::accent4,
        &Palette::knobBody,
        &Palette::knobBodyDark,
        &Palette::whiteKey,
        &Palette::whiteKeyTop,
        &Palette::blackKeyTop,
        &Palette::blackKey,
    };
} // namespace

void applySkin (int skin)
{
    jassert (skin >= 0 && skin < kNumSkins);
    // Debug builds assert on a bad index; otherwise it is clamped, so -1 applies skin 0 and
    // anything too large applies the last skin.
    skin = juce::jlimit (0, kNumSkins - 1, skin);

    // Compared before the assignment below, so only a real switch is counted.
    if (skin != currentSkin)
        ++skinChanges;

    currentSkin = skin;

    const auto& colours = kSkinTable[(size_t) skin];

    for (int slot = 0; slot < kNumPaletteSkinSlots; ++slot)
        *paletteSlots[slot] = juce::Colour (colours[(size_t) slot]);

    // Derived after the copy because both depend on the new accents; selection lies 35 % of the
    // way from accent2 toward accent.
    Palette::accent2Light = Palette::accent2.brighter (0.1f);
    Palette::selection = Palette::accent2.interpolatedWith (Palette::accent, 0.35f);
}

int currentSkinIndex() { return currentSkin; }

int skinChangeCount() { return skinChanges; }

namespace
{
double relativeLuminance (juce::Colour c)
{
    const auto channel = [] (juce::uint8 value)
    {
        // Each 0..255 channel is scaled to 0..1 and linearised, dividing values up to 0.04045 by
        // 12.92 and using the 2.4 power curve above. The weights sum to 1, so white gives 1.0 and
        // black 0.
        const double s = value / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
}
} // namespace

double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = relativeLuminance (a);
    const auto lb = relativeLuminance (b);
    // The +0.05 on both sides keeps the ratio finite: equal colours give 1, black on white gives
    // 1.05 / 0.05 = 21.
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

juce::Colour readableOnGlass (juce::Colour text, double minimumRatio, std::initializer_list<juce::Colour> fillsOnGlass)
{
    // The glass over each colour the backdrop can show behind it; the text must read on all.
    const auto& skin = kSkinTable[(size_t) currentSkin];
    // Text on glass may sit over either background end or any ribbon colour, so each is checked.
    const int slots[] { SkinSlot::background, SkinSlot::backgroundEnd, SkinSlot::ribbonBottom, SkinSlot::ribbonTop,
                        SkinSlot::ribbonMiddle };
    const bool lightSkin = relativeLuminance (Palette::background) > 0.18;
    auto colour = text;

    for (int step = 0; step < 40; ++step)
    {
        // Starts at 21, the highest possible ratio, and keeps the lowest ratio found across all
        // backdrops.
        double worst = 21.0;
        for (const int slot : slots)
        {
            // Each backdrop is read from the table row, then tinted by the glass and by any fills
            // laid over it.
            auto behind = juce::Colour (skin[(size_t) slot]).overlaidWith (Palette::glassTint);
            for (const auto fill : fillsOnGlass)
                behind = behind.overlaidWith (fill);
            // The text is overlaid rather than compared directly, so its alpha counts: translucent
            // text reaches less contrast.
            worst = std::min (worst, contrastRatio (behind.overlaidWith (colour), behind));
        }
        if (worst >= minimumRatio)
            break;
        // Skins whose background luminance is above 0.18 darken the text, others brighten it.
        // After 40 steps the last colour is returned even if it still falls short.
        colour = lightSkin ? colour.darker (0.1f) : colour.brighter (0.1f);
    }

    return colour;
}

juce::Colour readableOn (juce::Colour text, juce::Colour background, double minimumRatio)
{
    // Alpha is forced to 1, so a translucent background is judged as if opaque.
    const auto opaqueBackground = background.withAlpha (1.0f);
    const bool lightBackground = relativeLuminance (opaqueBackground) > 0.18; // black text reads better there
    auto colour = text;

    // The check runs before each step, so a colour already readable comes back unchanged; at most
    // 40 steps are taken.
    for (int step = 0; step < 40 && contrastRatio (opaqueBackground.overlaidWith (colour), opaqueBackground) < minimumRatio; ++step)
        colour = lightBackground ? colour.darker (0.1f) : colour.brighter (0.1f);

    return colour;
}

} // namespace kestralum

/*
 * Maps the tone in value_ to the colours and glare strength used to draw a plate, its shadow and
 * its label. Each lookup depends on nothing but that value. The switches name all five tones and
 * have no default, so a compiler that warns about unhandled enumerators points to each place a new
 * tone needs an entry.
 */
#include "main/style/GlassTone.h"

namespace pemblo {

using namespace palette;

Rgba GlassTone::upper() const {
    switch (value_) {
        case clear: return white.withOpacity(0.88);
        case selected: return deskSprout.withOpacity(0.72);
        case accent: return Rgba::hex(0x437A26);
        case stop: return Rgba::hex(0xAD2E3B);
        case dark: return deskSprout.withOpacity(0.18);
    }
    return white;
}

Rgba GlassTone::lower() const {
    switch (value_) {
        case clear: return Rgba::hex(0xE1F0D8).withOpacity(0.53);
        case selected: return Rgba::hex(0xD9EDCA).withOpacity(0.81);
        case accent: return Rgba::hex(0x1E4C15);
        case stop: return Rgba::hex(0x7A1927);
        case dark: return deskSprout.withOpacity(0.045);
    }
    return white;
}

Rgba GlassTone::ink() const {
    switch (value_) {
        case clear:
        case selected: return deskInk;
        case accent:
        case stop:
        case dark: return white;
    }
    return deskInk;
}

Rgba GlassTone::shadow() const {
    switch (value_) {
        case clear:
        case selected: return deskInk.withOpacity(0.14);
        case accent: return deskAccent.withOpacity(0.30);
        case stop: return Rgba{0.56, 0.11, 0.17, 0.24};
        case dark: return black.withOpacity(0.27);
    }
    return black;
}

// Light tones take the stronger spot: clear goes from 0.16 to 0.46 under the pointer, accent from
// 0.06 to 0.17.
double GlassTone::glare(bool active) const {
    const bool light = value_ == clear || value_ == selected;
    if (light) return active ? 0.46 : 0.16;
    return active ? 0.17 : 0.06;
}

}  // namespace pemblo

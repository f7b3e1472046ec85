// Vowel codes of the recognizer (KSA vowel field << 5) and consonant codes
// (KSA initial field << 10), without bit 15.
#pragma once

inline constexpr int V_AA = 0x40, V_AE = 0x60, V_YA = 0x80, V_YAE = 0xA0, V_EO = 0xC0, V_E = 0xE0,
                     V_YEO = 0x140, V_YE = 0x160, V_OO = 0x180, V_WA = 0x1A0, V_WAE = 0x1C0,
                     V_OE = 0x1E0, V_YO = 0x240, V_UU = 0x260, V_WEO = 0x280, V_WE = 0x2A0,
                     V_WI = 0x2C0, V_YU = 0x2E0, V_EU = 0x340, V_EUI = 0x360, V_II = 0x380;

inline constexpr int C_GIYUK = 0x0400, C_GG = 0x0800, C_NIUN = 0x1000, C_DIGUT = 0x1C00,
                     C_DD = 0x2000, C_RIUL = 0x2400, C_MIUM = 0x4400, C_BIUP = 0x4800,
                     C_BB = 0x4C00, C_SIOT = 0x5400, C_SS = 0x5800, C_IEUNG = 0x5C00,
                     C_JIUT = 0x6000, C_JJ = 0x6400, C_CHIUT = 0x6800, C_KIUK = 0x6C00,
                     C_TIUT = 0x7000, C_PIUP = 0x7400, C_HIUT = 0x7800;

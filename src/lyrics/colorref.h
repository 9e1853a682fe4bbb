#pragma once
// Colours are stored as Windows COLORREF values: 0x00BBGGRR, red in the low byte.
#include <cstdint>

// 0xAARRGGBB with full alpha, the layout of QRgb.
constexpr uint32_t colorRefToArgb(int32_t colorRef) {
    const auto c = static_cast<uint32_t>(colorRef);
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

constexpr int32_t argbToColorRef(uint32_t argb) {
    return static_cast<int32_t>(((argb >> 16) & 0xFFu) | (argb & 0xFF00u) | ((argb & 0xFFu) << 16));
}

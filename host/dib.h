// The module's bitmap resources, decoded: packed DIBs as the simulator loads
// them by number, and what an element's image flags make of them.
//
// What the image flags mean to this host (bits of the element's flags):
//   0x0002  black is transparent: pixels stored as black (0,0,0) are not
//           drawn. Used by needles, shadows and glass.
//   0x0080  smooth: rotated (and scaled) with bilinear filtering; without it
//           the nearest pixel is taken.
//   0x2000  blend: a 32-bit image is composited with its alpha channel
//           (straight, not premultiplied, alpha); an image without an alpha
//           channel is added to what lies below it, as reflected light adds
//           to the instrument (so black adds nothing).
//   0x0001  carries no meaning here (every element of the modules has it).
// So 0x1 is an opaque image, 0x83 a needle with black transparent turned
// smoothly, 0x2003 an overlay (hub cap with alpha, glass added as light).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

constexpr uint32_t kImageBlackTransparent = 0x2;
constexpr uint32_t kImageSmooth = 0x80;
constexpr uint32_t kImageBlend = 0x2000;

// A decoded bitmap: straight RGBA, rows top-down.
struct DecodedBitmap {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    std::vector<uint8_t> rgba;  // 4 bytes a pixel; alpha 255 for formats without alpha
};

// Decodes an uncompressed packed DIB of 8 bits with palette, 16 bits (5-5-5),
// 24 bits or 32 bits (B G R A), rows bottom-up or top-down. Every size is
// checked against the bytes given; on a malformed DIB gives nothing and
// says why in `error`.
std::optional<DecodedBitmap> DecodeDib(std::span<const uint8_t> dib, std::string* error = nullptr);

// Applies an element's image flags to its decoded bitmap: the alpha each
// pixel is drawn with (black made transparent; the alpha channel kept only
// for a blended 32-bit image, else opaque). True when the image is drawn by
// adding its light to what lies below (blended, without an alpha channel).
bool ApplyImageFlags(DecodedBitmap& bitmap, uint32_t flags);

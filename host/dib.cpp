/*
 * Turns a packed DIB into top-down straight RGBA. DecodeDib checks every header field and that
 * every pixel row lies inside the span before reading any pixel, then converts each pixel by its
 * bit depth. ApplyImageFlags works on its result afterwards, because it relies on the bitCount
 * that DecodeDib records to tell whether the image has an alpha channel.
 */
#include "dib.h"

#include <cstdlib>

namespace {

// The size of the plain bitmap info header. Larger headers are accepted, and the palette is read
// from headerSize onwards.
constexpr uint32_t kInfoHeaderSize = 40;
constexpr int kMaxDimension = 16384;

// Reads little-endian. The top byte is widened to uint32 before its shift so that it never shifts
// into the sign bit of an int. The caller must keep at + 3 inside the span.
uint32_t U32(std::span<const uint8_t> b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
uint16_t U16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Returns nullopt so that a caller can write `return Malformed(...)` for an optional of any type.
std::nullopt_t Malformed(std::string* error, const std::string& why) {
    if (error) *error = why;
    return std::nullopt;
}

// 5-bit channel to 8 bits, so that 31 gives 255.
uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

}  // namespace

std::optional<DecodedBitmap> DecodeDib(std::span<const uint8_t> dib, std::string* error) {
    if (dib.size() < kInfoHeaderSize) return Malformed(error, "shorter than a bitmap header");
    const uint32_t headerSize = U32(dib, 0);
    if (headerSize < kInfoHeaderSize || headerSize > dib.size()) {
        return Malformed(error, "header size " + std::to_string(headerSize) + " not usable");
    }
    const int32_t width = static_cast<int32_t>(U32(dib, 4));
    const int32_t rawHeight = static_cast<int32_t>(U32(dib, 8));
    const uint16_t bitCount = U16(dib, 14);
    const uint32_t compression = U32(dib, 16);
    const uint32_t coloursUsed = U32(dib, 32);
    // INT32_MIN is refused because std::abs of it overflows. A negative height is a top-down
    // bitmap.
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || width > kMaxDimension ||
        std::abs(rawHeight) > kMaxDimension) {
        return Malformed(error, "size " + std::to_string(width) + " x " + std::to_string(rawHeight) + " not usable");
    }
    if (compression != 0) return Malformed(error, "compressed bitmaps are not supported");
    if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) {
        return Malformed(error, std::to_string(bitCount) + "-bit bitmaps are not supported");
    }
    const bool bottomUp = rawHeight > 0;
    const int height = std::abs(rawHeight);
    // For 8 bits, a coloursUsed of 0 means a full 256-entry palette. The other depths start their
    // pixels right after the header.
    const uint64_t paletteEntries = bitCount == 8 ? (coloursUsed == 0 ? 256 : coloursUsed) : 0;
    if (paletteEntries > 256) return Malformed(error, "palette larger than 256 colours");
    // Rows are padded to 4 bytes. For example, width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12
    // bytes.
    const uint64_t rowBytes = (uint64_t{static_cast<uint32_t>(width)} * bitCount + 31) / 32 * 4;
    const uint64_t pixelsAt = uint64_t{headerSize} + paletteEntries * 4;
    // Worked in 64 bits, so that even 16384 rows of the widest row cannot wrap. Passing this test
    // keeps every later read, palette entries included, inside the span.
    if (pixelsAt + rowBytes * height > dib.size()) {
        return Malformed(error, "pixel rows run past the end of the bitmap (" + std::to_string(dib.size()) + " bytes)");
    }

    DecodedBitmap out;
    out.width = width;
    out.height = height;
    out.bitCount = bitCount;
    out.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // For a bottom-up bitmap, output row y is stored row height - 1 - y: with height 4, y = 0
        // reads the last stored row.
        const size_t row = pixelsAt + rowBytes * static_cast<uint64_t>(bottomUp ? height - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &out.rgba[(static_cast<size_t>(y) * width + x) * 4];
            px[3] = 255;
            switch (bitCount) {
                case 8: {
                    const uint8_t index = dib[row + x];
                    if (index < paletteEntries) {  // an index past the palette reads as black
                        const size_t entry = headerSize + size_t{index} * 4;
                        px[0] = dib[entry + 2], px[1] = dib[entry + 1], px[2] = dib[entry];
                    } else {
                        px[0] = px[1] = px[2] = 0;
                    }
                    break;
                }
                case 16: {
                    // 5-5-5: red is bits 10 to 14, green 5 to 9, blue 0 to 4, and bit 15 is
                    // ignored.
                    const uint16_t v = U16(dib, row + size_t{static_cast<unsigned>(x)} * 2);
                    px[0] = Expand5((v >> 10) & 31), px[1] = Expand5((v >> 5) & 31), px[2] = Expand5(v & 31);
                    break;
                }
                case 24: {
                    const size_t at = row + size_t{static_cast<unsigned>(x)} * 3;
                    // Stored as B G R, so the bytes are reversed into R G B.
                    px[0] = dib[at + 2], px[1] = dib[at + 1], px[2] = dib[at];
                    break;
                }
                case 32: {
                    const size_t at = row + size_t{static_cast<unsigned>(x)} * 4;
                    px[0] = dib[at + 2], px[1] = dib[at + 1], px[2] = dib[at], px[3] = dib[at + 3];
                    break;
                }
            }
        }
    }
    return out;
}

// Rewrites only alpha. The alpha channel survives only for a 32-bit image with the blend flag;
// every other pixel becomes 255, or 0 where the black flag is set and the colour is pure black.
// Flags 0x2003 on a 24-bit image key out black and return true; on a 32-bit image they keep the
// file's alpha and return false.
bool ApplyImageFlags(DecodedBitmap& bitmap, uint32_t flags) {
    const bool keyBlack = (flags & kImageBlackTransparent) != 0;
    const bool hasAlpha = bitmap.bitCount == 32;
    const bool useAlpha = hasAlpha && (flags & kImageBlend) != 0;
    // at + 3 < size guards against a buffer whose length is not a multiple of 4.
    for (size_t at = 0; at + 3 < bitmap.rgba.size(); at += 4) {
        uint8_t* px = &bitmap.rgba[at];
        if (!useAlpha) px[3] = 255;
        // With an alpha channel in use, alpha alone decides what shows.
        if (keyBlack && !useAlpha && px[0] == 0 && px[1] == 0 && px[2] == 0) px[3] = 0;
    }
    return !hasAlpha && (flags & kImageBlend) != 0;
}

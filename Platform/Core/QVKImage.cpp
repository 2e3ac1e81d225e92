/*
 * Loads and saves PNG files as tightly packed 8-bit RGBA through libpng's simplified API. Loading
 * reads the whole file, checks the header's dimensions before allocating pixels, then decodes.
 * Saving checks that the pixel buffer matches the dimensions, encodes in memory and hands the
 * bytes to WriteBinaryFile.
 */
#include "Platform/Core/QVKImage.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"

#include <png.h>

#include <cstring>
#include <memory>

namespace qvk {

namespace {

void SetReason(std::string* reason, std::string text) {
  if (reason) {
    *reason = std::move(text);
  }
}

// Bounds that keep a hostile header from asking for gigabytes.
constexpr uint32_t MaxSide = 32768;
// Tighter than the side limit alone: 16384 by 16384 pixels reach exactly 1 GiB, while 32768 by
// 32768 would need 4 GiB.
constexpr uint64_t MaxPixelBytes = 1ull << 30;

// Releases what libpng hangs on the struct, not the struct itself, which lives on the stack.
struct FImageFree {
  void operator()(png_image* image) const { png_image_free(image); }
};

} // namespace

bool LoadPngFile(const std::string& path, FImageRGBA8& out, std::string* reason) {
  std::vector<uint8_t> bytes;
  if (!ReadBinaryFile(path, bytes, reason)) {
    return false;
  }
  // libpng requires a zeroed struct with the version set before the first call.
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    SetReason(reason, "The file " + path + " is not a readable PNG image: " + image.message + ".");
    return false;
  }
  std::unique_ptr<png_image, FImageFree> guard(&image);
  // 4ull makes the product 64-bit: 40000 by 40000 gives 6,400,000,000, which would wrap in 32
  // bits.
  const uint64_t pixelBytes = 4ull * image.width * image.height;
  if (image.width == 0 || image.height == 0 || image.width > MaxSide || image.height > MaxSide ||
      pixelBytes > MaxPixelBytes) {
    SetReason(reason, Printf("The PNG image %s has an unsupported size of %u by %u pixels.",
                             path.c_str(), image.width, image.height));
    return false;
  }
  // Asks libpng to convert whatever the file stores, such as grey or palette pixels, so that four
  // bytes per pixel are right for every file.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(static_cast<size_t>(pixelBytes));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    SetReason(reason, "The PNG image " + path + " is damaged: " + image.message + ".");
    return false;
  }
  // `out` is touched only after a full decode, so a failed load leaves the caller's image as it
  // was.
  out.Width = static_cast<int32_t>(image.width);
  out.Height = static_cast<int32_t>(image.height);
  out.Pixels = std::move(pixels);
  return true;
}

bool SavePngFile(const std::string& path, const FImageRGBA8& image, std::string* reason) {
  if (image.Width <= 0 || image.Height <= 0 || static_cast<uint32_t>(image.Width) > MaxSide ||
      static_cast<uint32_t>(image.Height) > MaxSide ||
      image.Pixels.size() !=
          4ull * static_cast<uint64_t>(image.Width) * static_cast<uint64_t>(image.Height)) {
    SetReason(reason, Printf("The image for %s is not a valid %d by %d RGBA image (%zu bytes).",
                             path.c_str(), image.Width, image.Height, image.Pixels.size()));
    return false;
  }
  png_image header;
  std::memset(&header, 0, sizeof(header));
  header.version = PNG_IMAGE_VERSION;
  header.width = static_cast<png_uint_32>(image.Width);
  header.height = static_cast<png_uint_32>(image.Height);
  header.format = PNG_FORMAT_RGBA;
  // Encoded in memory first so the file is written through the same replace-on-success path.
  png_alloc_size_t size = 0;
  // With a null buffer this call only works out the encoded size; the second call does the
  // writing.
  if (!png_image_write_to_memory(&header, nullptr, &size, 0, image.Pixels.data(), 0, nullptr)) {
    SetReason(reason, "The PNG image " + path + " could not be encoded: " + header.message + ".");
    return false;
  }
  std::vector<uint8_t> encoded(static_cast<size_t>(size));
  if (!png_image_write_to_memory(&header, encoded.data(), &size, 0, image.Pixels.data(), 0,
                                 nullptr)) {
    SetReason(reason, "The PNG image " + path + " could not be encoded: " + header.message + ".");
    return false;
  }
  // The second call sets `size` to the bytes really written, so any excess is dropped before
  // saving.
  encoded.resize(static_cast<size_t>(size));
  return WriteBinaryFile(path, encoded, reason);
}

} // namespace qvk

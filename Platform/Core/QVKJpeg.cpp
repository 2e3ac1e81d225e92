/*
 * Turns JPEG bytes into RGBA pixels and back with libjpeg. Decoding checks the start marker, tests
 * the header's size against the cap and only then takes pixel memory and reads row by row. A fatal
 * library error jumps from OnJpegError back into DecodeJpeg, while warnings are counted and judged
 * after the last row. Success, refusal and jump meet at one cleanup, after which the result is
 * either a full image or an empty one.
 */
#include "Platform/Core/QVKJpeg.h"

#include "Platform/Core/QVKText.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace qvk {

namespace {

// libjpeg reports fatal errors through a callback that must not return; it jumps back to the
// caller's setjmp, so nothing between the two may own memory with a destructor.
struct FJpegErrors {
  // Must stay the first member: OnJpegError gets a pointer to this field and casts it to the whole
  // struct.
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<FJpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->Message);
  std::longjmp(errors->Jump, 1);
}

void OnJpegMessage(j_common_ptr info, int level) {
  // Level -1 is a warning about damaged data; the library counts them, nothing is printed.
  if (level < 0) {
    // This handler replaces the library's own, which would do the counting, so DecodeJpeg's test
    // of num_warnings depends on this line.
    info->err->num_warnings++;
  }
}

void SetReason(std::string* reason, std::string text) {
  if (reason != nullptr) {
    *reason = std::move(text);
  }
}

struct FDecodeState {
  jpeg_decompress_struct Info;
  FJpegErrors Errors;
};

} // namespace

bool DecodeJpeg(std::span<const uint8_t> bytes, FImageRGBA8& out, int32_t maxSide,
                std::string* reason) {
  out = FImageRGBA8{};
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
    SetReason(reason, "The data is no JPEG image.");
    return false;
  }
  // Heap-held so that the jump leaves nothing half-destroyed on this frame.
  FDecodeState* state = static_cast<FDecodeState*>(std::calloc(1, sizeof(FDecodeState)));
  if (state == nullptr) {
    SetReason(reason, "There is no memory to decode the JPEG image.");
    return false;
  }
  std::vector<uint8_t>& pixels = out.Pixels;
  int32_t width = 0;
  int32_t height = 0;
  // Volatile because a plain local changed after setjmp has no defined value once longjmp returns
  // there. Width and height can stay plain: they are read only when ok is true, and ok is set
  // after the last call that can jump.
  volatile bool ok = false;
  char failure[JMSG_LENGTH_MAX + 64] = {0};
  state->Info.err = jpeg_std_error(&state->Errors.Manager);
  state->Errors.Manager.error_exit = OnJpegError;
  state->Errors.Manager.emit_message = OnJpegMessage;
  if (setjmp(state->Errors.Jump) != 0) {
    std::snprintf(failure, sizeof(failure), "The JPEG image is damaged: %s.",
                  state->Errors.Message);
  } else {
    jpeg_create_decompress(&state->Info);
    // The library reads straight from bytes without a copy. When they run out early it supplies an
    // end marker and a warning, so a cut file can get through all its rows and is refused by the
    // num_warnings test.
    jpeg_mem_src(&state->Info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&state->Info, TRUE);
    if (state->Info.image_width == 0 || state->Info.image_height == 0 ||
        state->Info.image_width > static_cast<JDIMENSION>(maxSide) ||
        state->Info.image_height > static_cast<JDIMENSION>(maxSide)) {
      std::snprintf(failure, sizeof(failure),
                    "The JPEG image is %u x %u pixels; at most %d x %d are accepted.",
                    static_cast<unsigned>(state->Info.image_width),
                    static_cast<unsigned>(state->Info.image_height), maxSide, maxSide);
    } else {
      state->Info.out_color_space = JCS_EXT_RGBA;
      jpeg_start_decompress(&state->Info);
      width = static_cast<int32_t>(state->Info.output_width);
      height = static_cast<int32_t>(state->Info.output_height);
      if (state->Info.output_components != 4 || width > maxSide || height > maxSide) {
        std::snprintf(failure, sizeof(failure), "The JPEG image does not decode to RGBA pixels.");
      } else {
        // 100 x 50 pixels take 20000 bytes, and row 3 starts at byte 3 * 100 * 4 = 1200. The
        // memory belongs to out, so a jump during the rows leaves it with an owner.
        pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        while (state->Info.output_scanline < state->Info.output_height) {
          JSAMPROW row = pixels.data() + static_cast<size_t>(state->Info.output_scanline) *
                                             static_cast<size_t>(width) * 4;
          jpeg_read_scanlines(&state->Info, &row, 1);
        }
        jpeg_finish_decompress(&state->Info);
        if (state->Errors.Manager.num_warnings > 0) {
          std::snprintf(failure, sizeof(failure),
                        "The JPEG image is damaged or cut short (%ld warnings).",
                        state->Errors.Manager.num_warnings);
        } else {
          ok = true;
        }
      }
    }
  }
  // Reached after a jump as well, even one out of jpeg_create_decompress: the library skips an
  // object whose memory manager is still null.
  jpeg_destroy_decompress(&state->Info);
  std::free(state);
  if (!ok) {
    out = FImageRGBA8{};
    SetReason(reason, failure);
    return false;
  }
  out.Width = width;
  out.Height = height;
  return true;
}

bool EncodeJpeg(const FImageRGBA8& image, std::vector<uint8_t>& out, int quality) {
  out.clear();
  if (image.Width <= 0 || image.Height <= 0 ||
      image.Pixels.size() != static_cast<size_t>(image.Width) * image.Height * 4) {
    return false;
  }
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The library allocates this buffer with malloc and may replace it as it grows. Pointer and size
  // are final only after jpeg_finish_compress, and freeing it is left to this function.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.Width);
  info.image_height = static_cast<JDIMENSION>(image.Height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.Pixels.data() +
                                        static_cast<size_t>(info.next_scanline) * image.Width * 4);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  out.assign(buffer, buffer + size);
  std::free(buffer);
  return true;
}

} // namespace qvk

// JPEG through libjpeg: screenshots only, baseline at quality 90. Never read. The
// library's messages go to the console as warnings; its fatal errors jump back into the
// writer, which cleans up.

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/imageFormats/ImageFormats.h"
#include "engine/rhi/RHI.h"

namespace {

constexpr int QUALITY = 90;

struct jpegErrorManager_t {
  jpeg_error_mgr base;  // first, so the library's pointer is ours
  jmp_buf jump;
};

void OutputMessage(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  qenPlatform::cApp->Warning("%s\n", text);
}

void ErrorExit(j_common_ptr info) {
  OutputMessage(info);
  longjmp(reinterpret_cast<jpegErrorManager_t*>(info->err)->jump, 1);
}

qenImagePolicyJPG g_policyJPG;
qenImagePolicyRegistrar g_registerJPG("jpg", &g_policyJPG);

}  // namespace

void qenImagePolicyJPG::Write(qenImageRef_t& ref, FILE* file) {
  const int32_t format = *ref.pPixelFormat;
  if (format != PF_RGB8 && format != PF_RGBA8) {
    qenPlatform::cApp->Warning("qenImagePolicyJPG::Write: Only RGB and RGBA pixel formats are supported\n");
    return;
  }
  const uint64_t bytesPerPixel = format == PF_RGBA8 ? 4 : 3;
  const uint32_t width = *ref.pWidth;
  const uint32_t height = *ref.pHeight;
  if (file == nullptr || width == 0 || height == 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION ||
      uint64_t{width} * height * bytesPerPixel > ref.pData->Length()) {
    qenPlatform::cApp->Warning("qenImagePolicyJPG::Write: %s has no pixels of its size\n", ref.name);
    return;
  }

  jpeg_compress_struct info;
  jpegErrorManager_t errors;
  // Written after setjmp and read after the jump.
  JSAMPLE* volatile scratch = nullptr;
  info.err = jpeg_std_error(&errors.base);
  errors.base.output_message = OutputMessage;
  errors.base.error_exit = ErrorExit;
  if (setjmp(errors.jump) == 0) {
    scratch = static_cast<JSAMPLE*>(std::malloc(uint64_t{width} * 3));
    jpeg_create_compress(&info);
    if (scratch != nullptr) {
      jpeg_stdio_dest(&info, file);
      info.image_width = width;
      info.image_height = height;
      info.input_components = 3;
      info.in_color_space = JCS_RGB;
      jpeg_set_defaults(&info);
      jpeg_set_quality(&info, QUALITY, TRUE);
      jpeg_start_compress(&info, TRUE);
      const uint8_t* storage = ref.pData->Ptr();
      // The storage holds the picture bottom row first.
      for (uint32_t k = height; k-- > 0;) {
        const uint8_t* in = storage + uint64_t{k} * width * bytesPerPixel;
        for (uint32_t x = 0; x < width; x++, in += bytesPerPixel) {
          scratch[x * 3 + 0] = in[0];
          scratch[x * 3 + 1] = in[1];
          scratch[x * 3 + 2] = in[2];
        }
        JSAMPROW row = scratch;
        jpeg_write_scanlines(&info, &row, 1);
      }
      jpeg_finish_compress(&info);
    }
  }
  jpeg_destroy_compress(&info);
  std::free(scratch);
}

/*
 * Copies the window's back buffer into an RGBA8 image and hands that image to the PNG or JPEG
 * writer. The viewport decides what the RHI reads, so it is moved to cover the window if needed
 * and put back right after the read. The pixels pass through a scratch buffer because the size
 * read can differ from the window's.
 */
#include "engine/rendering/Screenshot.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/framework/interface/EngineServices.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/Image.h"
#include "engine/rhi/RHI.h"

// The state pointer is tested first, so the window is not asked for its size while there is no
// back end.
bool qenScreenshot::BackBufferReady() {
  return qenRHI::cState != nullptr && qenPlatform::cApp->GetWindowWidth() > 0 &&
         qenPlatform::cApp->GetWindowHeight() > 0;
}

bool qenScreenshot::WriteBackBuffer(FILE* file, bool jpeg, bool forceOpaque) {
  const int32_t width = qenPlatform::cApp->GetWindowWidth();
  const int32_t height = qenPlatform::cApp->GetWindowHeight();
  // The writer is looked up before anything is allocated or read, so an unavailable format costs
  // nothing.
  qenImagePolicy* writer = qenImage::FindPolicy(jpeg ? "jpg" : "png");
  if (file == nullptr || writer == nullptr || !BackBufferReady()) {
    return false;
  }
  qenImage image;
  image.SetSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height), PF_RGBA8);
  if (!image.Allocate()) {
    return false;
  }

  // ReadPixels copies the current viewport: make it the whole window, and size the
  // scratch rows by what the back end reports, so the copy can never overrun.
  const int32_t* current = qenRHI::cState->GetViewport();
  // GetViewport returns a pointer, so the four values are copied before SetViewport can change
  // what it points to.
  const int32_t saved[4] = {current[0], current[1], current[2], current[3]};
  const bool moved = saved[0] != 0 || saved[1] != 0 || saved[2] != width || saved[3] != height;
  if (moved) {
    qenRHI::cState->SetViewport(0, 0, width, height);
  }
  const int32_t* viewport = qenRHI::cState->GetViewport();
  const uint64_t readWidth = static_cast<uint64_t>(std::max(viewport[2], 0));
  const uint64_t readHeight = static_cast<uint64_t>(std::max(viewport[3], 0));
  // At least 4 bytes are kept, so data() is a real address even when the viewport is empty.
  std::vector<uint8_t> pixels(std::max<uint64_t>(readWidth * readHeight * 4, 4));
  void* destination = pixels.data();
  qenRHI::cState->ReadPixels(&destination);
  if (moved) {
    qenRHI::cState->SetViewport(saved[0], saved[1], saved[2], saved[3]);
  }

  // Both hold the bottom row first.
  const uint64_t copyWidth = std::min<uint64_t>(readWidth, static_cast<uint64_t>(width)) * 4;
  const uint64_t rows = std::min<uint64_t>(readHeight, static_cast<uint64_t>(height));
  for (uint64_t row = 0; row < rows; row++) {
    // The two row steps differ when the sizes do. With a window 800 wide and a viewport 640 wide,
    // the source advances 2560 bytes a row, the image 3200, and 2560 bytes are copied.
    std::memcpy(image.GetData() + row * static_cast<uint64_t>(width) * 4, pixels.data() + row * readWidth * 4,
                copyWidth);
  }
  if (forceOpaque) {
    image.SetOpaque();
  }
  qenImageRef_t ref = image.MakeRef();
  writer->Write(ref, file);
  return true;
}

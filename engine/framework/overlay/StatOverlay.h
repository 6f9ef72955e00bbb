#pragma once
// The statistics overlay: every enabled stat group drawn as rows of text over the
// finished frame, by the render command that ends the frame (after the console, before
// the cursor).
//
// What the overlay needs from the renderer goes through one table of hooks
// (StatOverlayGraphics()), so tests can record every text and quad; the defaults draw
// with the console's font, the white default texture and qenBatchedVertices.
//
// Threading: main thread only, like all drawing.

#include "engine/common/Color.h"
#include "engine/framework/base/Stats.h"
#include "engine/rendering/Text.h"

struct qenStatOverlayGraphics_t {
  // Saves the view matrices and sets a 2D projection over the back buffer; end restores.
  void (*begin)();
  void (*end)();
  float (*backBufferWidth)();
  void (*bindWhiteTexture)();
  void (*addQuad)(float x, float y, float width, float height, const qenColor_t& color);
  void (*drawBatch)();
  void (*drawText)(const char* text, const qenTextDrawInfo_t& info);
};

// The hooks in use; replace entries to record (tests) and put them back afterwards.
qenStatOverlayGraphics_t& StatOverlayGraphics();
// The hooks drawing through the renderer.
const qenStatOverlayGraphics_t& DefaultStatOverlayGraphics();

// Draws every enabled group of the registry, in registry order, from y = 40 down.
void DrawStatOverlay(qenStatGroupMap& registry);

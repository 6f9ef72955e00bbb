#pragma once
// The statistics overlay: every enabled stat group drawn as rows of text over the
// finished frame, by the render command that ends the frame (after the console, before
// the cursor).
//
// It draws with the console's font, the white default texture and qenBatchedVertices,
// over the back buffer's width.
//
// Threading: main thread only, like all drawing.

#include "engine/common/Color.h"
#include "engine/framework/base/Stats.h"
#include "engine/rendering/Text.h"

// Draws every enabled group of the registry, in registry order, from y = 40 down.
void DrawStatOverlay(qenStatGroupMap& registry);

#pragma once
// Triangulation of sector outlines: the small set of calls the sector meshes make, over
// the GLU tesselator. Contours are added as runs of points (x, y, z floats at a byte
// stride); tesselating with the positive winding rule yields triangles only, crossings
// split through new vertices, and output vertices with exactly equal coordinates are
// merged. The output order is GLU's.
//
// Threading: one tesselator is used by one thread at a time.

#include <cstdint>

struct TESStesselator;
struct TESSalloc;

enum TessWindingRule { TESS_WINDING_POSITIVE = 2 };
enum TessElementType { TESS_POLYGONS = 0 };

// A tesselator; the allocator is ignored (null for the default one).
TESStesselator* tessNewTess(TESSalloc* alloc);
void tessDeleteTess(TESStesselator* tess);
// Adds a contour of count points of `size` floats (2 or 3), `stride` bytes apart.
void tessAddContour(TESStesselator* tess, int size, const void* pointer, int stride, int count);
// Tesselates the contours added since the last call and forgets them. 1 on success, 0
// when the input cannot be tesselated (a coordinate that is not a number, or one that is
// infinite, which GLU reports as out of its range). Only triangles (polySize 3,
// vertexSize 3).
int tessTesselate(TESStesselator* tess, int windingRule, int elementType, int polySize, int vertexSize,
                  const float* normal);
int tessGetVertexCount(TESStesselator* tess);
const float* tessGetVertices(TESStesselator* tess);  // vertexSize floats per vertex
int tessGetElementCount(TESStesselator* tess);
const int* tessGetElements(TESStesselator* tess);    // three vertex indices per triangle

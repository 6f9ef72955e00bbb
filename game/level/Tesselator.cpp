/*
 * Turns outlines into an indexed triangle list by driving the GLU tesselator. Contours are copied
 * as doubles and wait until tessTesselate feeds them to GLU, whose callbacks collect triangle
 * corners as bare pointers; these are then merged by position into the vertex and element arrays.
 * Because the corners point into the stored points, that storage must stay unchanged until the
 * merge is done. Callers add contours, tesselate, check the result, then read the arrays, which
 * last until the next run or deletion.
 */
#include "game/level/Tesselator.h"

#include <GL/glu.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <tuple>
#include <vector>

struct TESStesselator {
  GLUtesselator* glu = nullptr;
  std::vector<std::vector<double>> contours;  // x, y, z per point
  std::deque<double[3]> combined;             // vertices made at crossings, stable addresses
  std::vector<const double*> triangleCorners;
  bool failed = false;
  bool unordered = false;  // a contour point is not a number
  std::vector<float> vertices;
  std::vector<int> elements;
};

namespace {

#ifndef CALLBACK
#define CALLBACK
#endif

// The primitive type can be ignored: with an edge flag callback set, GLU sends separate triangles,
// so every three corners in a row form one.
void CALLBACK OnBegin(GLenum, void*) {}
void CALLBACK OnEdgeFlag(GLboolean, void*) {}
void CALLBACK OnEnd(void*) {}

void CALLBACK OnVertex(void* vertex, void* data) {
  static_cast<TESStesselator*>(data)->triangleCorners.push_back(static_cast<const double*>(vertex));
}

// GLU needs a vertex from here wherever edges cross. The weights go unused because a vertex
// carries nothing but its position.
void CALLBACK OnCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data) {
  TESStesselator* tess = static_cast<TESStesselator*>(data);
  double* v = tess->combined.emplace_back();
  v[0] = coords[0];
  v[1] = coords[1];
  v[2] = coords[2];
  *out = v;
}

void CALLBACK OnError(GLenum, void* data) { static_cast<TESStesselator*>(data)->failed = true; }

// GLU takes every callback as one function type but calls it with the signature that belongs to
// `which`, so fn must match that signature; the cast hides a mismatch.
template <typename Fn>
void SetCallback(GLUtesselator* glu, GLenum which, Fn fn) {
  gluTessCallback(glu, which, reinterpret_cast<_GLUfuncptr>(fn));
}

}  // namespace

TESStesselator* tessNewTess(TESSalloc*) {
  TESStesselator* tess = new TESStesselator();
  tess->glu = gluNewTess();
  if (!tess->glu) {
    delete tess;
    return nullptr;
  }
  SetCallback(tess->glu, GLU_TESS_BEGIN_DATA, OnBegin);
  SetCallback(tess->glu, GLU_TESS_EDGE_FLAG_DATA, OnEdgeFlag);  // forces plain triangles
  SetCallback(tess->glu, GLU_TESS_VERTEX_DATA, OnVertex);
  SetCallback(tess->glu, GLU_TESS_END_DATA, OnEnd);
  SetCallback(tess->glu, GLU_TESS_COMBINE_DATA, OnCombine);
  SetCallback(tess->glu, GLU_TESS_ERROR_DATA, OnError);
  return tess;
}

void tessDeleteTess(TESStesselator* tess) {
  if (tess) {
    gluDeleteTess(tess->glu);
    delete tess;
  }
}

void tessAddContour(TESStesselator* tess, int size, const void* pointer, int stride, int count) {
  if (!tess || !pointer || count <= 0 || size < 2) {
    return;
  }
  std::vector<double>& contour = tess->contours.emplace_back();
  const uint8_t* bytes = static_cast<const uint8_t*>(pointer);
  // The stride is used as given: at 12, point 2 is read from byte 24, and 0 would read the same
  // point each time. Two-float points keep z at 0.
  for (int i = 0; i < count; i++) {
    float p[3] = {0.0f, 0.0f, 0.0f};
    std::memcpy(p, bytes + static_cast<size_t>(i) * static_cast<size_t>(stride), sizeof(float) * (size >= 3 ? 3 : 2));
    // GLU clamps coordinates beyond its range and reports them, but a value that is not
    // a number passes its range checks and would reach the sweep.
    if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2])) {
      // The point is still stored, but the whole next tessTesselate call fails, not just this
      // contour.
      tess->unordered = true;
    }
    contour.push_back(p[0]);
    contour.push_back(p[1]);
    contour.push_back(p[2]);
  }
}

int tessTesselate(TESStesselator* tess, int windingRule, int elementType, int polySize, int vertexSize,
                  const float*) {
  // Refused arguments leave the waiting contours and the previous output as they were; failures
  // further down drop the contours and leave no output.
  if (!tess || windingRule != TESS_WINDING_POSITIVE || elementType != TESS_POLYGONS || polySize != 3 ||
      vertexSize != 3) {
    return 0;
  }
  tess->vertices.clear();
  tess->elements.clear();
  tess->triangleCorners.clear();
  tess->combined.clear();
  tess->failed = false;
  if (tess->unordered) {
    tess->unordered = false;
    tess->contours.clear();
    return 0;
  }
  gluTessProperty(tess->glu, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_POSITIVE);
  // A zero normal lets GLU derive it from the points, signed so that the contours' total area is
  // not negative. An outline may thus run either way, as long as its holes run opposite to it.
  gluTessNormal(tess->glu, 0.0, 0.0, 0.0);
  gluTessBeginPolygon(tess->glu, tess);
  for (std::vector<double>& contour : tess->contours) {
    gluTessBeginContour(tess->glu);
    for (size_t i = 0; i + 2 < contour.size(); i += 3) {
      // The same address serves as position and as the vertex data OnVertex gets back.
      gluTessVertex(tess->glu, &contour[i], &contour[i]);
    }
    gluTessEndContour(tess->glu);
  }
  gluTessEndPolygon(tess->glu);
  if (tess->failed || tess->triangleCorners.size() % 3 != 0) {
    tess->triangleCorners.clear();
    tess->contours.clear();
    return 0;
  }
  // Keys are the coordinates rounded to float, the precision of the output. A square's two
  // triangles bring 6 corners but leave 4 vertices and 6 elements.
  std::map<std::tuple<float, float, float>, int> merged;
  for (const double* corner : tess->triangleCorners) {
    const std::tuple<float, float, float> key(static_cast<float>(corner[0]), static_cast<float>(corner[1]),
                                              static_cast<float>(corner[2]));
    auto found = merged.find(key);
    if (found == merged.end()) {
      found = merged.emplace(key, static_cast<int>(tess->vertices.size() / 3)).first;
      tess->vertices.push_back(std::get<0>(key));
      tess->vertices.push_back(std::get<1>(key));
      tess->vertices.push_back(std::get<2>(key));
    }
    tess->elements.push_back(found->second);
  }
  // The corners point into the contours and the combined vertices: both go only now.
  tess->triangleCorners.clear();
  tess->contours.clear();
  tess->combined.clear();
  return 1;
}

int tessGetVertexCount(TESStesselator* tess) { return tess ? static_cast<int>(tess->vertices.size() / 3) : 0; }
const float* tessGetVertices(TESStesselator* tess) { return tess ? tess->vertices.data() : nullptr; }
int tessGetElementCount(TESStesselator* tess) { return tess ? static_cast<int>(tess->elements.size() / 3) : 0; }
const int* tessGetElements(TESStesselator* tess) { return tess ? tess->elements.data() : nullptr; }

// Draws: not built yet, so an indexed draw does nothing.

#include "engine/rhi/d3d11/D3D11RHI.h"

void qenRHIStateD3D11::DrawIndexedGeometry(int32_t, qenRHIBuffer*, qenRHIBuffer*, const rhiVertexAttribute_t*,
                                           int32_t, int32_t, int32_t) {}

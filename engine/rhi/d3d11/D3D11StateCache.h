#pragma once
// The process-wide caches of state objects, keyed by the Direct3D descriptor that made
// them. A key keeps the descriptor's bytes as built (zeroed first, so padding is 0):
// two keys are equal when every byte is, and the hash runs over all of them.

#include <cstring>

#include "engine/common/Map.h"
#include "engine/rhi/d3d11/D3D11RHI.h"

namespace qenRHID3D11 {

template <class DESC>
class descKey_t {
 public:
  descKey_t() { std::memset(m_bytes, 0, sizeof(m_bytes)); }
  explicit descKey_t(const DESC& desc) { std::memcpy(m_bytes, &desc, sizeof(DESC)); }

  const DESC& Desc() const { return *reinterpret_cast<const DESC*>(m_bytes); }
  uint32_t Hash() const {
    uint32_t h = 2166136261u;
    for (unsigned char byte : m_bytes) {
      h = (h ^ byte) * 16777619u;
    }
    return h;
  }
  bool operator==(const descKey_t& other) const { return std::memcmp(m_bytes, other.m_bytes, sizeof(DESC)) == 0; }

 private:
  alignas(DESC) unsigned char m_bytes[sizeof(DESC)];
};

using rasterizerKey_t = descKey_t<D3D11_RASTERIZER_DESC>;
using depthStencilKey_t = descKey_t<D3D11_DEPTH_STENCIL_DESC>;
using blendKey_t = descKey_t<D3D11_BLEND_DESC>;
using samplerKey_t = descKey_t<D3D11_SAMPLER_DESC>;

struct stateCaches_t {
  qenTMap<qenComPtr<ID3D11RasterizerState>, rasterizerKey_t> rasterizer;
  qenTMap<qenComPtr<ID3D11DepthStencilState>, depthStencilKey_t> depthStencil;
  qenTMap<qenComPtr<ID3D11BlendState>, blendKey_t> blend;
  qenTMap<qenComPtr<ID3D11SamplerState>, samplerKey_t> sampler;

  void Clear() {
    sampler.Clear();
    rasterizer.Clear();
    depthStencil.Clear();
    blend.Clear();
  }
};

// Created on first use, destroyed at exit.
stateCaches_t& StateCaches();

}  // namespace qenRHID3D11

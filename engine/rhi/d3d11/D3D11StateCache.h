#pragma once
// The process-wide caches of state objects, keyed by the Direct3D descriptor that made
// them. A key keeps the descriptor's bytes as built (zeroed first, so padding is 0):
// two keys are equal when every byte is, and the hash runs over all of them.

#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/base/Stats.h"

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

// The input-layout key: the matched attributes of every stream of a draw.
struct layoutElement_t {
  uint32_t format;
  int32_t location;
  int32_t type;
  int32_t offset;
  int32_t fourth;
  int32_t stepRate;
  int32_t after;
  uint32_t components;
  uint8_t isFloat;
  uint8_t isNormalised;
  uint8_t pad[2];
  uint32_t stream;
  uint32_t attribute;
  uint32_t instanceStepRate;
};
static_assert(sizeof(layoutElement_t) == 48, "layout elements compare as bytes");

struct layoutInfoCache_t {
  static constexpr uint32_t MAX_ELEMENTS = 128;
  static constexpr uint32_t MAX_STREAMS = 32;
  uint32_t elementCount = 0;
  uint32_t streamCount = 0;
  const void* attributeArrays[MAX_STREAMS] = {};
  layoutElement_t elements[MAX_ELEMENTS] = {};

  // Over the element records, so that equal keys always meet.
  uint32_t Hash() const {
    uint32_t h = 2166136261u ^ elementCount ^ (streamCount << 16);
    const auto* bytes = reinterpret_cast<const unsigned char*>(elements);
    for (size_t i = 0; i < sizeof(layoutElement_t) * elementCount; ++i) {
      h = (h ^ bytes[i]) * 16777619u;
    }
    return h;
  }
  bool operator==(const layoutInfoCache_t& other) const {
    return elementCount == other.elementCount && streamCount == other.streamCount &&
           std::memcmp(elements, other.elements, sizeof(layoutElement_t) * elementCount) == 0;
  }
};

struct stateCaches_t {
  qenTMap<qenComPtr<ID3D11RasterizerState>, rasterizerKey_t> rasterizer;
  qenTMap<qenComPtr<ID3D11DepthStencilState>, depthStencilKey_t> depthStencil;
  qenTMap<qenComPtr<ID3D11BlendState>, blendKey_t> blend;
  qenTMap<qenComPtr<ID3D11SamplerState>, samplerKey_t> sampler;
  qenTMap<qenComPtr<ID3D11InputLayout>, layoutInfoCache_t> inputLayout;

  void Clear() {
    inputLayout.Clear();
    sampler.Clear();
    rasterizer.Clear();
    depthStencil.Clear();
    blend.Clear();
  }
};

// Created on first use, destroyed at exit.
stateCaches_t& StateCaches();

// The cached object of a descriptor, created (fatal on failure) and counted when new.
template <class T, class DESC>
T* LookupStateObject(qenTMap<qenComPtr<T>, descKey_t<DESC>>& cache, const DESC& desc,
                     HRESULT (ID3D11Device::*create)(const DESC*, T**), const char* operation, d3d11Stat_t stat) {
  const descKey_t<DESC> key(desc);
  if (auto* node = cache.Find(key)) {
    return node->value.Get();
  }
  T* created = nullptr;
  QEN_D3D11_CHECK(operation, (Context().m_pDevice->*create)(&key.Desc(), &created));
  auto* node = cache.Add(key);
  QEN_ASSERT(node != nullptr);
  qenComAttach(node->value, created);
  D3D11Stat(stat).Add(1);
  return node->value.Get();
}

}  // namespace qenRHID3D11

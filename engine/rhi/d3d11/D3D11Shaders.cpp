// The shader manager. Programs are not built yet: its Init goes through a hook whose
// default refuses, so the back end cannot start and the family falls back.

#include "engine/framework/Exception.h"
#include "engine/rhi/d3d11/D3D11RHI.h"

namespace {

void RefuseShaders(qenRHIShaderManagerD3D11&) { throw qenException("Default shader contains errors"); }

qenRHID3D11::shaderInitFn_t g_shaderInitHook = RefuseShaders;

}  // namespace

namespace qenRHID3D11 {

shaderInitFn_t SetShaderInitHook(shaderInitFn_t hook) {
  shaderInitFn_t previous = g_shaderInitHook;
  g_shaderInitHook = hook != nullptr ? hook : RefuseShaders;
  return previous;
}

}  // namespace qenRHID3D11

qenRHIShaderManagerD3D11::~qenRHIShaderManagerD3D11() { Shutdown(); }

void qenRHIShaderManagerD3D11::Init() { g_shaderInitHook(*this); }

void qenRHIShaderManagerD3D11::Shutdown() {
  for (qenResourceList& bucket : m_buckets) {
    while (bucket.m_pHead != nullptr) {
      delete bucket.m_pHead;
    }
  }
  m_pDefaultShader = nullptr;
}

qenRHIShader* qenRHIShaderManagerD3D11::LoadShader(const char* name) {
  if (qenRHIShader* found = FindShader(name)) {
    return found;
  }
  qenRHIShader* shader = new qenRHIShader(&Bucket(name), name);
  shader->m_bFailed = true;
  return shader;
}

/*
 * Renders one generation of the feedback image off screen. The backdrop fan is drawn into level 0
 * of the target texture, the motion clock advances, and four transformed copies of the source
 * texture are added on top. The target's lower mip levels are then rebuilt. Device, textures and
 * vertex buffer all come from effectState, so InitDevice must have succeeded before the first
 * call.
 */
#include <cstring>

#include "base/check.h"
#include "effect/effect.h"
#include "surface/surface_loading.h"

void SetTransformMatrix(IDirect3DDevice8* device, D3DTRANSFORMSTATETYPE which, const Matrix4& m) {
  D3DMATRIX matrix;
  static_assert(sizeof matrix == sizeof m);
  // A byte copy; the static_assert stops the build if Matrix4 and D3DMATRIX ever differ in size.
  std::memcpy(&matrix, &m, sizeof matrix);
  device->SetTransform(which, &matrix);
}

namespace {

Matrix4 Identity() {
  Matrix4 m;
  // A scale of 1 on every axis is the identity; the matrix ScaleMatrix hands back is copied out.
  return *ScaleMatrix(&m, 1.0f, 1.0f, 1.0f);
}

}  // namespace

void AdvanceMotion(EffectState* state) {
  // The clock moves first, then each axis steps on its own. From the start values, posY 0.2
  // becomes 0.2025 and, being above 0, velY drops by 0.001 to 0.099; posX stays 0.5 while velX
  // goes to -0.001.
  state->time += EffectState::timeStep;
  StepMotionAxis(&state->posX, &state->velX, EffectState::timeStep, EffectState::accel);
  StepMotionAxis(&state->posY, &state->velY, EffectState::timeStep, EffectState::accel);
}

void RenderFeedback(int source, int target) {
  KALETH_CHECK((source == 0 && target == 1) || (source == 1 && target == 0),
               "a generation is rendered from one feedback texture into the other");
  EffectState& e = effectState;
  IDirect3DDevice8* device = e.device;

  IDirect3DSurface8* level0 = nullptr;
  // This reference is held until the render target has moved back to the back buffer, and released
  // only then.
  e.feedback[target]->GetSurfaceLevel(0, &level0);
  device->SetRenderTarget(level0, nullptr);

  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_COLORVERTEX, TRUE);

  // Bilinear and no mip filter: the copies sample only level 0 of the
  // previous generation.
  device->SetTexture(0, e.feedback[source]);
  device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);

  Matrix4 projection;
  // A fixed -1..1 square, matching the square texture, whatever the window's shape.
  SetTransformMatrix(device, D3DTS_PROJECTION, *OrthoMatrixLH(&projection, -1, 1, -1, 1, -10, 10));
  SetTransformMatrix(device, D3DTS_VIEW, Identity());

  device->BeginScene();
  device->SetVertexShader(kEffectVertexFormat);
  device->SetStreamSource(0, e.vertexBuffer, sizeof(EffectVertex));

  // The backdrop replaces the whole target: vertex colours, no blending.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  SetTransformMatrix(device, D3DTS_WORLD, Identity());
  // Eight triangles from vertex 7: the centre plus nine rim points, the last repeating the first
  // to close the ring.
  device->DrawPrimitive(D3DPT_TRIANGLEFAN, kBackdropFirstVertex, 8);

  // Advanced after the backdrop and before the copies are placed, so even the first generation
  // uses clock 0.025.
  AdvanceMotion(&e);

  // Each copy is the previous generation times the texture factor, added
  // onto what is there.
  FeedbackCopy copies[kFeedbackCopies];
  FeedbackCopiesAt(e.time, e.posX, e.posY, copies);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  // Only the first copy's factor is set before the loop; the loop sets the rest, and the first
  // copy is drawn twice, doubling its added light.
  device->SetRenderState(D3DRS_TEXTUREFACTOR, copies[0].textureFactor);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  for (int i = 0; i < kFeedbackCopies; ++i) {
    SetTransformMatrix(device, D3DTS_WORLD, copies[i].world);
    if (i > 0) device->SetRenderState(D3DRS_TEXTUREFACTOR, copies[i].textureFactor);
    for (int draw = 0; draw < copies[i].draws; ++draw)
      device->DrawPrimitive(D3DPT_TRIANGLESTRIP, kQuadFirstVertex, 2);
  }
  device->EndScene();

  device->SetRenderTarget(e.backBuffer, nullptr);
  if (level0) level0->Release();

  // Runs once the scene has ended and the texture is no longer the target, refilling the levels
  // below 0 from the new image.
  FilterMipChain(e.feedback[target], nullptr, 0, FILTER_BOX);
}

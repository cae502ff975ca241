// The effect against the software device on the test desktop: the start,
// every way it can fail, what the feedback pass draws, the screen pass, and
// the first pictures. The window here is a plain one; the effect's window
// procedure is called directly, as the shell's class procedure would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "effect/effect.h"
#include "platform/testing/d3d8_faults.h"
#include "platform/testing/headless_desktop.h"
#include "shell/saver_shell.h"
#include "tests/effect/recording_device.h"

namespace {

using platform::testing::D3D8Failure;
using platform::testing::PresentedFrame;

// Every box from a failed start ends its text with this.
const char kExitSuffix[] = "\n\nThis sample will now exit.";

std::vector<UINT> g_received;  // messages the test window saw, in order

// Hands each message to the default procedure after recording it, so a WM_CLOSE really destroys
// the window.
LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  g_received.push_back(message);
  return DefWindowProcA(window, message, wParam, lParam);
}

class EffectOnDevice : public testing::Test {
 protected:
  // effectState is global and shared with the effect, so it is reset here and again in TearDown.
  void SetUp() override {
    effectState = EffectState{};
    g_received.clear();
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = TestWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "EffectTestWindow";
    ASSERT_NE(0, RegisterClassA(&windowClass));
  }
  // ReleaseDevice runs before the recorder is deleted, since effectState.device may still point at
  // it.
  void TearDown() override {
    ReleaseDevice();
    platform::testing::ClearD3D8Failures();
    delete recorder_;
    effectState = EffectState{};
  }

  // A visible popup at the origin, so the client area is exactly width x height.
  HWND MakeWindow(int width, int height) {
    HWND w = CreateWindowExA(0, "EffectTestWindow", "effect", WS_POPUP | WS_VISIBLE, 0, 0, width,
                             height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(nullptr, w);
    return w;
  }

  // Calls the effect's procedure directly, not through the window's class procedure.
  static LRESULT Send(HWND w, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return EffectWindowProc(w, message, wParam, lParam);
  }
  // MAKELPARAM puts width in the low word and height in the high, each cut to 16 bits.
  static void Size(HWND w, int width, int height, WPARAM kind = SIZE_RESTORED) {
    Send(w, WM_SIZE, kind, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
  }
  // The effect must answer the timer message with 0.
  static void Tick(HWND w) { EXPECT_EQ(0, Send(w, WM_TIMER, kEffectTimerId)); }

  // Puts a recorder between the effect and its device (after the start).
  RecordingDevice& Record() {
    // The fixture owns the recorder; it needs a device to wrap, so it follows the tick that
    // started one.
    recorder_ = new RecordingDevice(effectState.device);
    effectState.device = recorder_;
    return *recorder_;
  }
  // Later calls go straight to the real device; the recorder itself is deleted in TearDown.
  void StopRecording() {
    if (recorder_) effectState.device = recorder_->real();
  }

  // Returns the top level surface of a feedback texture, the object SetRenderTarget receives when
  // the effect renders into that texture.
  IDirect3DSurface8* Level0(int entry) {
    IDirect3DSurface8* s = nullptr;
    effectState.feedback[entry]->GetSurfaceLevel(0, &s);
    s->Release();  // the texture keeps it alive; only its identity is wanted
    return s;
  }

  // 1280 x 1100, so the largest window here, 1024 x 1024, fits on it.
  platform::testing::HeadlessDesktop desktop_{1280, 1100};
  RecordingDevice* recorder_ = nullptr;
};

TEST_F(EffectOnDevice, StartCreatesEverythingAtFullSizeAlsoForASmallWindow) {
  for (auto [width, height] : {std::pair{640, 480}, {100, 200}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    // InitDevice returns 0 on success and shows no box.
    ASSERT_EQ(0, InitDevice(MakeWindow(width, height)));
    EXPECT_TRUE(desktop_.MessageBoxes().empty());
    const EffectState& e = effectState;
    ASSERT_TRUE(e.direct3d && e.device && e.backBuffer && e.feedback[0] && e.feedback[1] &&
                e.vertexBuffer);

    D3DSURFACE_DESC desc{};
    ASSERT_EQ(D3D_OK, e.backBuffer->GetDesc(&desc));
    EXPECT_EQ(UINT(width), desc.Width) << "the back buffer follows the client area";
    EXPECT_EQ(UINT(height), desc.Height);
    EXPECT_EQ(D3DFMT_X8R8G8B8, desc.Format);
    for (IDirect3DTexture8* texture : e.feedback) {
      // 11 levels: 1024 halves down to 1 in ten steps.
      EXPECT_EQ(11u, texture->GetLevelCount());
      ASSERT_EQ(D3D_OK, texture->GetLevelDesc(0, &desc));
      EXPECT_EQ(1024u, desc.Width);
      EXPECT_EQ(1024u, desc.Height);
      EXPECT_EQ(D3DUSAGE_RENDERTARGET, desc.Usage);
      EXPECT_EQ(D3DPOOL_DEFAULT, desc.Pool);
      EXPECT_EQ(D3DFMT_X8R8G8B8, desc.Format) << "the desktop's format";
      ASSERT_EQ(D3D_OK, texture->GetLevelDesc(10, &desc));
      EXPECT_EQ(1u, desc.Width);
    }
    D3DVERTEXBUFFER_DESC vb{};
    ASSERT_EQ(D3D_OK, e.vertexBuffer->GetDesc(&vb));
    // With the 24-byte position, colour and one-texture-coordinate layout, 408 bytes hold 17
    // vertices.
    EXPECT_EQ(408u, vb.Size);
    EXPECT_EQ(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, vb.FVF);
    EXPECT_EQ(D3DPOOL_MANAGED, vb.Pool);
    EXPECT_EQ(D3DUSAGE_WRITEONLY, vb.Usage);
    BYTE* bytes = nullptr;
    ASSERT_EQ(D3D_OK, e.vertexBuffer->Lock(0, 0, &bytes, 0));
    EXPECT_EQ(0, std::memcmp(bytes, kEffectVertices, 408)) << "the vertex table, byte for byte";
    e.vertexBuffer->Unlock();

    // A full release returns 1 and leaves no live object behind.
    EXPECT_EQ(1, ReleaseDevice());
    EXPECT_EQ(0, platform::testing::GetD3D8Counters().liveObjects);
  }
}

TEST_F(EffectOnDevice, FailedStartReportsItsStepAndReleaseTakesExactlyWhatExists) {
  struct Case {
    const char* name;
    D3D8Failure failure;
    int skip;
    HRESULT code;
    const char* message;
    // Which references exist after the failed start: direct3d, device,
    // backBuffer, feedback 0, feedback 1, vertexBuffer.
    bool exists[6];
  };
  // Each case fails one step; exists lists the references made before that step, which the release
  // must take back exactly.
  const Case cases[] = {
      {"no runtime", D3D8Failure::NoRuntime, 0, ErrNoDirect3D, ErrorMessage(ErrNoDirect3D), {}},
      {"device",
       D3D8Failure::CreateDevice,
       0,
       ErrNoCompatibleDevices,
       "Could not find any compatible Direct3D\ndevices.",
       {1}},
      {"back buffer",
       D3D8Failure::GetBackBuffer,
       0,
       ErrMediaNotFound,
       "Could not load required media.",
       {1, 1}},
      {"first texture",
       D3D8Failure::CreateTexture,
       0,
       ErrTextureAlloc,
       "Error allocating texture.",
       {1, 1, 1}},
      {"second texture",
       D3D8Failure::CreateTexture,
       1,
       ErrTextureAlloc,
       "Error allocating texture.",
       {1, 1, 1, 1}},
      {"vertex buffer",
       D3D8Failure::CreateVertexBuffer,
       0,
       ErrTextureAlloc,
       "Error allocating texture.",
       {1, 1, 1, 1, 1}},
      {"vertex lock",
       D3D8Failure::LockVertexBuffer,
       0,
       ErrTextureAlloc,
       "Error allocating texture.",
       {1, 1, 1, 1, 1, 1}},
  };
  HWND window = MakeWindow(320, 240);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t boxesBefore = desktop_.MessageBoxes().size();
    // skip 1 lets the first CreateTexture succeed so that the second fails.
    platform::testing::InjectD3D8Failure(c.failure, c.skip);
    g_received.clear();
    EXPECT_EQ(c.code, InitDevice(window));
    // Failures are cleared before the release so it runs against an unfaulted device.
    platform::testing::ClearD3D8Failures();

    ASSERT_EQ(boxesBefore + 1, desktop_.MessageBoxes().size());
    const auto& box = desktop_.MessageBoxes().back();
    EXPECT_EQ(std::string(c.message) + kExitSuffix, box.text);
    EXPECT_EQ("Kaleth", box.caption);
    EXPECT_EQ(MB_ICONERROR, box.type & MB_ICONMASK);
    EXPECT_EQ(MB_OK, box.type & MB_TYPEMASK);
    EXPECT_EQ(nullptr, box.owner);
    // A failed start shows its box but does not ask the window to close.
    EXPECT_EQ(0, std::count(g_received.begin(), g_received.end(), WM_CLOSE)) << "no close request";

    const EffectState& e = effectState;
    const void* refs[6] = {e.direct3d,    e.device,      e.backBuffer,
                           e.feedback[0], e.feedback[1], e.vertexBuffer};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c.exists[i], refs[i] != nullptr) << "reference " << i;

    // e is a reference, so the loop below reads the fields after the release and each must be
    // null.
    EXPECT_EQ(1, ReleaseDevice());
    for (const void* r :
         {(const void*)e.direct3d, (const void*)e.device, (const void*)e.backBuffer,
          (const void*)e.feedback[0], (const void*)e.feedback[1], (const void*)e.vertexBuffer})
      EXPECT_EQ(nullptr, r);
    EXPECT_EQ(0, platform::testing::GetD3D8Counters().liveObjects) << "everything given back";
    const auto counters = platform::testing::GetD3D8Counters();
    // A failed lock is never followed by an unlock.
    EXPECT_EQ(0, counters.unlocksWithoutLock);
  }
  // After everything has been released, a second call still returns 1.
  EXPECT_EQ(1, ReleaseDevice()) << "a second release finds nothing to do";
}

TEST_F(EffectOnDevice, ReportErrorClosesTheWindowOnlyForExitAndOnlyAfterTheBox) {
  struct Case {
    ReportKind kind;
    HWND* window;
    bool closes;
    UINT icon;
  };
  HWND window = MakeWindow(100, 100);
  HWND none = nullptr;
  // window is held by pointer because a case that closes it replaces it, and later cases must see
  // the new one.
  const Case cases[] = {
      {ReportExit, &window, true, MB_ICONERROR},
      {ReportExit, &none, false, MB_ICONERROR},
      {ReportWarning, &window, false, MB_ICONWARNING},
      {ReportSwitchedToReference, &window, false, MB_ICONWARNING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The desktop answers the next box with Enter after 250 ms of its clock, so closedAt shows the
    // call blocked until then.
    desktop_.AnswerNextDialog(platform::testing::DialogAnswer::PressEnter(250));
    g_received.clear();
    const std::uint64_t start = desktop_.Now();
    // ReportError hands back the code it was given, whatever the kind.
    EXPECT_EQ(ErrMediaNotFound, ReportError(ErrMediaNotFound, c.kind, *c.window));
    const auto& box = desktop_.MessageBoxes().back();
    EXPECT_EQ(c.icon, box.type & MB_ICONMASK);
    EXPECT_EQ("Kaleth", box.caption);
    EXPECT_EQ(nullptr, box.owner);
    EXPECT_GE(box.closedAt, start + 250) << "the box waited for the user";
    const bool closed = std::count(g_received.begin(), g_received.end(), WM_CLOSE) > 0;
    EXPECT_EQ(c.closes, closed);
    if (c.closes) {
      EXPECT_FALSE(IsWindow(window)) << "the close request came after the box and was honoured";
      // A fresh window for the cases that follow.
      window = MakeWindow(100, 100);
    }
  }
}

TEST_F(EffectOnDevice, FirstTickStartsTheDeviceAndDrawsNothing) {
  HWND window = MakeWindow(640, 480);
  // WM_CREATE and WM_SIZE make no device; it is created on the first tick.
  EXPECT_EQ(0, Send(window, WM_CREATE));
  Size(window, 640, 480);
  // Returning 1 tells the system the background needs no erasing.
  EXPECT_EQ(1, Send(window, WM_ERASEBKGND));
  EXPECT_EQ(nullptr, effectState.device);
  // The first tick only starts the device: no frame, no generation, time still 0.
  Tick(window);
  EXPECT_EQ(1, effectState.ready);
  EXPECT_NE(nullptr, effectState.vertexBuffer);
  EXPECT_EQ(0, desktop_.FramesPresented());
  EXPECT_EQ(0, effectState.nextTarget);
  EXPECT_EQ(0.0f, effectState.time) << "no generation yet";
  // The second tick makes the first generation and presents one frame.
  Tick(window);
  EXPECT_EQ(1, desktop_.FramesPresented());
  // WM_DESTROY releases everything the start made.
  EXPECT_EQ(0, Send(window, WM_DESTROY));
  EXPECT_EQ(nullptr, effectState.direct3d);
  EXPECT_EQ(0, platform::testing::GetD3D8Counters().liveObjects);
}

TEST_F(EffectOnDevice, GenerationsAlternateBetweenTheTwoTextures) {
  HWND window = MakeWindow(640, 480);
  Size(window, 640, 480);
  Tick(window);
  RecordingDevice& device = Record();
  struct Expect {
    int source, target;
  };
  // The second tick renders into entry 0 from entry 1 and shows entry 0;
  // the third renders into 1 and shows it; and so on.
  for (const Expect& step : {Expect{1, 0}, Expect{0, 1}, Expect{1, 0}}) {
    device.calls.clear();
    Tick(window);
    std::vector<std::pair<std::string, const void*>> bindings;
    // Only target and texture bindings are kept; the order of the other calls is not checked here.
    for (const DeviceCall& call : device.calls)
      if (call.name == "SetRenderTarget" || call.name == "SetTexture")
        bindings.emplace_back(call.name, call.object);
    const std::vector<std::pair<std::string, const void*>> expect = {
        {"SetRenderTarget", Level0(step.target)},
        {"SetTexture", effectState.feedback[step.source]},
        {"SetRenderTarget", effectState.backBuffer},  // end of the feedback pass
        {"SetRenderTarget", effectState.backBuffer},  // the screen pass
        {"SetTexture", effectState.feedback[step.target]},
    };
    EXPECT_EQ(expect, bindings) << "generation into " << step.target;
    // nextTarget flips to the other entry after each generation.
    EXPECT_EQ(step.target == 0 ? 1 : 0, effectState.nextTarget);
  }
  StopRecording();
}

D3DMATRIX ToD3D(const Matrix4& m) {
  D3DMATRIX out;
  // Copies sizeof(D3DMATRIX) bytes, so Matrix4 has to begin with the same 16 floats in the same
  // order.
  std::memcpy(&out, &m, sizeof out);
  return out;
}

void ExpectMatrix(const D3DMATRIX& expect, const D3DMATRIX& actual, const std::string& what) {
  // EXPECT_FLOAT_EQ allows a difference of up to 4 units in the last place, element by element.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_FLOAT_EQ(expect.m[r][c], actual.m[r][c]) << what << " [" << r << "][" << c << "]";
}

// The world matrix of a copy: halved, turned about its centre, then moved.
D3DMATRIX CopyWorld(float angle, float dx, float dy) {
  Matrix4 scale, rotate, translate, turnedAndMoved, world;
  ScaleMatrix(&scale, 0.5f, 0.5f, 0.5f);
  RotateZMatrix(&rotate, angle);
  TranslateMatrix(&translate, dx, dy, 0.0f);
  // Scale, then rotate, then translate, as the comment above says.
  MulMatrix(&turnedAndMoved, &rotate, &translate);
  return ToD3D(*MulMatrix(&world, &scale, &turnedAndMoved));
}

TEST_F(EffectOnDevice, FeedbackPassDrawsTheBackdropThenFourCopiesWithTheWorkedMotion) {
  HWND window = MakeWindow(640, 480);
  Size(window, 640, 480);
  Tick(window);
  RecordingDevice& device = Record();
  // Renders from entry 1 into entry 0, the same binding as the second tick.
  RenderFeedback(1, 0);
  StopRecording();

  // The motion after the first generation.
  EXPECT_FLOAT_EQ(0.025f, effectState.time);
  EXPECT_FLOAT_EQ(0.5f, effectState.posX);
  EXPECT_FLOAT_EQ(0.2025f, effectState.posY);
  EXPECT_FLOAT_EQ(-0.001f, effectState.velX);
  EXPECT_FLOAT_EQ(0.099f, effectState.velY);

  // What each draw put where, whatever order the states were set in.
  DrawState after;
  // after receives the state left once the last draw is done.
  const std::vector<DrawState> draws = DrawsOf(device.calls, &after);
  ASSERT_EQ(6u, draws.size()) << "the backdrop and five quads";
  Matrix4 m;
  const D3DMATRIX identity = ToD3D(*ScaleMatrix(&m, 1, 1, 1));
  const D3DMATRIX ortho = ToD3D(*OrthoMatrixLH(&m, -1, 1, -1, 1, -10, 10));
  // Every draw of this pass goes into entry 0's top level.
  const void* target = Level0(0);
  for (std::size_t i = 0; i < draws.size(); ++i) {
    const DrawState& d = draws[i];
    SCOPED_TRACE("draw " + std::to_string(i));
    EXPECT_EQ(target, d.target);
    EXPECT_TRUE(d.inScene);
    EXPECT_EQ(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, d.vertexFormat);
    EXPECT_EQ(effectState.vertexBuffer, d.stream);
    EXPECT_EQ(sizeof(EffectVertex), d.stride);
    EXPECT_EQ(FALSE, d.renderStates.at(D3DRS_ZENABLE));
    EXPECT_EQ(D3DCULL_NONE, d.renderStates.at(D3DRS_CULLMODE));
    EXPECT_EQ(FALSE, d.renderStates.at(D3DRS_LIGHTING));
    EXPECT_EQ(TRUE, d.renderStates.at(D3DRS_COLORVERTEX));
    ExpectMatrix(ortho, d.transforms.at(D3DTS_PROJECTION), "projection");
    ExpectMatrix(identity, d.transforms.at(D3DTS_VIEW), "view");
  }

  // The backdrop replaces the whole target with its vertex colours.
  const DrawState& backdrop = draws[0];
  EXPECT_EQ(D3DPT_TRIANGLEFAN, backdrop.type);
  // 8 fan triangles use 10 vertices, so the backdrop spans vertices 7 to 16 of the 17.
  EXPECT_EQ(7u, backdrop.firstVertex);
  EXPECT_EQ(8u, backdrop.primitives);
  EXPECT_EQ(D3DTOP_SELECTARG1, backdrop.stageStates.at(D3DTSS_COLOROP));
  EXPECT_EQ(D3DTA_DIFFUSE, backdrop.stageStates.at(D3DTSS_COLORARG1));
  EXPECT_EQ(FALSE, backdrop.renderStates.at(D3DRS_ALPHABLENDENABLE));
  ExpectMatrix(identity, backdrop.transforms.at(D3DTS_WORLD), "backdrop world");

  // Then the copies of the previous generation, each times its factor and
  // added onto the target, at t = 0.025 with the first copy at (posX, posY).
  const float t = 0.025f;
  const DWORD tint = 0xFF596561;  // red 89, green 101, blue 97 at this t
  // At t = 0.025: sin(0.20475) * 0.24 - 0.2 is about -0.1512.
  const float wave = std::sin(0.19 * t + 0.2) * 0.24 - 0.2;
  struct Copy {
    D3DMATRIX world;
    DWORD factor;
  };
  // At t = 0.025 the angle is sin(0.00325) * 0.0872665, about 0.000284.
  const Copy copy1{CopyWorld(std::sin(0.13 * t) * 0.08726646259971647, 0.5f, 0.2025f), tint};
  // Copies 4 and 5 turn by 0.025 * 6 * 0.0174533, about 0.002618, and swap wave and 0.2 between x
  // and y.
  const Copy expected[] = {
      copy1,
      copy1,  // the first copy counts double
      {CopyWorld(t * 0.03735004599267865, std::sin(0.23 * t) * 0.3, std::cos(0.23 * t) * 0.3),
       0xFFFFFFFF},
      {CopyWorld(t * 6 * 0.017453292519943295, wave, 0.2f), 0xFFFFFFFF},
      {CopyWorld(t * 6 * 0.017453292519943295, 0.2f, wave), tint},
  };
  for (std::size_t i = 1; i < draws.size(); ++i) {
    const DrawState& d = draws[i];
    const Copy& c = expected[i - 1];
    SCOPED_TRACE("quad " + std::to_string(i));
    EXPECT_EQ(D3DPT_TRIANGLESTRIP, d.type);
    EXPECT_EQ(3u, d.firstVertex);
    EXPECT_EQ(2u, d.primitives);
    // Each quad samples the previous generation, entry 1.
    EXPECT_EQ(effectState.feedback[1], d.texture) << "the source generation";
    EXPECT_EQ(D3DTEXF_LINEAR, d.stageStates.at(D3DTSS_MINFILTER));
    EXPECT_EQ(D3DTEXF_LINEAR, d.stageStates.at(D3DTSS_MAGFILTER));
    EXPECT_EQ(0u, d.stageStates.count(D3DTSS_MIPFILTER)) << "level 0 only";
    EXPECT_EQ(D3DTOP_MODULATE, d.stageStates.at(D3DTSS_COLOROP));
    EXPECT_EQ(D3DTA_TEXTURE, d.stageStates.at(D3DTSS_COLORARG1));
    EXPECT_EQ(D3DTA_TFACTOR, d.stageStates.at(D3DTSS_COLORARG2));
    EXPECT_EQ(TRUE, d.renderStates.at(D3DRS_ALPHABLENDENABLE));
    EXPECT_EQ(D3DBLEND_ONE, d.renderStates.at(D3DRS_SRCBLEND));
    EXPECT_EQ(D3DBLEND_ONE, d.renderStates.at(D3DRS_DESTBLEND));
    EXPECT_EQ(c.factor, d.renderStates.at(D3DRS_TEXTUREFACTOR));
    ExpectMatrix(c.world, d.transforms.at(D3DTS_WORLD), "world");
  }

  // The target goes back to the screen; the states the screen pass relies
  // on stay set.
  EXPECT_EQ(effectState.backBuffer, after.target);
  EXPECT_FALSE(after.inScene);
  EXPECT_EQ(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, after.vertexFormat);
  EXPECT_EQ(effectState.vertexBuffer, after.stream);
  EXPECT_EQ(TRUE, after.renderStates.at(D3DRS_ALPHABLENDENABLE));
}

TEST_F(EffectOnDevice, ScreenPassKeepsThePictureSquareAndCentred) {
  struct Case {
    int width, height;
    bool minimisedAfter;
    float left, right, bottom, top;
  };
  // The shorter side spans -1 to 1 and the longer one scales by the aspect: 640 / 480 gives +-4/3
  // across, and 200 / 100 gives +-2 up.
  const Case cases[] = {
      {640, 480, false, -4.0f / 3, 4.0f / 3, -1, 1},
      {100, 200, false, -1, 1, -2, 2},
      {100, 200, true, -1, 1, -2, 2},  // a minimising size message changes nothing
  };
  HWND window = MakeWindow(640, 480);
  Tick(window);
  RecordingDevice& device = Record();
  Matrix4 m;
  const Vector3 eye{0, 0, -1}, at{0, 0, 0}, up{0, 1, 0};
  const D3DMATRIX view = ToD3D(*LookAtMatrixLH(&m, &eye, &at, &up));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Size(window, c.width, c.height);
    // A minimising size message of 0 x 0 must leave the view size as the previous message set it.
    if (c.minimisedAfter) Size(window, 0, 0, SIZE_MINIMIZED);
    EXPECT_EQ(c.width, effectState.viewWidth);
    EXPECT_EQ(c.height, effectState.viewHeight);
    device.calls.clear();
    Tick(window);
    // The screen pass begins where the feedback pass gave the target back.
    std::size_t start = 0;
    for (std::size_t i = 0; i < device.calls.size(); ++i)
      if (device.calls[i].name == "EndScene") {
        // Skips the feedback pass's EndScene and the SetRenderTarget after it that hands the
        // target back.
        start = i + 2;
        break;
      }
    // Each call with the numbers it passed, so a state set to the wrong
    // value (or in the wrong order) shows as well as a missing one.
    auto described = [](const std::string& name, DWORD a = 0, DWORD b = 0, DWORD third = 0) {
      return name + "(" + std::to_string(a) + "," + std::to_string(b) + "," +
             std::to_string(third) + ")";
    };
    const D3DMATRIX identity = ToD3D(*ScaleMatrix(&m, 1, 1, 1));
    // The generation just made is the entry opposite nextTarget.
    const void* shown = effectState.feedback[effectState.nextTarget == 0 ? 1 : 0];
    std::vector<std::string> names;
    for (std::size_t i = start; i < device.calls.size(); ++i) {
      const DeviceCall& call = device.calls[i];
      names.push_back(described(call.name, call.a, call.b, call.c));
      if (call.name == "SetRenderTarget") {
        EXPECT_EQ(effectState.backBuffer, call.object);
      }
      if (call.name == "SetTexture") {
        EXPECT_EQ(shown, call.object) << "the generation just made";
      }
      if (call.name == "SetTransform" && call.a == D3DTS_WORLD)
        ExpectMatrix(identity, call.matrix, "world");
      if (call.name == "SetTransform" && call.a == D3DTS_VIEW)
        ExpectMatrix(view, call.matrix, "view");
      if (call.name == "SetTransform" && call.a == D3DTS_PROJECTION)
        ExpectMatrix(ToD3D(*OrthoMatrixLH(&m, c.left, c.right, c.bottom, c.top, -10, 10)),
                     call.matrix, "projection");
      if (call.name == "Clear") {
        EXPECT_EQ(0u, call.a) << "no rectangles";
        EXPECT_EQ(nullptr, call.object);
        EXPECT_EQ(D3DCLEAR_TARGET, call.b);
        EXPECT_EQ(0u, call.c) << "black";
      }
      if (call.name == "DrawPrimitive") {
        EXPECT_EQ(D3DPT_TRIANGLESTRIP, call.a);
        EXPECT_EQ(3u, call.b);
        EXPECT_EQ(2u, call.c);
      }
      if (call.name == "Present") {
        EXPECT_EQ(0u, call.a | call.b | call.c) << "all arguments null";
      }
    }
    // The whole screen pass in order, with arguments; kQuadFirstVertex is the quad the copies also
    // draw.
    const std::vector<std::string> expect = {
        described("SetTransform", D3DTS_VIEW),
        described("SetTransform", D3DTS_PROJECTION),
        described("SetRenderState", D3DRS_ZENABLE, FALSE),
        described("SetRenderState", D3DRS_CULLMODE, D3DCULL_NONE),
        described("SetRenderState", D3DRS_LIGHTING, FALSE),
        described("SetRenderState", D3DRS_COLORVERTEX, TRUE),
        described("SetTextureStageState", 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
        described("SetTextureStageState", 0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
        described("SetTextureStageState", 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE),
        described("SetRenderTarget"),  // no depth-stencil surface
        described("SetTexture"),       // stage 0
        described("SetTransform", D3DTS_WORLD),
        described("Clear", 0, D3DCLEAR_TARGET, 0x00000000),
        described("BeginScene"),
        described("DrawPrimitive", D3DPT_TRIANGLESTRIP, kQuadFirstVertex, 2),
        described("EndScene"),
        described("Present")};
    EXPECT_EQ(expect, names);
  }
  StopRecording();
}

TEST_F(EffectOnDevice, EmptyClientAreaIsClearedAndPresentedWithoutTheQuad) {
  HWND window = MakeWindow(640, 480);
  Tick(window);
  RecordingDevice& device = Record();
  // Any zero side leaves nothing to draw on the screen.
  for (auto [width, height] : {std::pair{0, 0}, {640, 0}, {0, 480}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    Size(window, width, height);
    device.calls.clear();
    Tick(window);
    int draws = 0, clears = 0, presents = 0, projections = 0;
    for (const DeviceCall& call : device.calls) {
      // Counts the strip draws: the five copies, plus the screen quad if it were drawn; the
      // backdrop is a fan.
      draws += call.name == "DrawPrimitive" && call.a == D3DPT_TRIANGLESTRIP;
      clears += call.name == "Clear";
      presents += call.name == "Present";
      projections += call.name == "SetTransform" && call.a == D3DTS_PROJECTION;
      // No matrix passed may hold an infinite or NaN entry when a side is zero.
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(call.matrix.m[r][c]));
    }
    // Five strip draws are the feedback copies; the screen pass clears and presents without its
    // quad.
    EXPECT_EQ(5, draws) << "the copies only: no quad on the screen";
    EXPECT_EQ(1, clears);
    EXPECT_EQ(1, presents);
    EXPECT_EQ(1, projections) << "only the feedback pass's own";
  }
  StopRecording();
}

TEST_F(EffectOnDevice, FirstGenerationFromABlackTextureIsTheBackdropAlone) {
  // A 1024 x 1024 window shows the 1024 x 1024 texture texel for texel.
  HWND window = MakeWindow(1024, 1024);
  // A 1024 x 1024 size keeps the projection at +-1, so screen and texture line up texel for texel.
  Size(window, 1024, 1024);
  Tick(window);
  // The first tick starts the device; the second renders from the still-black entry 1, so only the
  // backdrop shows.
  Tick(window);
  const PresentedFrame* frame = desktop_.LastFrame();
  ASSERT_NE(nullptr, frame);
  ASSERT_EQ(1024, frame->width);
  auto at = [&](int x, int y) {
    return frame->pixels[static_cast<std::size_t>(y) * 1024 + x] & 0xFFFFFF;
  };
  // Dark blue-grey in the middle, fading to black at the rim; nothing
  // brighter than the centre colour anywhere.
  const std::uint32_t centre = at(512, 512);
  // The centre is close to (5, 10, 15), within one step per channel.
  EXPECT_NEAR(5, int(centre >> 16), 1);
  EXPECT_NEAR(10, int(centre >> 8 & 0xFF), 1);
  EXPECT_NEAR(15, int(centre & 0xFF), 1);
  for (auto [x, y] : {std::pair{0, 0}, {1023, 0}, {0, 1023}, {1023, 1023}, {0, 512}, {512, 1023}})
    EXPECT_EQ(0u, at(x, y)) << x << "," << y;
  // No pixel is brighter than the centre's colour by more than one step in any channel.
  for (std::size_t i = 0; i < frame->pixels.size(); ++i) {
    const std::uint32_t p = frame->pixels[i];
    ASSERT_TRUE((p >> 16 & 0xFF) <= 6 && (p >> 8 & 0xFF) <= 11 && (p & 0xFF) <= 16)
        << std::hex << p << " at " << std::dec << i;
  }
  // The next generation adds tinted copies of that backdrop.
  Tick(window);
  frame = desktop_.LastFrame();
  // The third tick adds tinted copies of the backdrop, so the centre brightens.
  EXPECT_NE(centre, at(512, 512));
}

}  // namespace

// The saver's frame, as the program renders it: the effect's own timer tick
// (RenderFeedback into the 1024x1024 feedback texture, then the screen pass:
// clear, one textured quad, present) through the software device into the
// headless backend, on a window of the given size. Reports processor time
// per frame; the feedback pass is also measured alone, and one run goes over
// a whole turn of the turning copies and reports its median and worst frame.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effect/effect.h"
#include "platform/d3d8/objects.h"
#include "platform/d3d8/raster/raster_internal.h"
#include "platform/testing/headless_desktop.h"
#include "platform/win32.h"
#include "shell/saver_shell.h"

namespace {

LRESULT CALLBACK BenchWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

// Copies 3 and 4 turn 6 degrees per clock unit of 0.025 a generation: a
// whole turn is 2400 generations.
constexpr int kGenerationsPerTurn = 2400;

// The effect on a window of the test desktop. The effect's record is
// process-wide, so one Saver lives at a time.
class Saver {
 public:
  Saver(int width, int height) : desktop_(width, height) {
    effectState = EffectState{};
    WNDCLASSA wc{};
    wc.lpfnWndProc = BenchWindowProc;
    wc.lpszClassName = "KalethBench";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "KalethBench", "bench", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                              nullptr, nullptr, nullptr, nullptr);
    effectState.viewWidth = width;
    effectState.viewHeight = height;
    Tick();  // the first tick starts the device
  }

  ~Saver() {
    ReleaseDevice();
    DestroyWindow(window_);
    effectState = EffectState{};
  }

  bool ok() const { return effectState.ready != 0; }

  // One timer tick of the effect: a generation, then the screen pass.
  void Tick() { EffectWindowProc(window_, WM_TIMER, kEffectTimerId, 0); }

  // The feedback pass alone, as the tick calls it.
  void Feedback() {
    RenderFeedback(effectState.nextTarget ? 0 : 1, effectState.nextTarget ? 1 : 0);
    effectState.nextTarget = effectState.nextTarget ? 0 : 1;
  }

 private:
  platform::testing::HeadlessDesktop desktop_;
  HWND window_ = nullptr;
};

double ThreadMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// A few generations first, so the feedback textures hold a real picture.
constexpr int kWarmUpGenerations = 8;

void FullFrame(benchmark::State& state, raster::Path path) {
  d3d8::SetDefaultRasterPath(path);
  {
    Saver saver(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!saver.ok()) {
      state.SkipWithError("device could not be created");
    } else {
      for (int i = 0; i < kWarmUpGenerations; ++i) saver.Tick();
      for (auto _ : state) saver.Tick();
    }
  }
  d3d8::SetDefaultRasterPath(raster::Path::Fast);
}

void BM_FrameFast(benchmark::State& state) {
  FullFrame(state, raster::Path::Fast);
}
void BM_FrameReference(benchmark::State& state) {
  FullFrame(state, raster::Path::Reference);
}
// Frames at the saver's tick rate: each tick waits out the rest of its
// timer period before the next, as the running saver does, so every frame
// starts with what the idle time left in the caches. Processor time only.
void BM_FrameAtTickRate(benchmark::State& state) {
  Saver saver(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!saver.ok()) {
    state.SkipWithError("device could not be created");
    return;
  }
  for (int i = 0; i < kWarmUpGenerations; ++i) saver.Tick();
  for (auto _ : state) {
    saver.Tick();
    state.PauseTiming();
    timespec rest{0, (kEffectTimerPeriodMs - 4) * 1000000L};
    nanosleep(&rest, nullptr);
    state.ResumeTiming();
  }
}

// The fast path held to one kernel set (0 SSE2, 1 AVX2, 2 AVX-512), to
// weigh them against each other on the same machine in the same run.
void BM_FrameKernelSet(benchmark::State& state) {
  raster::detail::CapKernels(static_cast<raster::detail::KernelSet>(state.range(2)));
  FullFrame(state, raster::Path::Fast);
  raster::detail::CapKernels(raster::detail::KernelSet::Avx512);
}

// The feedback pass alone, with the widest kernel set range(0) allows.
void BM_FeedbackPass(benchmark::State& state) {
  raster::detail::CapKernels(static_cast<raster::detail::KernelSet>(state.range(0)));
  Saver saver(640, 480);
  if (!saver.ok()) {
    state.SkipWithError("device could not be created");
    return;
  }
  for (int i = 0; i < kWarmUpGenerations; ++i) saver.Feedback();
  for (auto _ : state) saver.Feedback();
  raster::detail::CapKernels(raster::detail::KernelSet::Avx512);
}

// Every frame of a whole turn of the copies, timed one by one: the median,
// the 99th percentile and the worst frame as counters, in milliseconds, and
// the slowest stretch of the turn against the median.
void BM_FrameTurn(benchmark::State& state) {
  Saver saver(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!saver.ok()) {
    state.SkipWithError("device could not be created");
    return;
  }
  const bool feedbackOnly = state.range(2) != 0;
  std::vector<double> frames;
  frames.reserve(kGenerationsPerTurn);
  for (auto _ : state) {
    frames.clear();
    for (int i = 0; i < kGenerationsPerTurn; ++i) {
      const double start = ThreadMilliseconds();
      if (feedbackOnly) {
        saver.Feedback();
      } else {
        saver.Tick();
      }
      frames.push_back(ThreadMilliseconds() - start);
    }
  }
  // The turn in twenty stretches of 18 degrees, each by its median frame: a
  // slow angle shows there, while a frame the machine itself held up (this
  // is processor time, but a page fault or a cache another program emptied
  // still counts) does not.
  constexpr int kStretches = 20;
  const size_t perStretch = frames.size() / kStretches;
  double slowestStretch = 0;
  for (int i = 0; i < kStretches; ++i) {
    std::vector<double> stretch(frames.begin() + static_cast<std::ptrdiff_t>(i * perStretch),
                                frames.begin() + static_cast<std::ptrdiff_t>((i + 1) * perStretch));
    std::nth_element(stretch.begin(), stretch.begin() + static_cast<std::ptrdiff_t>(perStretch / 2),
                     stretch.end());
    slowestStretch = std::max(slowestStretch, stretch[perStretch / 2]);
  }
  std::sort(frames.begin(), frames.end());
  const double median = frames[frames.size() / 2];
  state.counters["slowest_stretch_over_median"] = slowestStretch / median;
  const double worst = frames.back();
  state.counters["median_ms"] = median;
  state.counters["p99_ms"] = frames[frames.size() * 99 / 100];
  state.counters["worst_ms"] = worst;
  state.counters["worst_over_median"] = worst / median;
}

// Texture and target memory as the device allocates it (in huge pages where
// the system has them), so that the layouts weighed here meet the same
// address translation as the saver's.
using Pixels = std::vector<std::uint32_t, d3d8::StorageAllocator<std::uint32_t>>;

// Texels that differ from their neighbours in every channel.
void FillWithNoise(Pixels* texels) {
  for (size_t i = 0; i < texels->size(); ++i)
    (*texels)[i] = static_cast<std::uint32_t>(i * 2654435761u);
}

// The whole texture on a quad, as two triangles, once per iteration
// through the fast path. `place` puts a corner of the square from -1 to 1
// on the target: it gives the vertex's clip position.
template <typename Place>
void DrawTextureQuadEachIteration(benchmark::State& state, const raster::DrawState& s,
                                  Place place) {
  auto corner = [&](double x, double y, float u, float v) {
    raster::ClipVertex p = place(x, y);
    p.u = u;
    p.v = v;
    return p;
  };
  const raster::ClipVertex a = corner(-1, 1, 0, 0), b = corner(1, 1, 1, 0),
                           d = corner(-1, -1, 0, 1), e = corner(1, -1, 1, 1);
  for (auto _ : state) {
    raster::DrawTriangle(s, a, b, d, raster::Path::Fast);
    raster::DrawTriangle(s, d, b, e, raster::Path::Fast);
  }
}

// One turned copy on its own, straight through the rasterizer: a 512x512
// quad that samples the whole texture, turned by range(0) tenths of a
// degree, added onto a 1024x1024 target. range(1) is the texture's row pitch
// in bytes, to weigh layouts against each other; range(2) its side (a small
// one stays in the first-level cache and shows what the arithmetic costs);
// range(3) the widest kernel set to use.
void BM_TurnedCopy(benchmark::State& state) {
  raster::detail::CapKernels(static_cast<raster::detail::KernelSet>(state.range(3)));
  constexpr int kSide = 1024;
  const int pitch = static_cast<int>(state.range(1));
  const int side = static_cast<int>(state.range(2));
  Pixels texels(static_cast<size_t>(pitch / 4) * static_cast<size_t>(side));
  Pixels pixels(static_cast<size_t>(kSide) * kSide);
  FillWithNoise(&texels);
  raster::DrawState s;
  s.target = raster::ColorTarget{pixels.data(), kSide, kSide, kSide * 4};
  s.texture = raster::TextureView{texels.data(), side, side, pitch, true};
  s.stage.colorOp = raster::Op::Modulate;
  s.stage.colorArg1 = raster::Arg::Texture;
  s.stage.colorArg2 = raster::Arg::Factor;
  s.stage.minFilter = s.stage.magFilter = raster::Filter::Linear;
  s.blendEnabled = true;
  s.srcBlend = s.dstBlend = raster::BlendFactor::One;
  s.textureFactor = 0xFF596561u;
  const double angle = static_cast<double>(state.range(0)) * 0.1 * 3.14159265358979 / 180;
  const double c = std::cos(angle) * 0.5, sn = std::sin(angle) * 0.5;
  DrawTextureQuadEachIteration(state, s, [&](double x, double y) {
    raster::ClipVertex p;
    p.x = static_cast<float>(x * c - y * sn);
    p.y = static_cast<float>(x * sn + y * c);
    return p;
  });
  state.SetItemsProcessed(state.iterations() * 512 * 512);
  raster::detail::CapKernels(raster::detail::KernelSet::Avx512);
}

// The screen pass's quad on its own, straight through the rasterizer: the
// 1024x1024 feedback texture (rows of 4160 bytes) magnified onto a square
// of range(0) pixels in the middle of a range(1) x range(0) target, replacing
// what is there; range(2) the widest kernel set to use.
void BM_ScreenQuad(benchmark::State& state) {
  raster::detail::CapKernels(static_cast<raster::detail::KernelSet>(state.range(2)));
  constexpr int kSide = 1024, kPitch = 4160;
  const int height = static_cast<int>(state.range(0)), width = static_cast<int>(state.range(1));
  Pixels texels(static_cast<size_t>(kPitch / 4) * kSide);
  Pixels pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  FillWithNoise(&texels);
  raster::DrawState s;
  s.target = raster::ColorTarget{pixels.data(), width, height, width * 4};
  s.texture = raster::TextureView{texels.data(), kSide, kSide, kPitch, true};
  s.stage.colorOp = raster::Op::SelectArg1;
  s.stage.colorArg1 = raster::Arg::Texture;
  s.stage.minFilter = s.stage.magFilter = raster::Filter::Linear;
  const double side = static_cast<double>(height) / width;
  DrawTextureQuadEachIteration(state, s, [&](double x, double y) {
    raster::ClipVertex p;
    p.x = static_cast<float>(x * side);
    p.y = static_cast<float>(y);
    return p;
  });
  state.SetItemsProcessed(state.iterations() * height * height);
  raster::detail::CapKernels(raster::detail::KernelSet::Avx512);
}

BENCHMARK(BM_FrameFast)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_FrameAtTickRate)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_FrameReference)
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_FrameKernelSet)
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_FeedbackPass)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
// Third argument: 1 for the feedback pass alone, 0 for the whole frame.
BENCHMARK(BM_FrameTurn)
    ->Args({1920, 1080, 0})
    ->Args({640, 480, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

BENCHMARK(BM_TurnedCopy)
    ->ArgsProduct({{5, 450, 880, 900}, {4096, 4160}, {1024}, {2}})
    ->Args({450, 320, 64, 2})
    // The kernel sets against each other (0 SSE2, 1 AVX2, 2 AVX-512).
    ->ArgsProduct({{450}, {4160}, {1024}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ScreenQuad)
    ->ArgsProduct({{1080}, {1920}, {0, 1, 2}})
    ->Args({2160, 3840, 2})
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

}  // namespace

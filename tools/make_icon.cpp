// kaleth-make-icon: makes the program's icon from the effect's own frames.
//
//   kaleth-make-icon <resources folder>
//
// Runs the saver headless in a square preview, takes one frame, crops the
// plume out of it, reduces the crop with the surface library's triangle
// filter to 32, 64 and 48 pixels, quantises them to 16, 256 and 256 colours
// and writes kaleth.ico and icon_data.cpp (the same images as the program's
// icon group) into the folder. The build uses the files written; it never
// runs this tool.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "surface/convert_image.h"
#include "tools/headless_run.h"
#include "tools/icon_image.h"

namespace {

// The frame and the square of it that the icon shows: generation 160 of a
// 512 x 512 preview, where the plume runs up to the right in blue, white
// and orange, its grey streaks below.
constexpr int kFrameSide = 512;
constexpr int kFrameNumber = 160;
constexpr int kCropLeft = 185, kCropTop = 60, kCropSide = 200;

struct Image {
  int size, bitsPerPixel;
};
// In the group's order: image numbers 1, 2, 3.
constexpr Image kImages[] = {{32, 4}, {64, 8}, {48, 8}};

bool Reduce(const std::vector<std::uint32_t>& frame, int side, std::vector<std::uint32_t>* out) {
  out->assign(static_cast<std::size_t>(side) * side, 0);
  ImageDesc source;
  source.bits = const_cast<std::uint32_t*>(frame.data());
  source.format = D3DFMT_X8R8G8B8;
  source.rowPitch = kFrameSide * 4;
  source.slicePitch = source.rowPitch * kFrameSide;
  source.extent = {0, 0, kFrameSide, kFrameSide, 0, 1};
  source.box = {kCropLeft, kCropTop, kCropLeft + kCropSide, kCropTop + kCropSide, 0, 1};
  ImageDesc destination;
  destination.bits = out->data();
  destination.format = D3DFMT_X8R8G8B8;
  destination.rowPitch = side * 4;
  destination.slicePitch = destination.rowPitch * side;
  destination.extent = {0, 0, side, side, 0, 1};
  destination.box = destination.extent;
  const HRESULT result =
      ConvertImage(destination, source, FILTER_TRIANGLE | FILTER_MIRROR_U | FILTER_MIRROR_V);
  if (FAILED(result))
    std::fprintf(stderr, "kaleth-make-icon: reducing to %d failed (0x%08X)\n", side,
                 static_cast<unsigned>(result));
  return SUCCEEDED(result);
}

std::string CArray(const char* name, const icon::Bytes& bytes) {
  std::ostringstream out;
  out << "const BYTE " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << static_cast<int>(bytes[i]) << ",";
  }
  out << "\n};\n";
  return out.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  file.close();
  if (!file) {
    std::fprintf(stderr, "kaleth-make-icon: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kaleth-make-icon <resources folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<std::uint32_t> frame;
  int seen = 0;
  const int code = tools::RunSaverHeadless(
      {kFrameSide, kFrameSide, static_cast<std::uint64_t>(kFrameNumber + 1) * 16 + 8},
      [&](const platform::testing::PresentedFrame& f) {
        if (++seen == kFrameNumber) frame = f.pixels;
      });
  if (code != 0 || frame.size() != static_cast<std::size_t>(kFrameSide) * kFrameSide) {
    std::fprintf(stderr, "kaleth-make-icon: the saver showed %d frames and ended with %d\n", seen,
                 code);
    return 1;
  }

  std::vector<icon::PalettedImage> images;
  for (const Image& shape : kImages) {
    icon::PalettedImage image;
    image.size = shape.size;
    image.bitsPerPixel = shape.bitsPerPixel;
    if (!Reduce(frame, shape.size, &image.pixels)) return 1;
    image.palette = icon::MedianCutPalette(image.pixels, 1 << shape.bitsPerPixel);
    images.push_back(std::move(image));
  }

  const icon::Bytes file = icon::BuildIconFile(images);
  std::string ico(file.begin(), file.end());
  if (!WriteFile(folder + "/kaleth.ico", ico)) return 1;

  std::ostringstream source;
  source << "// The program's icon, written by kaleth-make-icon (tools/make_icon.cpp) from\n"
            "// the effect's own frames; the same images as kaleth.ico. Run the tool again\n"
            "// rather than editing this file.\n"
            "// clang-format off\n"
            "#include \"resources/icon_data.h\"\n\n"
            "namespace resources {\n\nnamespace {\n\n";
  source << "// The directory: 32 x 32 with 16 colours as image 1, 64 x 64 and 48 x 48\n"
            "// with 256 colours as images 2 and 3.\n";
  source << CArray("kGroup", icon::BuildGroupDirectory(images, 1));
  for (std::size_t i = 0; i < images.size(); ++i)
    source << "\n"
           << CArray(("kImage" + std::to_string(i + 1)).c_str(), icon::BuildIconBitmap(images[i]));
  source << "\nconst IconResourceImage kImages[] = {\n"
            "    {1, kImage1, sizeof kImage1},\n"
            "    {2, kImage2, sizeof kImage2},\n"
            "    {3, kImage3, sizeof kImage3},\n"
            "};\n\n"
            "const IconData kIcon{kGroup, sizeof kGroup, kImages, 3};\n\n"
            "}  // namespace\n\n"
            "const IconData& ProgramIcon() { return kIcon; }\n\n"
            "}  // namespace resources\n";
  if (!WriteFile(folder + "/icon_data.cpp", source.str())) return 1;

  return 0;
}

// Presentation: a finished frame of 32-bit pixels goes into the window's
// image (shared memory when the server offers MIT-SHM) and onto the screen.
#include "platform/x11/x11_display.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace platform::x11 {

unsigned long X11Display::PixelOf(std::uint32_t rgb) const {
  auto place = [](std::uint32_t value8, unsigned long mask) -> unsigned long {
    if (mask == 0) return 0;
    int shift = std::countr_zero(mask);
    int bits = std::popcount(mask);
    unsigned long value = bits >= 8 ? (static_cast<unsigned long>(value8) << (bits - 8))
                                    : (static_cast<unsigned long>(value8) >> (8 - bits));
    return (value << shift) & mask;
  };
  if (visual_ == nullptr || visual_->c_class != TrueColor) {
    return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) > 384
               ? WhitePixel(display_, screen_)
               : BlackPixel(display_, screen_);
  }
  return place((rgb >> 16) & 0xFF, visual_->red_mask) |
         place((rgb >> 8) & 0xFF, visual_->green_mask) | place(rgb & 0xFF, visual_->blue_mask);
}

bool X11Display::EnsureFrame(WindowRecord& record, int width, int height) {
  FrameImage& frame = record.frame;
  if (frame.image != nullptr && frame.image->width == width && frame.image->height == height)
    return true;
  if (frame.putPending) XSync(display_, False);
  // Only Present and LendFrame get here, on behalf of the borrower itself:
  // the old memory is no longer drawn into.
  frame.lent = false;
  FreeFrame(frame);
  if (shmAvailable_) {
    XImage* image = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap,
                                    nullptr, &frame.segment, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height));
    if (image != nullptr) {
      std::size_t bytes =
          static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
      frame.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
      void* address = frame.segment.shmid >= 0 ? shmat(frame.segment.shmid, nullptr, 0)
                                               : reinterpret_cast<void*>(-1);
      bool attached = false;
      if (address != reinterpret_cast<void*>(-1)) {
        frame.segment.shmaddr = image->data = static_cast<char*>(address);
        frame.segment.readOnly = False;
        ErrorTrap trap(display_);
        Status status = XShmAttach(display_, &frame.segment);
        attached = trap.Finish() && status != 0;
        if (!attached) shmdt(address);
      }
      // The segment goes away with its last user, also if we die.
      if (frame.segment.shmid >= 0) shmctl(frame.segment.shmid, IPC_RMID, nullptr);
      if (attached) {
        frame.image = image;
        frame.shared = true;
        return true;
      }
      image->data = nullptr;
      XDestroyImage(image);
      // A server that offers the extension but cannot reach our memory (a
      // remote display) gets plain transfers from now on.
      shmAvailable_ = false;
    }
  }
  XImage* image =
      XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                   static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (image == nullptr) return false;
  image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) *
                                               static_cast<std::size_t>(height)));
  if (image->data == nullptr) {
    XDestroyImage(image);
    return false;
  }
  frame.image = image;
  frame.shared = false;
  return true;
}

void X11Display::FreeFrame(FrameImage& frame) {
  if (frame.image == nullptr) return;
  if (frame.shared) {
    if (Usable()) XShmDetach(display_, &frame.segment);
    // Memory lent to a device stays mapped: the device may draw once more
    // before it learns that its window is gone. One frame, at most once
    // per window.
    if (!frame.lent) shmdt(frame.segment.shmaddr);
    frame.image->data = nullptr;
  } else if (frame.lent) {
    frame.image->data = nullptr;  // kept for the device, as above
  }
  XDestroyImage(frame.image);
  frame = FrameImage{};
}

// Before the shared memory is written again, the server must be done with
// the last put; otherwise it could show half of one frame and half of the
// next. The wait is bounded: a server that never answers is not our hang.
void X11Display::WaitForPut(WindowRecord& record) {
  std::uint64_t deadline = MonotonicMs() + 500;
  while (record.frame.putPending && !lost_) {
    // Only completions are taken out here; every other event stays queued
    // in order for NextEvent (an Expose handled here would put again).
    XEvent event;
    if (XCheckTypedEvent(display_, shmCompletionType_, &event)) {
      auto& done = reinterpret_cast<XShmCompletionEvent&>(event);
      if (WindowRecord* owner = Find(static_cast<Window>(done.drawable)))
        owner->frame.putPending = false;
      continue;
    }
    if (lost_) break;
    std::uint64_t now = MonotonicMs();
    if (now >= deadline) {
      XSync(display_, False);  // the put is surely done after a round trip
      record.frame.putPending = false;
      break;
    }
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(deadline - now)) > 0 &&
        XEventsQueued(display_, QueuedAfterReading) == 0) {
      XSync(display_, False);  // readable yet nothing whole: tells a dead server apart
    }
  }
}

// Whether the image holds X8R8G8B8 words as they are in memory, so that a
// frame can be copied or drawn into it as it is.
bool X11Display::DirectLayout(const XImage* image) const {
  return image->bits_per_pixel == 32 && visual_->red_mask == 0xFF0000 &&
         visual_->green_mask == 0xFF00 && visual_->blue_mask == 0xFF &&
         (image->byte_order == LSBFirst) == (std::endian::native == std::endian::little);
}

std::uint32_t* X11Display::LendFrame(NativeWindow window, int width, int height, int* pitch,
                                     bool* kept) {
  if (kept != nullptr) *kept = false;
  WindowRecord* record = Find(window);
  // The frame-rate overlay is drawn onto the image, never onto the
  // program's pixels: with it shown, frames are copied.
  if (record == nullptr || record->dialog || !Usable() || showFrameRate_ || width <= 0 ||
      height <= 0 || pitch == nullptr)
    return nullptr;
  if (record->frame.putPending) WaitForPut(*record);
  if (lost_ || !EnsureFrame(*record, width, height)) return nullptr;
  XImage* image = record->frame.image;
  if (!DirectLayout(image)) return nullptr;
  record->frame.lent = true;
  // A new image (another size, a resize, shared memory given up) starts
  // with this flag clear, even when it lands at the old address.
  if (kept != nullptr) *kept = record->frame.holdsBorrowersFrame;
  record->frame.holdsBorrowersFrame = true;
  *pitch = image->bytes_per_line;
  return reinterpret_cast<std::uint32_t*>(image->data);
}

void X11Display::PutFrame(WindowRecord& record) {
  FrameImage& frame = record.frame;
  if (frame.image == nullptr) return;
  unsigned width = static_cast<unsigned>(frame.image->width);
  unsigned height = static_cast<unsigned>(frame.image->height);
  if (frame.shared) {
    WaitForPut(record);
    if (lost_) return;
    XShmPutImage(display_, record.id, gc_, frame.image, 0, 0, 0, 0, width, height, True);
    frame.putPending = true;
    // Lent memory is drawn into as soon as control returns: the server must
    // have read all of it first, so that no frame is shown half old.
    if (frame.lent) WaitForPut(record);
  } else {
    XPutImage(display_, record.id, gc_, frame.image, 0, 0, 0, 0, width, height);
  }
  XFlush(display_);
}

void X11Display::Present(NativeWindow window, const std::uint32_t* pixels, int width, int height,
                         int pitch) {
  WindowRecord* record = Find(window);
  if (record == nullptr || !Usable() || pixels == nullptr || width <= 0 || height <= 0 ||
      pitch < width * 4) {
    return;
  }
  if (record->frame.putPending) WaitForPut(*record);
  if (lost_ || !EnsureFrame(*record, width, height)) return;
  XImage* image = record->frame.image;
  const auto* source = reinterpret_cast<const unsigned char*>(pixels);
  if (record->frame.lent && source == reinterpret_cast<const unsigned char*>(image->data) &&
      pitch == image->bytes_per_line) {
    PutFrame(*record);  // drawn in place
    return;
  }
  // The copy (and the overlay) overwrite what a borrower drew here.
  record->frame.holdsBorrowersFrame = false;
  const bool direct = DirectLayout(image);
  for (int y = 0; y < height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(source + static_cast<std::ptrdiff_t>(y) * pitch);
    if (direct) {
      std::memcpy(image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line, row,
                  static_cast<std::size_t>(width) * 4);
    } else {
      for (int x = 0; x < width; ++x) XPutPixel(image, x, y, PixelOf(row[x] & 0xFFFFFF));
    }
  }
  if (showFrameRate_) DrawFrameRate(image, width, height, direct);
  PutFrame(*record);
}

void X11Display::ShowFrameRate(bool on) {
  showFrameRate_ = on;
}

// Onto the image, never onto the program's pixels: a frame presented without
// the overlay is exactly what the program drew.
void X11Display::DrawFrameRate(XImage* image, int width, int height, bool direct) {
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  const std::uint64_t cpuMs = static_cast<std::uint64_t>(cpu.tv_sec) * 1000u +
                              static_cast<std::uint64_t>(cpu.tv_nsec) / 1000000u;
  const bool changed = frameRate_.Frame(MonotonicMs(), cpuMs);
  const int scale = OverlayScaleFor(height);
  if (changed || overlay_.pixels.empty() || scale != overlayScale_) {
    overlay_ = RenderOverlay(frameRate_.Lines(), scale);
    overlayScale_ = scale;
  }
  if (direct) {
    BlitOverlay(overlay_, reinterpret_cast<std::uint32_t*>(image->data), width, height,
                image->bytes_per_line);
    return;
  }
  const int columns = std::min(overlay_.width, width);
  const int rows = std::min(overlay_.height, height);
  for (int row = 0; row < rows; ++row) {
    const std::uint32_t* source =
        &overlay_.pixels[static_cast<std::size_t>(overlay_.height - rows + row) * overlay_.width];
    for (int x = 0; x < columns; ++x) XPutPixel(image, x, height - rows + row, PixelOf(source[x]));
  }
}

}  // namespace platform::x11

#include <memory>

#include "platform/backend.h"

namespace platform {
namespace {

std::unique_ptr<DisplayBackend>& Installed() {
  static auto* backend = new std::unique_ptr<DisplayBackend>;  // outlives every static user
  return *backend;
}

}  // namespace

void InstallDisplayBackend(std::unique_ptr<DisplayBackend> backend) {
  // The old backend goes only after the new one is in place, so nothing sees
  // a half-destroyed backend as current.
  std::unique_ptr<DisplayBackend> old = std::move(Installed());
  Installed() = std::move(backend);
  old.reset();
}

DisplayBackend* CurrentDisplayBackend() {
  return Installed().get();
}

}  // namespace platform

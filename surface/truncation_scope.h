// TruncationScope switches the floating-point rounding mode to round toward
// zero for its lifetime and restores the caller's mode when it ends, so that
// conversions that follow the current mode (std::lrint, std::nearbyint)
// truncate. Float arithmetic inside the scope rounds toward zero as well.
// Plain casts (static_cast<int>(x)) truncate in any mode and need no scope;
// the codec writers rely on that and do not switch modes at all.
#pragma once

class TruncationScope {
 public:
  TruncationScope();
  ~TruncationScope();
  TruncationScope(const TruncationScope&) = delete;
  TruncationScope& operator=(const TruncationScope&) = delete;

 private:
  int savedMode_;
};

#pragma once
// Short pauses for a wait that usually ends soon: the first is about 100
// microseconds, each later one twice as long, up to 10 milliseconds.
#include <time.h>

#include <algorithm>

class Backoff {
 public:
  void pause() {
    timespec span{0, step_};
    nanosleep(&span, nullptr);
    step_ = std::min<long>(step_ * 2, 10'000'000);
  }

 private:
  long step_ = 100'000;
};

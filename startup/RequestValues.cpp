#include "startup/RequestValues.h"

namespace {

RequestValues* running = nullptr;

// The set that answers when no request runs.
class IdleRequestValues : public RequestValues {};

}  // namespace

RequestValues::RequestValues() : previous_(running) { running = this; }

RequestValues::~RequestValues() {
  if (running == this) running = previous_;
}

RequestValues& RequestValues::current() {
  if (running) return *running;
  static IdleRequestValues idle;
  return idle;
}

/*
 * Holds the link's three adjustable limits, each a function-local static Limit built on first use.
 * A test-build setting is therefore read once per process; later changes come only from
 * ShorterReplyDeadline or the test setters, which write the same objects the getters read.
 */
#include "link/LinkTimings.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "startup/ProductRoot.h"

namespace LinkTimings {
namespace {

// A limit, or the test build's setting of it when there is one.
struct Limit {
  Limit(const char* setting, std::chrono::milliseconds fallback) : value(fallback) {
    if (std::optional<std::string> given = testBuildSetting(setting)) {
      // strtol reads the leading digits, so "250" and "250ms" both give 250 ms; text without
      // digits, 0 or a negative value keeps the fallback.
      const long milliseconds = std::strtol(given->c_str(), nullptr, 10);
      if (milliseconds > 0) value = std::chrono::milliseconds(milliseconds);
    }
  }
  std::chrono::milliseconds value;
};

Limit& replyDeadlineValue() {
  static Limit limit("VIVEREZID_TEST_REPLY_DEADLINE_MS", std::chrono::seconds(60));
  return limit;
}
Limit& clientWaitValue() {
  static Limit limit("VIVEREZID_TEST_CLIENT_WAIT_MS", std::chrono::seconds(30));
  return limit;
}
Limit& idleLimitValue() {
  static Limit limit("VIVEREZID_TEST_POOL_IDLE_MS", std::chrono::minutes(30));
  return limit;
}

}  // namespace

std::chrono::milliseconds replyDeadline() { return replyDeadlineValue().value; }
std::chrono::milliseconds clientWait() { return clientWaitValue().value; }
std::chrono::milliseconds idleLimit() { return idleLimitValue().value; }

// The deadline is only ever shortened: a 90 s limit under a 60 s deadline keeps 60 s. The
// destructor restores the value saved here, so nested instances undo correctly when they end in
// reverse order.
ShorterReplyDeadline::ShorterReplyDeadline(std::chrono::milliseconds limit) : saved_(replyDeadline()) {
  replyDeadlineValue().value = std::min(saved_, limit);
}

ShorterReplyDeadline::~ShorterReplyDeadline() { replyDeadlineValue().value = saved_; }

void setReplyDeadlineForTests(std::chrono::milliseconds deadline) { replyDeadlineValue().value = deadline; }
void setClientWaitForTests(std::chrono::milliseconds wait) { clientWaitValue().value = wait; }
void setIdleLimitForTests(std::chrono::milliseconds limit) { idleLimitValue().value = limit; }

}  // namespace LinkTimings

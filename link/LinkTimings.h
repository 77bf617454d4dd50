#pragma once
// The time limits of the server link.
#include <chrono>

namespace LinkTimings {

// How long an attach may wait to open and lock a pool's pipes before the
// connection counts as busy.
inline constexpr std::chrono::seconds kAttachLimit{10};
// How long a new pool may take to make its pipes and open its ends.
inline constexpr std::chrono::milliseconds kPoolStartLimit{3000};
// How long a pool that ends a connection waits for its ssh client to end
// after closing the client's input, before it sends it SIGTERM.
inline constexpr std::chrono::seconds kSshClientGrace{5};
// How long it then waits for the client to end before it sends SIGKILL.
inline constexpr std::chrono::seconds kSshClientKillDelay{2};

// How long a request waits for the server's next bytes (and for room to
// write a line) before it gives up; also how long a pool waits for the
// prompt of an exchange whose request has gone. 60 seconds.
std::chrono::milliseconds replyDeadline();
// How long a new pool waits for its first client, and how often an idle
// pool calls its client-wait hook. 30 seconds.
std::chrono::milliseconds clientWait();
// How long after its last client left a pool ends the connection. 30
// minutes.
std::chrono::milliseconds idleLimit();

// While it lives, the reply deadline of this process is at most limit (a
// shorter one stays as it is); the deadline before it comes back at its
// end. For an exchange that must not hold its request for long, such as
// the keep-alive's. A pool forked meanwhile would keep the shorter value:
// no server login may run under it.
class ShorterReplyDeadline {
 public:
  explicit ShorterReplyDeadline(std::chrono::milliseconds limit);
  ~ShorterReplyDeadline();
  ShorterReplyDeadline(const ShorterReplyDeadline&) = delete;
  ShorterReplyDeadline& operator=(const ShorterReplyDeadline&) = delete;

 private:
  std::chrono::milliseconds saved_;
};

// Test-only: shorten the limits above so that tests need not wait minutes.
// A pool forked afterwards keeps the values of its parent. The test build
// of the executable also takes them, in milliseconds, from the
// environment variables VIVEREZID_TEST_REPLY_DEADLINE_MS,
// VIVEREZID_TEST_CLIENT_WAIT_MS and VIVEREZID_TEST_POOL_IDLE_MS.
void setReplyDeadlineForTests(std::chrono::milliseconds deadline);
void setClientWaitForTests(std::chrono::milliseconds wait);
void setIdleLimitForTests(std::chrono::milliseconds limit);

}  // namespace LinkTimings

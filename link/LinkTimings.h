#pragma once
// The time limits of the server link.
#include <chrono>

namespace LinkTimings {

// How long an attach may wait to open and lock a pool's pipes before the
// connection counts as busy.
inline constexpr std::chrono::seconds kAttachLimit{10};

// How long a request waits for the server's next bytes (and for room to
// write a line) before it gives up with a transport error. 60 seconds.
std::chrono::milliseconds replyDeadline();
// How long a pool waits for a client in one attempt. 30 seconds.
std::chrono::milliseconds clientWait();

// Test-only: shorten the limits above so that tests need not wait minutes.
// A pool forked afterwards keeps the values of its parent.
void setReplyDeadlineForTests(std::chrono::milliseconds deadline);
void setClientWaitForTests(std::chrono::milliseconds wait);

}  // namespace LinkTimings

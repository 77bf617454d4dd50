#include "link/LinkTimings.h"

namespace LinkTimings {
namespace {

std::chrono::milliseconds replyDeadlineValue{60000};
std::chrono::milliseconds clientWaitValue{30000};

}  // namespace

std::chrono::milliseconds replyDeadline() { return replyDeadlineValue; }
std::chrono::milliseconds clientWait() { return clientWaitValue; }

void setReplyDeadlineForTests(std::chrono::milliseconds deadline) { replyDeadlineValue = deadline; }
void setClientWaitForTests(std::chrono::milliseconds wait) { clientWaitValue = wait; }

}  // namespace LinkTimings

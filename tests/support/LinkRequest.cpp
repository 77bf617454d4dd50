/*
 * configureLink sets the configuration and request hooks in the test process before any request is
 * forked. Each LinkRequest starts a ChildProcess that runs serve: it starts one VQCommander, then
 * answers every text order on the MessageChannel with one reply, until an unknown order arrives.
 * On the test side, started and attach pass any pool pid in the answer to rememberPool for the
 * final check.
 */
#include "tests/support/LinkRequest.h"

#include <signal.h>

#include "link/Exception/VQCommanderExceptions.h"
#include "link/LinkTimings.h"
#include "link/PoolAttachment.h"
#include "link/RequestHooks.h"
#include "link/VQCommander.h"
#include "startup/ConfigStore.h"
#include "tests/support/LeftoverCheck.h"

namespace testsupport {
namespace {

// The hooks read this when they are called. configureLink sets it in the test process, and the
// LinkRequest lambda and the "cookie:" order set it in the request process, so each process can
// use its own cookie.
std::string cookieInUse;

// Makes a commander and starts its connection; reports the outcome.
std::unique_ptr<VQCommander> start(const MessageChannel& channel, const std::string& host,
                                   const std::string& port, const std::string& connectionId) {
  auto commander = std::make_unique<VQCommander>(VQCommander::Parameters{
      {"hostname", host}, {"portnumber", port}, {"connectionid", connectionId}});
  try {
    commander->connectionStart();
    // The test side gets the pool pid from this answer with poolPid.
    channel.send("attached:" + commander->getConnectionId());
    return commander;
  } catch (const Exception::VQCommander::ConnectionBusy& busy) {
    channel.send("busy:" + busy.toString());
  } catch (const Exception::Common& failure) {
    channel.send("error:" + failure.toString());
  }
  return nullptr;
}

int serve(const MessageChannel& channel, const std::string& host, const std::string& port,
          const std::string& connectionId) {
  std::unique_ptr<VQCommander> started = start(channel, host, port, connectionId);
  if (!started) return 0;
  VQCommander* commander = started.get();
  std::unique_ptr<VQCommander> later;
  std::string buffer;
  // Each order is awaited for up to an hour; a receive that gives nothing ends the loop.
  while (std::optional<std::string> order = channel.receive(std::chrono::hours(1))) {
    try {
      if (order->rfind("send:", 0) == 0) {
        commander->sendStrBytes(order->substr(5));
        channel.send("ok");
      } else if (order->rfind("raw:", 0) == 0) {
        PoolAttachment::writeLine(order->substr(4));
        channel.send("ok");
      } else if (order->rfind("until:", 0) == 0) {
        std::string pattern = order->substr(6);
        std::size_t at;
        // Read bytes pile up in buffer until the pattern appears. With buffer "ab\ncd" and pattern
        // "\n", the answer is "got:ab\n" and "cd" stays for the next read.
        while ((at = buffer.find(pattern)) == std::string::npos) {
          std::optional<std::string> bytes = commander->readBytes();
          if (!bytes) break;
          buffer += *bytes;
        }
        // When the connection yields no more bytes, everything buffered goes back with "eof:" and
        // the buffer is emptied.
        if (at == std::string::npos) {
          channel.send("eof:" + buffer);
          buffer.clear();
        } else {
          channel.send("got:" + buffer.substr(0, at + pattern.size()));
          buffer.erase(0, at + pattern.size());
        }
      } else if (order->rfind("attach:", 0) == 0) {
        later = start(channel, host, port, order->substr(7));
        // On success, later orders go to the new commander, and bytes buffered from the earlier
        // connection are dropped.
        if (later) commander = later.get();
        buffer.clear();
      } else if (order->rfind("cookie:", 0) == 0) {
        cookieInUse = order->substr(7);
        channel.send("ok");
      } else {
        // Any other order, "end" included, ends serve with status 0.
        return 0;
      }
    } catch (const Exception::Common& failure) {
      // A failing order is answered with "error:" and the loop keeps serving.
      channel.send("error:" + failure.toString());
    }
  }
  return 0;
}

}  // namespace

void configureLink(const std::string& program, const std::string& identity,
                   const std::string& libraryPath) {
  Main::fillDefaults();
  // Limits a test shortened do not reach the next one.
  LinkTimings::setReplyDeadlineForTests(std::chrono::seconds(60));
  LinkTimings::setClientWaitForTests(std::chrono::seconds(30));
  LinkTimings::setIdleLimitForTests(std::chrono::minutes(30));
  CONFIG.define("RUDUZPathBinary", program);
  CONFIG.define("RUDUZPathIdentity", identity);
  CONFIG.define("RUDUZPathLib", libraryPath);
  cookieInUse = kTestCookie;
  RequestHooks::Hooks hooks;
  // The hooks capture nothing and read cookieInUse only when called, so a cookie changed later in
  // a request process takes effect.
  hooks.cookieOfWorkingHost = [] { return std::optional<std::string>(cookieInUse); };
  hooks.executingOperation = [] { return std::string("Server_Only_Login"); };
  hooks.loginProcessCookie = [] { return cookieInUse; };
  RequestHooks::set(hooks);
}

LinkRequest::LinkRequest(const std::string& host, const std::string& port,
                         const std::string& connectionId, const std::string& cookie) {
  // [=] copies host, port, connectionId and cookie into the closure. The child sets its cookie
  // before serve runs connectionStart.
  child_ = std::make_unique<ChildProcess>([=](const MessageChannel& channel) {
    cookieInUse = cookie;
    return serve(channel, host, port, connectionId);
  });
}

pid_t poolPid(const std::string& idOrAnswer) {
  std::string id = idOrAnswer;
  if (id.rfind("attached:", 0) == 0) id = id.substr(9);
  // The id must begin with a digit from 1 to 9, so "busy:…", "error:…", "no answer" and ids
  // beginning with 0 give -1. "attached:123-ab" gives 123, because std::stol stops at the dash.
  if (id.empty() || id[0] < '1' || id[0] > '9') return -1;
  return static_cast<pid_t>(std::stol(id));
}

std::string LinkRequest::started(std::chrono::milliseconds timeout) {
  // A child that says nothing within the timeout gives "no answer", which holds no pool pid.
  std::string outcome = child_->receive(timeout).value_or("no answer");
  if (poolPid(outcome) > 0) rememberPool(poolPid(outcome));
  return outcome;
}

std::string LinkRequest::order(const std::string& message) {
  child_->send(message);
  // Each order gets up to two minutes for its answer.
  return child_->receive(std::chrono::seconds(120)).value_or("no answer");
}

std::string LinkRequest::send(const std::string& text) { return order("send:" + text); }
std::string LinkRequest::readUntil(const std::string& pattern) { return order("until:" + pattern); }
std::string LinkRequest::raw(const std::string& bytes) { return order("raw:" + bytes); }
std::string LinkRequest::attach(const std::string& connectionId) {
  std::string outcome = order("attach:" + connectionId);
  if (poolPid(outcome) > 0) rememberPool(poolPid(outcome));
  return outcome;
}

void LinkRequest::kill() {
  ::kill(child_->pid(), SIGKILL);
  // Waiting after SIGKILL reaps the request process, so no zombie is left for the final check.
  child_->wait();
}

// The "ok" answer is read and dropped, which keeps the next order's answer in step.
void LinkRequest::setCookie(const std::string& cookie) { order("cookie:" + cookie); }

int LinkRequest::end() {
  // serve treats "end" as an unknown order and returns 0, so the request process exits.
  child_->send("end");
  return child_->wait();
}

}  // namespace testsupport

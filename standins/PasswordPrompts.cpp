/*
 * Runs the new-password dialogue as a chain of pending answers: each prompt registers with the
 * session what to do with the next line, then returns its 102 line. The first answer is the
 * password; every later answer is only compared with it, and after the last prompt done receives
 * that password and whether all answers matched.
 */
#include "standins/PasswordPrompts.h"

#include "standins/Replies.h"
#include "standins/Session.h"

namespace standin {
namespace {

// Prompt number `asked` (1 for the first) of `count`.
std::string ask(Session& session, int asked, int count, const std::string& first, const std::string& again,
                const std::string& password, bool agree, const PasswordsGiven& done) {
  // Everything is captured by value because the handler runs after ask has returned.
  session.expect([=](Session& s, const std::string& answer) {
    const std::string given = asked == 1 ? answer : password;
    const bool stillAgree = agree && (asked == 1 || answer == password);
    // With a count of 1 the single answer goes to done with agree still true.
    if (asked == count) return done(s, given, stillAgree);
    return ask(s, asked + 1, count, first, again, given, stillAgree, done);
  });
  // From the third prompt on, the last character of again is replaced: "Retype new password:"
  // becomes "Retype new password again:".
  const std::string text = asked == 1 ? first : asked == 2 ? again : again.substr(0, again.size() - 1) + " again:";
  return replyLine("102", text);
}

}  // namespace

int passwordPromptCount(const ServerFolder& folder) {
  const std::optional<std::string> text = folder.read("password-prompts");
  // Only the first character counts, so "35" gives 3; a missing or empty file, or one starting
  // with "0" or a non-digit, gives 2.
  if (!text || text->empty() || (*text)[0] < '1' || (*text)[0] > '9') return 2;
  return (*text)[0] - '0';
}

std::string askNewPassword(Session& session, const std::string& first, const std::string& again,
                           PasswordsGiven done) {
  return ask(session, 1, passwordPromptCount(session.folder()), first, again, "", true, done);
}

}  // namespace standin

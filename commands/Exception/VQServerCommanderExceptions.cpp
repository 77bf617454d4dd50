/*
 * Builds the command layer's exceptions. Each subclass composes its finished message and hands it,
 * with a reply number and reply text, to the shared Base. Base keeps a given text as it is, or
 * composes one from the number and reply text when the text is empty. A reply number of 0 is
 * replaced by the class's fallback before it is used.
 */
#include "commands/Exception/VQServerCommanderExceptions.h"

namespace Exception::VQServerCommander {
namespace {

int orDefault(int value, int fallback) { return value == 0 ? fallback : value; }

}  // namespace

// The 0 check runs again here, so the 5000 that the connection classes already put in passes
// through unchanged; only a direct Base(0, ...) becomes 500.
Base::Base(int messageNum, std::string messageText, std::string text, RaiseLocation where)
    : Exception::Base(text.empty() ? "Error received message num " + std::to_string(orDefault(messageNum, 500)) +
                                         ": " + messageText + "\n"
                                   : std::move(text),
                      where),
      messageNum_(orDefault(messageNum, 500)),
      messageText_(std::move(messageText)) {}

General::General(const std::string& errorText, RaiseLocation where)
    : Base(500, "", "Exception::VQCommander::General: " + errorText + "\n", where) {}

ConnectionBad::ConnectionBad(int messageNum, const std::string& messageText, RaiseLocation where)
    : Base(orDefault(messageNum, 5000), messageText,
           "Error " + std::to_string(orDefault(messageNum, 5000)) + ": " + messageText + " \n", where) {}

ConnectionBusy::ConnectionBusy(int messageNum, const std::string& messageText, RaiseLocation where)
    : Base(orDefault(messageNum, 5000), messageText,
           "Exception::VQServerCommander::ConnectionBusy: connection not available, " + messageText + " \n",
           where) {}

}  // namespace Exception::VQServerCommander

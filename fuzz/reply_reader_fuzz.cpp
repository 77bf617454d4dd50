// The reply reader over a server's output: the same bytes, arriving in one
// read or in many pieces, give the same replies, body lines, flags and
// version description, and no byte is lost.
//
// Input: the sizes of the reads (one byte each, used in turn) up to a NUL
// byte, the readers to call (one byte each; a call may also be the sending
// of a line) up to a NUL byte, then the server's bytes. Without readers to
// call, the calls follow the reply interpreters: a reply read, then body
// lines up to the body end.
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "link/ReplyReader.h"
#include "link/ServerVersion.h"
#include "startup/ConfigStore.h"

namespace {

using BodyEnd = ReplyReader::BodyEnd;

// Hands out text in pieces whose sizes come from sizes in turn (all of it
// at once when there are none), then reports the end.
class PieceSource {
 public:
  PieceSource(std::string_view text, std::string_view sizes) : text_(text), sizes_(sizes) {}

  std::optional<std::string> next() {
    if (text_.empty()) return std::nullopt;
    std::size_t size = text_.size();
    if (!sizes_.empty()) size = static_cast<unsigned char>(sizes_[turn_++ % sizes_.size()]) % 64 + 1;
    std::string piece(text_.substr(0, size));
    text_.remove_prefix(piece.size());
    return piece;
  }
  std::string_view unread() const { return text_; }

 private:
  std::string_view text_;
  std::string_view sizes_;
  std::size_t turn_ = 0;
};

std::string shown(const std::optional<std::string>& text) { return text ? "[" + *text + "]" : "(nothing)"; }

// What the reader did with one call, and the state it shows afterwards.
void note(std::vector<std::string>& events, const ReplyReader& reader, char call,
          const std::optional<std::string>& result) {
  events.push_back(std::string(1, call) + shown(result) + (reader.receivedHello() ? " hello" : "") +
                   (reader.receivedBye() ? " bye" : "") + (reader.inStep() ? " step" : "") +
                   (reader.closed() ? " closed" : "") + " version" + shown(ServerVersion::description()));
}

struct Run {
  std::vector<std::string> events;
  std::string pending;  // the reader's buffer followed by what it has not read
};

Run run(std::string_view bytes, std::string_view sizes, std::string_view calls) {
  ServerVersion::setDescription("(before)");
  PieceSource source(bytes, sizes);
  ReplyReader reader([&source] { return source.next(); });
  Run out;
  if (calls.empty()) {
    for (int replies = 0; replies < 256; ++replies) {
      std::optional<std::string> code = reader.shiftMessage();
      note(out.events, reader, 'M', code);
      if (!code) break;
      while (std::optional<std::string> line = reader.shiftBodyLine()) note(out.events, reader, 'B', line);
    }
  } else {
    for (char call : calls) {
      switch (static_cast<unsigned char>(call) % 6) {
        case 0: note(out.events, reader, 'M', reader.shiftMessage(BodyEnd::Plain)); break;
        case 1: note(out.events, reader, 'm', reader.shiftMessage(BodyEnd::PromptOnly)); break;
        case 2: note(out.events, reader, 'B', reader.shiftBodyLine(BodyEnd::Plain)); break;
        case 3: note(out.events, reader, 'b', reader.shiftBodyLine(BodyEnd::PromptOnly)); break;
        case 4: reader.putBackPrompt(); note(out.events, reader, 'P', std::nullopt); break;
        // A line went to the server: the rest of a question's line is passed over.
        case 5: reader.lineSent(); note(out.events, reader, 'S', std::nullopt); break;
      }
    }
  }
  out.pending = std::string(reader.buffer()) + std::string(source.unread());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::quietLog();
  CONFIG.define("SessionLogLevel", "DEBUG");  // the buffer dumps run too
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Input input(data, size);
  const std::string_view sizes = input.piece();
  const std::string_view calls = input.piece().substr(0, 64);
  const std::string_view bytes = input.rest();

  const Run whole = run(bytes, {}, calls);
  const Run pieces = run(bytes, sizes.empty() ? std::string_view("\1") : sizes, calls);
  for (std::size_t i = 0; i < whole.events.size() && i < pieces.events.size(); ++i)
    Fuzz::check(whole.events[i] == pieces.events[i], "one read or many give the same",
                "one read:    " + whole.events[i] + "\nmany reads: " + pieces.events[i]);
  Fuzz::check(whole.events.size() == pieces.events.size(), "one read or many give as many results");
  Fuzz::check(whole.pending == pieces.pending, "one read or many leave the same text unconsumed",
              "one read:    [" + whole.pending + "]\nmany reads: [" + pieces.pending + "]");
  return 0;
}

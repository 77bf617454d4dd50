#pragma once
// Finds the reply heads and the greeting in the bytes a VQ server sends,
// one byte at a time, so that the result never depends on how the reads
// cut the stream. The reply reader and the connection pool both look at
// the server's output through it, so they agree on where a reply begins
// and on when the server waits for a line.
//
// A reply head is "VQ> " + three or more digits + " ". It counts wherever
// it stands except inside the text of a reply line, which runs from a head
// to the end of its line. The prompt "VQ> 105 " has no text: what follows
// it begins the next answer. So text that is no reply (stray bytes, a
// greeting without its line end) never hides a reply that follows it on
// the same line, and a reply's own text never passes for another reply.
//
// The greeting word "HELLO VQSERVER" counts the same way. Its version text
// is what follows it up to the line end or up to a reply head on the same
// line, without a leading " - " and without the line end.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class ReplyScanner {
 public:
  // What one byte completed.
  struct Found {
    // The code of the reply head that this byte completed ("105", "5000").
    std::optional<std::string> code;
    // This byte completed the greeting word.
    bool greetingWord = false;
    // The version text of the greeting line that this byte ended. A head
    // that ends the greeting line comes with it.
    std::optional<std::string> greeting;
  };

  // Looks at the next byte of the stream.
  Found push(char byte);

  // How many leading bytes of bytes push() would pass over without finding
  // or changing anything: the text of a reply line up to its line end, and,
  // between heads, bytes that cannot begin a head or the greeting word
  // (line ends included). A caller may skip them instead of pushing them.
  std::size_t quietPrefix(std::string_view bytes) const;

  // The stream goes on at the start of a line (the caller took a whole line
  // itself): a partial head or greeting word is forgotten.
  void atLineStart();

  // True while the bytes pushed last may still grow into a reply head or
  // the greeting word.
  bool partial() const { return headMatched_ > 0 || wordMatched_ > 0; }
  // True inside the text of a reply line: after a head other than the
  // prompt, up to the end of its line.
  bool inReplyText() const { return inReplyText_; }

 private:
  // Bytes of the head matched so far: "VQ> " (up to 4), then the digits.
  std::size_t headMatched_ = 0;
  std::string digits_;
  // Bytes of "HELLO VQSERVER" matched so far.
  std::size_t wordMatched_ = 0;
  // Inside the text of a reply line: nothing counts up to the line end.
  bool inReplyText_ = false;
  // After the greeting word, up to its line's end: the version text.
  bool inGreeting_ = false;
  std::string greetingText_;
};

#pragma once
// Drops what a pipe brings up to and including a marker, however the
// reads cut it; what follows the marker passes. A request skips what an
// earlier request left unread on a pool's ".out" and ".err" this way: the
// pool answers the request's hello with a marker that carries the
// request's own nonce.
#include <string>
#include <string_view>

class MarkerSkip {
 public:
  // Passes everything.
  MarkerSkip() = default;
  explicit MarkerSkip(std::string marker) : marker_(std::move(marker)) {}

  // The part of bytes that follows the marker; "" while it has not come.
  std::string pass(std::string_view bytes);
  // True once the marker has come (or when there was none).
  bool passing() const { return marker_.empty(); }

 private:
  std::string marker_;
  // The last bytes seen, which may begin the marker.
  std::string tail_;
};

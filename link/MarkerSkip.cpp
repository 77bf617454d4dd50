/*
 * Holds back a stream's bytes until the marker appears, then passes only what follows it.
 */
#include "link/MarkerSkip.h"

#include <algorithm>

std::string MarkerSkip::pass(std::string_view bytes) {
  if (marker_.empty()) return std::string(bytes);
  tail_.append(bytes);
  const std::size_t at = tail_.find(marker_);
  if (at == std::string::npos) {
    // Keeps the last marker-length-minus-one bytes, the longest tail that could begin a marker
    // split across reads.
    tail_.erase(0, tail_.size() - std::min(tail_.size(), marker_.size() - 1));
    return "";
  }
  std::string after = tail_.substr(at + marker_.size());
  marker_.clear();
  tail_.clear();
  return after;
}

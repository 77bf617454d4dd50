#pragma once
// Runs the scripts of a printed page in node, with a small stand-in for the
// document, so tests see what a browser would show.
#include <nlohmann/json.hpp>
#include <string>

namespace testsupport {

// True when node can be run here.
bool hasNode();

// What a test that needs node says when it is missing: such a test fails,
// it never skips.
inline constexpr const char* kNodeMissing =
    "node is not installed; \"scripts/install-deps --with-node\" installs it";

// Runs every <script> of html in order, then evaluates expression; gives
// back its JSON value. The stand-in document has a cookie, elements made on
// first getElementById (hidden, textContent, children, appendChild) and
// createElement; the scripts' globals, such as elements, are visible to
// expression.
nlohmann::json runPageScripts(const std::string& html, const std::string& expression);

}  // namespace testsupport

#pragma once
// Tests of the shipped page templates rendered in this process: the page
// configuration of configureForPages with the shipped template folder, and
// the template cache and configuration cleared afterwards.
#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>

#include "web/CommonTemplateVariables.h"
#include "web/PageTemplate.h"

namespace testsupport {

class ShippedPagesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The shipped page name, loaded and filled with the common variables.
  static Web::PageTemplate page(const char* name, const Web::CommonTemplateInputs& in = {});
};

// A message value and the text a page shows for it.
struct MessageText {
  const char* value;
  const char* text;
};
// Expects the texts the page's script shows (vzMessageText) for each value,
// set as the console sets it (escaped for a script string). Needs node.
void expectMessageTexts(const std::string& html, std::initializer_list<MessageText> cases);

// How many times piece stands in a printed page (overlaps counted).
std::size_t occurrences(const std::string& text, const std::string& piece);

}  // namespace testsupport

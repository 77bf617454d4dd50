#pragma once
// Tests of the shipped page templates rendered in this process: the page
// configuration of configureForPages with the shipped template folder, and
// the template cache and configuration cleared afterwards.
#include <gtest/gtest.h>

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

}  // namespace testsupport

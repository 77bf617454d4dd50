#pragma once
// The sort links of a list's column headers. The parameters order1,
// order2, ... carry the sort: value 1 sorts that column ascending, any other
// true value descending.
#include <string>

#include "web/PageTemplate.h"
#include "web/ParameterLookup.h"

namespace Actions {

// How a list is to be sorted.
struct SortOrder {
  int column = 1;             // the sort column, from 1
  std::string direction;      // "DESC" or ""
  std::string addedParameter; // "&order<c>=<value>" for the page links, or ""
};

// Sets linkOrder<c> and buttonOrder<c> for each column c from 1 to
// columnCount (0 counts as 1), addOrderParamName and addOrderParamValue.
// linkParameters is the list page's query text without its leading "?",
// such as "page=body&action=userList".
SortOrder createOrderLinks(Web::PageTemplate& tmpl, const Web::ParameterLookup& parameters,
                           const std::string& linkParameters, int columnCount);

}  // namespace Actions

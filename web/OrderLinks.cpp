/*
 * Builds each column header's sort link and button from the order<c> parameters and the page being
 * shown, and returns the column, direction and extra parameter to sort and page with.
 */
#include "web/OrderLinks.h"

#include "startup/TextFields.h"
#include "web/LinkText.h"
#include "web/TemplateEscape.h"
#include "web/TextNumber.h"

namespace Actions {

SortOrder createOrderLinks(Web::PageTemplate& tmpl, const Web::ParameterLookup& parameters,
                           const std::string& linkParameters, int columnCount) {
  auto parameter = [&](const std::string& name) {
    return parameters ? parameters(name) : std::nullopt;
  };
  std::optional<std::string> pageParameter = parameter("pageNumber");
  // Without a true pageNumber the page is 1, so the sort links keep the page the list is on.
  long long page = TextFields::isTrue(pageParameter) ? Web::leadingWholeNumber(*pageParameter) : 1;
  const std::string link = "?" + Web::encodeQueryFragment(linkParameters) + "&pageNumber=" + std::to_string(page);

  const int count = columnCount > 0 ? columnCount : 1;
  SortOrder result;
  // Column 1 starts as the default sort, linking to descending under the down arrow; later columns
  // start unsorted and link to ascending.
  int order = 2;
  std::string image = "b_orderOnDown", addedName, addedValue;
  for (int c = 1; c <= count; ++c) {
    const std::string column = std::to_string(c);
    if (c > 1) {
      order = 1;
      image = "b_orderOff";
    }
    std::optional<std::string> value = parameter("order" + column);
    if (TextFields::isTrue(value)) {
      addedName = "order" + column;
      addedValue = *value;
      result.addedParameter = "&order" + column + "=" + Web::urlEncode(*value);
      result.column = c;
      // Sorting by a later column turns column 1's header, already set as the default, back to
      // unsorted.
      if (c > 1) {
        tmpl.set("linkOrder1", link + "&order1=1");
        tmpl.set("buttonOrder1", "b_orderOff");
      }
      // Value 1 is ascending, so the link offers 2; order2=5 sorts descending and links back to 1.
      if (Web::leadingNumber(*value) == 1) {
        order = 2;
        image = "b_orderOnDown";
      } else {
        order = 1;
        image = "b_orderOnUp";
        result.direction = "DESC";
      }
    }
    tmpl.set("linkOrder" + column, link + "&order" + column + "=" + std::to_string(order));
    tmpl.set("buttonOrder" + column, image);
  }
  tmpl.set("addOrderParamName", addedName);
  tmpl.set("addOrderParamValue", addedValue);
  return result;
}

}  // namespace Actions

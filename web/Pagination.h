#pragma once
// The pagination of the list pages: ten items a page, the pagination
// variables of the page template and the HTML pagination bar.
#include <string>
#include <utility>

#include "web/PageTemplate.h"
#include "web/ParameterLookup.h"

namespace Actions {

// Items shown on one page of a list.
inline constexpr int kItemsPerPage = 10;

// Sets pageNumber, itemsCount, isLastPage, FirstPageNumber, NextPageNumber,
// PrevPageNumber, LastPageNumber, paginationAction and paginationLinks for a
// list of itemsCount items (0 counts as 1), the page asked for by the
// parameter pageNumber and the page links of actionChain; addedParameter
// ("&name=value...", or "") joins every page link. Returns the shown page
// (1-based, within the pages that exist) and the page size.
std::pair<long long, int> createPaginationLinks(Web::PageTemplate& tmpl, const Web::ParameterLookup& parameters,
                                                long long itemsCount, const std::string& actionChain,
                                                const std::string& addedParameter);

// The pagination bar as HTML; empty when everything fits on one page. Zero
// arguments take their defaults: 1 item, 10 a page, page 1, and the action
// chain "undefinedAction".
std::string htmlCreatePaginationLinks(long long itemsCount, long long itemsPerPage, long long currentPage,
                                      const std::string& actionChain, const std::string& addedParameter);

// One cell of the bar: a link to page (when page is not 0) showing text,
// or a plain span. The action chain may carry further parameters
// ("sessionList.byUserName&userName=bob"): its "&", "=" and "%" stay, so
// the values in it must already be percent-encoded; every other byte of
// the chain and of addedParameter is percent-encoded. imageName, when not empty, completes the image tag that
// text begins with its mouse-over handlers (links) or its closing '>'.
std::string _htmlLinkPage(long long page, const std::string& text, const std::string& actionChain,
                          const std::string& cssClass, const std::string& addedParameter,
                          const std::string& imageName);

}  // namespace Actions

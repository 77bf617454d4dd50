/*
 * Works out the page of a list that is shown from the pageNumber parameter, sets the pagination
 * variables and builds the HTML bar. createPaginationLinks clamps the page and passes it to
 * htmlCreatePaginationLinks. That function lays out the first and previous buttons, a window of
 * numbered cells, then the next and last buttons. Each cell comes from _htmlLinkPage, as a link
 * or, for page 0, a plain span.
 */
#include "web/Pagination.h"

#include <algorithm>

#include "web/LinkText.h"
#include "web/TemplateEscape.h"
#include "web/TextNumber.h"

namespace Actions {
namespace {

const char* const kSpacer4 =
    "<td><img src=\"/viverezid/images/shared/1pix-trasp.gif\" width=\"4\" height=\"1\" border=\"0\"></td>";
const char* const kSpacer8 =
    "<td><img src=\"/viverezid/images/shared/1pix-trasp.gif\" width=\"8\" height=\"1\" border=\"0\"></td>";

// Ceiling division: 23 items at 10 a page gives (23 + 9) / 10 = 3 pages.
long long pagesFor(long long items, long long perPage) { return (items + perPage - 1) / perPage; }

// Leaves the img tag open, so that _htmlLinkPage can append the mouse-over attributes or the
// closing '>'.
std::string buttonImage(const char* alt, const char* name) {
  return std::string("<img ALT='") + alt + "' width='17' height='13' border='0' name='" + name +
         "' src='/viverezid/images/buttons/" + name + ".gif' id='" + name + "' ";
}

}  // namespace

std::pair<long long, int> createPaginationLinks(Web::PageTemplate& tmpl, const Web::ParameterLookup& parameters,
                                                long long itemsCount, const std::string& actionChain,
                                                const std::string& addedParameter) {
  long long items = itemsCount > 0 ? itemsCount : 1;
  std::optional<std::string> asked = parameters ? parameters("pageNumber") : std::nullopt;
  // An asked page below 1 becomes 1; a page past the end, such as page 9 of 3, is marked as the
  // last and shown as page 3.
  long long page = asked ? Web::leadingWholeNumber(*asked) : 1;
  if (page < 1) page = 1;
  long long lastPage = pagesFor(items, kItemsPerPage);
  bool isLastPage = page >= lastPage;
  if (page > lastPage) page = lastPage;

  tmpl.set("pageNumber", page);
  tmpl.set("itemsCount", items);
  tmpl.set("isLastPage", isLastPage ? "1" : "");
  // First and Last are set only when they lead to another page, Prev and Next only when that page
  // exists.
  if (page != 1) tmpl.set("FirstPageNumber", 1);
  if (!isLastPage) tmpl.set("NextPageNumber", page + 1);
  if (page > 1) tmpl.set("PrevPageNumber", page - 1);
  if (!isLastPage) tmpl.set("LastPageNumber", lastPage);
  tmpl.set("paginationAction", actionChain);
  tmpl.set("paginationLinks", htmlCreatePaginationLinks(items, kItemsPerPage, page, actionChain, addedParameter));
  return {page, kItemsPerPage};
}

std::string htmlCreatePaginationLinks(long long itemsCount, long long itemsPerPage, long long currentPage,
                                      const std::string& actionChain, const std::string& addedParameter) {
  const long long items = itemsCount > 0 ? itemsCount : 1;
  const long long perPage = itemsPerPage > 0 ? itemsPerPage : 10;
  const long long current = currentPage > 0 ? currentPage : 1;
  const std::string chain = actionChain.empty() ? "undefinedAction" : actionChain;
  const long long total = pagesFor(items, perPage);
  if (total == 1) return "";

  // A window of at most five page links around the current page.
  long long from, to;
  // With 12 pages, current page 2 shows 1 to 5, page 7 shows 5 to 9, and page 11 shows 8 to 12.
  if (current <= 3) {
    from = 1;
    to = std::min<long long>(5, total);
  } else if (current <= total - 3) {
    from = current - 2;
    to = current + 2;
  } else {
    from = std::max<long long>(1, total - 4);
    to = total;
  }
  std::string cells;
  // The current page goes out as a span (page 0), so it never links to itself.
  for (long long p = from; p <= to; ++p) {
    if (p != from) cells += "<td class='paginationSymbol'> - </td>\n";
    if (p == current)
      cells += _htmlLinkPage(0, std::to_string(p), chain, "current", addedParameter, "");
    else
      cells += _htmlLinkPage(p, std::to_string(p), chain, "paginationSymbol", addedParameter, "");
  }
  // When pages remain past the window, an ellipsis link jumps five pages ahead, capped at the last
  // page.
  if (to < total) {
    cells += "<td class='paginationSymbol'>&nbsp;</td>\n";
    cells += _htmlLinkPage(std::min(current + 5, total), "...", chain, "paginationSymbol", addedParameter, "");
  }

  // A 0 turns a button into a span: on page 1 First and Previous do, and on the last page Next and
  // Last do.
  const long long first = current > 1 ? 1 : 0, previous = current > 1 ? current - 1 : 0;
  const long long next = current < total ? current + 1 : 0, last = current < total ? total : 0;
  auto button = [&](long long page, const char* alt, const char* name) {
    return "<td>" + _htmlLinkPage(page, buttonImage(alt, name), chain, "", addedParameter, name) + "</td>\n";
  };

  std::string bar = "<table cellpadding='0' cellspacing='0' border='0'>\n<tr>\n";
  bar += button(first, "First", "b_first");
  bar += kSpacer4;
  bar += button(previous, "Previous", "b_previous");
  bar += kSpacer8;
  bar += cells;
  bar += kSpacer8;
  bar += button(next, "Next", "b_next");
  bar += kSpacer4;
  bar += button(last, "Last", "b_last");
  bar += "</tr>\n</table>\n";
  return bar;
}

std::string _htmlLinkPage(long long page, const std::string& text, const std::string& actionChain,
                          const std::string& cssClass, const std::string& addedParameter,
                          const std::string& imageName) {
  std::string shown = text;
  if (page != 0) {
    if (!imageName.empty()) {
      // The handlers pass imageName and "over" or "out" to setImage, and the two attributes name
      // the normal and the "_over" image.
      shown += "src_normal='/viverezid/images/buttons/" + imageName + ".gif' ";
      shown += "src_over='/viverezid/images/buttons/" + imageName + "_over.gif' ";
      shown += "onMouseOver=\"setImage('" + imageName + "', 'over')\" ";
      shown += "onMouseOut=\"setImage('" + imageName + "', 'out')\">";
    }
    // The action chain and added parameter are encoded with their separators kept, and the page
    // number ends the query.
    std::string cell = "<td><a class=\"" + cssClass + "\" href=\"?page=body&action=" + Web::encodeQueryFragment(actionChain);
    if (!addedParameter.empty()) cell += Web::encodeQueryFragment(addedParameter);
    cell += "&pageNumber=" + std::to_string(page) + "\">" + shown + "</a></td>\n";
    return cell;
  }
  // A span still needs the '>' that closes the image tag the text begins.
  if (!imageName.empty()) shown += ">";
  return "<td><span class=\"" + cssClass + "\">" + shown + "</span></td>\n";
}

}  // namespace Actions

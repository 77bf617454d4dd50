// The handler table: every page action the "action" parameter can name,
// and nothing else. A new page adds its row here.
#include <string_view>

#include "pages/DeleteSession.h"
#include "web/PageHandler.h"

namespace Actions {
namespace {

constexpr PageHandlerEntry kPageHandlers[] = {
    {"__deleteSession", __deleteSession},
};

}  // namespace

PageHandler findPageHandler(std::string_view name) {
  for (const PageHandlerEntry& entry : kPageHandlers)
    if (name == entry.name) return entry.handler;
  return nullptr;
}

}  // namespace Actions

// The template engine: a page template parsed and filled with values.
//
// Input: the template's text. Included files come from a small set kept in
// memory, so that no include reaches the file system.
#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "startup/Exception/Exceptions.h"
#include "web/TemplateFile.h"
#include "web/TemplateParser.h"

namespace {

// A marker that HTML, script and URL escapes all change.
constexpr std::string_view kMarker = "<x>";

std::map<std::string, std::shared_ptr<const Web::TemplateFile>> includable;
Web::TemplateValues values;

std::shared_ptr<const Web::TemplateFile> loadInclude(const std::string& name) {
  auto found = includable.find(name);
  if (found == includable.end()) throw Exception::Error("cannot open template file '" + name + "'");
  return found->second;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A row that shadows the loops it belongs to with empty ones, so that a
// loop nested in itself ends instead of multiplying the page.
Web::TemplateValues row(const std::string& name) {
  Web::TemplateValues r;
  r.set("name", std::string(kMarker) + name);
  r.set("index", name);
  r.setLoop("rows", {});
  r.setLoop("one", {});
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::quietLog();
  values.set("name", std::string(kMarker) + "&\"'\\\n\r\xe2\x80\xa8 %");
  values.set("empty", "");
  values.set("zero", "0");
  values.set("number", 42);
  values.setNone("none");
  values.setLoop("rows", {row("1"), row("2")});
  values.setLoop("one", {row("only")});
  values.setLoop("nothing", {});
  for (auto [name, text] : {std::pair{"inc.tmpl", "[<TMPL_VAR name>]"},
                            std::pair{"loop.tmpl", "<TMPL_LOOP rows>(<TMPL_VAR NAME=name ESCAPE=JS>)</TMPL_LOOP>"},
                            std::pair{"if.tmpl", "<TMPL_IF zero>z<TMPL_ELSE><TMPL_VAR name ESCAPE=URL></TMPL_IF>"}})
    includable[name] = Web::TemplateFile::fromText(text, name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = Fuzz::Input(data, size).rest();
  std::shared_ptr<const Web::TemplateFile> file;
  try {
    file = std::make_shared<const Web::TemplateFile>("page.tmpl", Web::parseTemplateText(text, "page.tmpl", loadInclude), 1);
  } catch (const Exception::Common&) {
    return 0;  // a template the engine refuses
  }
  std::string page, again;
  file->render(values, page);
  file->render(values, again);
  Fuzz::check(page == again, "a template fills the same way twice");

  const std::string lower = lowered(text);
  if (lower.find("tmpl_") == std::string::npos)
    Fuzz::check(page == text, "text without tags stays as it is", page);
  // A value printed with an escape never reaches the page as markup.
  if (lower.find(kMarker) == std::string::npos && lower.find("none") == std::string::npos)
    Fuzz::check(page.find(kMarker) == std::string::npos, "escaped values carry no markup", page);
  return 0;
}

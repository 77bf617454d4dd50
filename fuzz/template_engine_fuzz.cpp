// The template engine: a page template parsed and filled with values.
//
// Input: the template's text. Its includes are looked up in a private
// folder of a few small files; a template that names a file elsewhere (a
// name with "/") is passed over, so that no include reaches other files.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "startup/Exception/Exceptions.h"
#include "web/TemplateFile.h"
#include "web/TemplateParser.h"

namespace {

// A marker that HTML, script and URL escapes all change.
constexpr std::string_view kMarker = "<x>";

Web::TemplateValues values;
std::string folder;
const char* const kIncluded[][2] = {
    {"inc.tmpl", "[<TMPL_VAR name>]"},
    {"loop.tmpl", "<TMPL_LOOP rows>(<TMPL_VAR NAME=name ESCAPE=JS>)</TMPL_LOOP>"},
    {"if.tmpl", "<TMPL_IF zero>z<TMPL_ELSE><TMPL_VAR name ESCAPE=URL><TMPL_INCLUDE inc.tmpl></TMPL_IF>"},
    {"self.tmpl", "<TMPL_VAR index><TMPL_INCLUDE self.tmpl>"},
};

void removeFolder() {
  for (const auto& file : kIncluded) unlink((folder + "/" + file[0]).c_str());
  rmdir(folder.c_str());
}

// True when an include of body names a file outside the private folder.
bool includesElsewhere(const Web::TemplateBody& body) {
  return std::any_of(body.begin(), body.end(), [](const Web::TemplateNode& node) {
    return (node.kind == Web::TemplateNode::Kind::Include && node.text.find('/') != std::string::npos) ||
           includesElsewhere(node.body) || includesElsewhere(node.elseBody);
  });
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
  char pattern[] = "/tmp/viverezid-fuzz-templates-XXXXXX";
  Fuzz::check(mkdtemp(pattern) != nullptr, "a private folder for the included files");
  folder = pattern;
  std::atexit(removeFolder);
  for (const auto& file : kIncluded) std::ofstream(folder + "/" + file[0]) << file[1];
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = Fuzz::Input(data, size).rest();
  std::shared_ptr<const Web::TemplateFile> file;
  std::string page, again;
  try {
    if (includesElsewhere(Web::parseTemplateText(text, "page.tmpl"))) return -1;
    file = Web::TemplateFile::fromText(text, "page.tmpl", {folder});
    file->render(values, page);
  } catch (const Exception::Common&) {
    return 0;  // a template the engine refuses, or an include it cannot fill
  }
  file->render(values, again);
  Fuzz::check(page == again, "a template fills the same way twice");
  try {
    file->uses("rows");  // reads the includes of branches not taken too
  } catch (const Exception::Common&) {
  }

  const std::string lower = lowered(text);
  if (lower.find("tmpl_") == std::string::npos)
    Fuzz::check(page == text, "text without tags stays as it is", page);
  // A value printed with an escape never reaches the page as markup.
  if (lower.find(kMarker) == std::string::npos && lower.find("none") == std::string::npos)
    Fuzz::check(page.find(kMarker) == std::string::npos, "escaped values carry no markup", page);
  return 0;
}

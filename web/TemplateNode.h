#pragma once
// The parsed form of a template file: a tree of text pieces and tags.
// Shared by the parser and the renderer; pages never see it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/TemplateEscape.h"

namespace Web {

class TemplateFile;
struct TemplateNode;
using TemplateBody = std::vector<TemplateNode>;

struct TemplateNode {
  enum class Kind { Text, Var, Loop, If, Unless, Include };

  Kind kind = Kind::Text;
  std::string text;                         // Text: the text; Var, Loop, If, Unless: the name in lower case;
                                            // Include: the file name as the tag gives it
  Escape escape = Escape::Html;             // Var
  std::optional<std::string> defaultValue;  // Var: printed when the variable has no value
  TemplateBody body;                        // Loop: one row's part; If, Unless: the true part
  TemplateBody elseBody;                    // If, Unless: the part after <TMPL_ELSE>
  // Include: the included file, read and parsed when the include is first
  // filled (so a page parses only the files it shows). The process's cache
  // of parsed files owns it: a file may include itself.
  mutable std::weak_ptr<const TemplateFile> included;
};

}  // namespace Web

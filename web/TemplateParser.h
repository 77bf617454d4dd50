#pragma once
// Turns the text of a template file into its tree.
//
// Tags (tag and attribute names in any case; values bare, or quoted with
// double or single quotes):
//   <TMPL_VAR NAME=x ESCAPE=HTML|JS|URL|NONE DEFAULT=text>   or <TMPL_VAR x>
//   <TMPL_LOOP NAME=x> ... </TMPL_LOOP>
//   <TMPL_IF NAME=x> ... [<TMPL_ELSE> ...] </TMPL_IF>
//   <TMPL_UNLESS NAME=x> ... [<TMPL_ELSE> ...] </TMPL_UNLESS>
//   <TMPL_INCLUDE NAME=file>                                 or <TMPL_INCLUDE file>
// A single tag that does not follow this form is kept as plain text. Blocks
// that do not nest properly make the whole file fail.
#include <string>
#include <string_view>

#include "web/TemplateNode.h"

namespace Web {

// Parses text. fileName only names the file in failure texts. Include tags
// become Include nodes naming their file; the files are not read here.
// Throws Exception::Error on a block structure that does not balance.
TemplateBody parseTemplateText(std::string_view text, const std::string& fileName);

}  // namespace Web

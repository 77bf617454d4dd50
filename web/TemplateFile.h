#pragma once
// A parsed template file. Each file is read and parsed once per process:
// later loads of the same path share the parsed tree. A file that another
// one includes is read and parsed only when that include is first filled,
// so a page parses only the files it shows; a failure of such a file comes
// from render, before anything of the page is handed out.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/TemplateNode.h"
#include "web/TemplateValues.h"

namespace Web {

class TemplateFile {
 public:
  // Include tags may nest this deep below the file a page loads.
  static constexpr int kMaxIncludeDepth = 10;

  // The file called name: an absolute path, or a name looked up in each
  // directory of dirs in turn. Included files are looked up in the
  // including file's directory first, then in dirs. Throws Exception::Error
  // when the file cannot be read or parsed.
  static std::shared_ptr<const TemplateFile> load(const std::string& name,
                                                  const std::vector<std::string>& dirs);

  // Parses text that is no file (tests, built-in pages). Includes are
  // looked up in dirs; nothing is cached.
  static std::shared_ptr<const TemplateFile> fromText(std::string_view text, const std::string& name,
                                                      const std::vector<std::string>& dirs = {});

  // Forgets every parsed file (tests).
  static void clearCache();

  // Appends the file filled with values to out. Throws Exception::Error
  // when an include it fills cannot be read or parsed, or nests too deep;
  // out may then hold part of the page.
  void render(const TemplateValues& values, std::string& out) const;

  // The file's path (or the name given to fromText).
  const std::string& path() const { return path_; }

  // True when the file or a file it includes names this variable or loop
  // (in any case) in one of its tags. Reads every included file, and
  // throws as render does when one cannot be read or nests too deep.
  bool uses(std::string_view name) const;

  // includeDir: where includes are looked up first ("" for none).
  TemplateFile(std::string path, TemplateBody body, std::string includeDir, std::vector<std::string> dirs);

 private:
  struct Scope;
  static std::shared_ptr<const TemplateFile> loadAt(const std::string& name, const std::string& fromDir,
                                                    const std::vector<std::string>& dirs);
  // The file that include node names, read on first use; depth is the
  // include's depth below the page's own file.
  std::shared_ptr<const TemplateFile> included(const TemplateNode& node, int depth) const;
  void renderBody(const TemplateBody& body, const Scope* scope, std::string& out, int depth) const;
  // True when a tag of body (blocks included, include files not) names
  // loweredName.
  static bool namedIn(const TemplateBody& body, const std::string& loweredName);
  bool usesAt(const std::string& loweredName, int depth) const;
  bool includesUse(const TemplateBody& body, const std::string& loweredName, int depth) const;

  std::string path_;
  TemplateBody body_;
  std::string includeDir_;         // its own directory ("" for text that is no file)
  std::vector<std::string> dirs_;  // where its includes are looked up after includeDir_
};

}  // namespace Web

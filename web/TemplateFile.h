#pragma once
// A parsed template file. Each file is read and parsed once per process:
// later loads of the same path share the parsed tree.
#include <memory>
#include <set>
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
  // when the file (or a file it includes) cannot be read or parsed.
  static std::shared_ptr<const TemplateFile> load(const std::string& name,
                                                  const std::vector<std::string>& dirs);

  // Parses text that is no file (tests, built-in pages). Includes are
  // looked up in dirs; nothing is cached.
  static std::shared_ptr<const TemplateFile> fromText(std::string_view text, const std::string& name,
                                                      const std::vector<std::string>& dirs = {});

  // Forgets every parsed file (tests).
  static void clearCache();

  // Appends the file filled with values to out.
  void render(const TemplateValues& values, std::string& out) const;

  // The file's path (or the name given to fromText).
  const std::string& path() const { return path_; }

  // True when the file or a file it includes names this variable or loop
  // (in any case) in one of its tags.
  bool uses(std::string_view name) const;

  TemplateFile(std::string path, TemplateBody body, int includeHeight);

 private:
  struct Scope;
  static std::shared_ptr<const TemplateFile> loadAt(const std::string& name, const std::string& fromDir,
                                                    const std::vector<std::string>& dirs, int depth);
  static void renderBody(const TemplateBody& body, const Scope* scope, std::string& out);
  void collectNames(const TemplateBody& body);

  std::string path_;
  TemplateBody body_;
  int includeHeight_ = 0;  // the longest chain of includes below this file
  std::set<std::string, std::less<>> names_;  // lower case
};

}  // namespace Web

/*
 * Loads, caches and fills parsed templates. loadAt resolves a name to a path and returns the
 * cached tree for that path, or reads, parses and caches it. render walks the tree with a chain of
 * value scopes, and each include node loads its file lazily through included, which also enforces
 * the include depth limit; uses walks the same include chain.
 */
#include "web/TemplateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "link/UniqueFd.h"
#include "startup/Exception/Exceptions.h"
#include "web/TemplateParser.h"

namespace Web {
namespace {

// A function-local static keyed by resolved path, so two names that resolve to one file share one
// parsed tree for the whole process.
std::unordered_map<std::string, std::shared_ptr<const TemplateFile>>& cache() {
  static std::unordered_map<std::string, std::shared_ptr<const TemplateFile>> files;
  return files;
}

bool isFile(const std::string& path) {
  // Only checks that stat succeeds, so a directory also counts here; readWhole then rejects
  // anything that is not a regular file.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where name is found: absolute names stand for themselves; otherwise the
// first directory that holds it. When none does, the first candidate (so
// that the failure names a real place).
std::string resolve(const std::string& name, const std::string& fromDir, const std::vector<std::string>& dirs) {
  if (!name.empty() && name.front() == '/') return name;
  std::vector<std::string> candidates;
  // Example: name "head.tmpl", fromDir "/t/pages" and dirs {"", "/t"} give the candidates
  // "/t/pages/head.tmpl", "./head.tmpl" and "/t/head.tmpl" in that order; with no fromDir and no
  // dirs, the name itself is returned.
  if (!fromDir.empty()) candidates.push_back(fromDir + "/" + name);
  for (const std::string& dir : dirs) candidates.push_back((dir.empty() ? "." : dir) + "/" + name);
  for (const std::string& candidate : candidates)
    if (isFile(candidate)) return candidate;
  return candidates.empty() ? name : candidates.front();
}

std::string readWhole(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) throw Exception::Error("cannot open template file '" + path + "': " + std::strerror(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    throw Exception::Error("cannot open template file '" + path + "': not a regular file");
  std::string text;
  // The file size is only a capacity hint; the loop reads until read returns 0, so the text is
  // whatever the reads deliver.
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[16384];
  while (true) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      throw Exception::Error("cannot read template file '" + path + "': " + std::strerror(error));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

std::string tooDeep(const std::string& path) {
  return "template '" + path + "': includes nested deeper than " +
         std::to_string(TemplateFile::kMaxIncludeDepth) + " levels";
}

}  // namespace

// One layer of values: the page's values at the root and one layer per loop row, each pointing to
// the layer around it, so a name inside a loop falls back to the outer rows and then to the page.
struct TemplateFile::Scope {
  const TemplateValues* values;
  const Scope* outer;

  const TemplateEntry* lookup(const std::string& loweredName) const {
    for (const Scope* scope = this; scope; scope = scope->outer)
      if (const TemplateEntry* entry = scope->values->findLowered(loweredName)) return entry;
    return nullptr;
  }
};

TemplateFile::TemplateFile(std::string path, TemplateBody body, std::string includeDir,
                           std::vector<std::string> dirs)
    : path_(std::move(path)), body_(std::move(body)), includeDir_(std::move(includeDir)), dirs_(std::move(dirs)) {}

// Compares the lowercased names of Var, Loop, If and Unless tags and recurses into block bodies;
// Include nodes are left to includesUse because their text is a file name.
bool TemplateFile::namedIn(const TemplateBody& body, const std::string& loweredName) {
  for (const TemplateNode& node : body) {
    if (node.kind == TemplateNode::Kind::Text || node.kind == TemplateNode::Kind::Include) continue;
    if (node.text == loweredName || namedIn(node.body, loweredName) || namedIn(node.elseBody, loweredName))
      return true;
  }
  return false;
}

bool TemplateFile::uses(std::string_view name) const { return usesAt(lowerName(name), 0); }

bool TemplateFile::usesAt(const std::string& loweredName, int depth) const {
  return namedIn(body_, loweredName) || includesUse(body_, loweredName, depth);
}

bool TemplateFile::includesUse(const TemplateBody& body, const std::string& loweredName, int depth) const {
  for (const TemplateNode& node : body) {
    if (node.kind == TemplateNode::Kind::Include) {
      // Each include goes one level deeper, while block bodies keep the depth, since only includes
      // count toward kMaxIncludeDepth.
      if (included(node, depth + 1)->usesAt(loweredName, depth + 1)) return true;
    } else if (node.kind != TemplateNode::Kind::Text) {
      if (includesUse(node.body, loweredName, depth) || includesUse(node.elseBody, loweredName, depth)) return true;
    }
  }
  return false;
}

std::shared_ptr<const TemplateFile> TemplateFile::included(const TemplateNode& node, int depth) const {
  // The weak reference expires once the cache drops the file and nothing else holds it, and the
  // file is then loaded again; a file that includes itself therefore forms no ownership cycle.
  std::shared_ptr<const TemplateFile> file = node.included.lock();
  if (!file) {
    file = loadAt(node.text, includeDir_, dirs_);
    node.included = file;
  }
  // Checked after loading, so the message names the file that would sit too deep: an include at
  // depth 11 below the page fails.
  if (depth > kMaxIncludeDepth) throw Exception::Error(tooDeep(file->path_));
  return file;
}

std::shared_ptr<const TemplateFile> TemplateFile::load(const std::string& name,
                                                       const std::vector<std::string>& dirs) {
  return loadAt(name, "", dirs);
}

std::shared_ptr<const TemplateFile> TemplateFile::loadAt(const std::string& name, const std::string& fromDir,
                                                         const std::vector<std::string>& dirs) {
  std::string path = resolve(name, fromDir, dirs);
  if (auto found = cache().find(path); found != cache().end()) return found->second;
  TemplateBody body = parseTemplateText(readWhole(path), path);
  // includeDir becomes the file's own directory, so its includes are looked up next to it first.
  auto file = std::make_shared<const TemplateFile>(path, std::move(body), directoryOf(path), dirs);
  cache().emplace(path, file);
  return file;
}

std::shared_ptr<const TemplateFile> TemplateFile::fromText(std::string_view text, const std::string& name,
                                                           const std::vector<std::string>& dirs) {
  // Not cached and with no include directory, so its includes come from dirs only.
  return std::make_shared<const TemplateFile>(name, parseTemplateText(text, name), "", dirs);
}

void TemplateFile::clearCache() { cache().clear(); }

void TemplateFile::render(const TemplateValues& values, std::string& out) const {
  Scope scope{&values, nullptr};
  renderBody(body_, &scope, out, 0);
}

void TemplateFile::renderBody(const TemplateBody& body, const Scope* scope, std::string& out, int depth) const {
  for (const TemplateNode& node : body) {
    switch (node.kind) {
      case TemplateNode::Kind::Text:
        out += node.text;
        break;
      case TemplateNode::Kind::Var: {
        const TemplateEntry* entry = scope->lookup(node.text);
        // Only a string value prints; a missing name, or a loop stored under that name, prints the
        // default unescaped, or nothing when there is no default.
        const std::string* text = entry ? std::get_if<std::string>(&entry->value) : nullptr;
        if (text)
          appendEscaped(out, *text, node.escape);
        else if (node.defaultValue)
          out += *node.defaultValue;
        break;
      }
      case TemplateNode::Kind::Loop: {
        const TemplateEntry* entry = scope->lookup(node.text);
        // A missing name or a value that is not a loop renders the loop zero times.
        if (const auto* rows = entry ? std::get_if<TemplateLoop>(&entry->value) : nullptr) {
          for (const TemplateValues& row : *rows) {
            Scope inner{&row, scope};
            renderBody(node.body, &inner, out, depth);
          }
        }
        break;
      }
      case TemplateNode::Kind::If:
      case TemplateNode::Kind::Unless: {
        const TemplateEntry* entry = scope->lookup(node.text);
        bool truth = entry && entry->isTrue();
        if (node.kind == TemplateNode::Kind::Unless) truth = !truth;
        renderBody(truth ? node.body : node.elseBody, scope, out, depth);
        break;
      }
      case TemplateNode::Kind::Include: {
        const std::shared_ptr<const TemplateFile> file = included(node, depth + 1);
        // The included file renders with the caller's scope, so inside a loop it sees the current
        // row.
        file->renderBody(file->body_, scope, out, depth + 1);
        break;
      }
    }
  }
}

}  // namespace Web

/*
 * Parses template text into a TemplateNode tree. readTag reads one tag at a '<' and returns
 * nothing for anything malformed, which then stays as plain text. Parser walks the text with a
 * single position; parseBody recurses through makeNode for each block, stops at a closing tag or
 * <TMPL_ELSE>, and leaves the caller to check that it matches. Structural errors, such as an
 * unclosed or mismatched block, throw Exception::Error with the file name and line.
 */
#include "web/TemplateParser.h"

#include <algorithm>
#include <optional>

#include "startup/Exception/Exceptions.h"
#include "web/TemplateValues.h"

namespace Web {
namespace {

// Blocks nested deeper than this are refused rather than recursed into.
constexpr int kMaxBlockNesting = 200;

enum class TagKind { Var, Loop, If, Unless, Else, Include };

// name keeps the case written in the tag; the parser lowers it for variables and blocks but not
// for include file names.
struct Tag {
  TagKind kind = TagKind::Var;
  bool closing = false;
  std::string name;
  Escape escape = Escape::Html;
  std::optional<std::string> defaultValue;
  std::size_t end = 0;  // just past the closing '>'
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Only the text's letters are upper-cased, so word must be given in upper case; for example
// "tmpl_var" at pos matches "TMPL_VAR".
bool startsWithNoCase(std::string_view text, std::size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = text[pos + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

// The characters allowed in an unquoted value; '=' is excluded so that NAME=x splits into a key
// and a value.
bool isBareChar(char c) { return !isSpace(c) && c != '>' && c != '<' && c != '"' && c != '\'' && c != '='; }

const char* tagWord(TagKind kind) {
  switch (kind) {
    case TagKind::Var: return "TMPL_VAR";
    case TagKind::Loop: return "TMPL_LOOP";
    case TagKind::If: return "TMPL_IF";
    case TagKind::Unless: return "TMPL_UNLESS";
    case TagKind::Else: return "TMPL_ELSE";
    case TagKind::Include: return "TMPL_INCLUDE";
  }
  return "";
}

std::optional<TagKind> readKind(std::string_view text, std::size_t& pos) {
  // Longest words first, so that TMPL_IF does not take TMPL_INCLUDE.
  static constexpr TagKind kinds[] = {TagKind::Include, TagKind::Unless, TagKind::Loop,
                                      TagKind::Else,    TagKind::Var,    TagKind::If};
  for (TagKind kind : kinds) {
    std::string_view word = tagWord(kind);
    if (!startsWithNoCase(text, pos, word)) continue;
    std::size_t after = pos + word.size();
    // The word must be followed by a space or '>', so "<TMPL_VARX>", or a tag cut off at the end
    // of the text, is no tag.
    if (after < text.size() && (isSpace(text[after]) || text[after] == '>')) {
      pos = after;
      return kind;
    }
  }
  return std::nullopt;
}

// A value: quoted with " or ', or a run of bare characters.
std::optional<std::string> readValue(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  char quote = text[pos];
  // A quoted value runs to the next matching quote, across spaces, '>' and line feeds; an
  // unterminated quote makes the tag malformed, and "" gives an empty value.
  if (quote == '"' || quote == '\'') {
    std::size_t close = text.find(quote, pos + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string value(text.substr(pos + 1, close - pos - 1));
    pos = close + 1;
    return value;
  }
  std::size_t start = pos;
  while (pos < text.size() && isBareChar(text[pos])) ++pos;
  if (pos == start) return std::nullopt;
  return std::string(text.substr(start, pos - start));
}

std::optional<Escape> escapeNamed(std::string_view word) {
  std::string lowered = lowerName(word);
  if (lowered == "html") return Escape::Html;
  if (lowered == "js") return Escape::Js;
  if (lowered == "url") return Escape::Url;
  if (lowered == "none") return Escape::None;
  return std::nullopt;
}

// Reads the tag that starts at pos ('<'); nothing when it is not a
// well-formed template tag.
std::optional<Tag> readTag(std::string_view text, std::size_t pos) {
  Tag tag;
  ++pos;  // '<'
  if (pos < text.size() && text[pos] == '/') {
    tag.closing = true;
    ++pos;
  }
  std::optional<TagKind> kind = readKind(text, pos);
  if (!kind) return std::nullopt;
  tag.kind = *kind;
  if (tag.closing && tag.kind != TagKind::Loop && tag.kind != TagKind::If && tag.kind != TagKind::Unless)
    return std::nullopt;

  bool haveName = false, haveEscape = false;
  while (true) {
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    if (pos >= text.size()) return std::nullopt;
    if (text[pos] == '>') {
      tag.end = pos + 1;
      break;
    }
    // So </TMPL_IF NAME=a> or <TMPL_ELSE x> is malformed, which leaves it as text rather than
    // raising an error.
    if (tag.closing || tag.kind == TagKind::Else) return std::nullopt;  // these take no attributes

    // An attribute "KEY=value", or a lone value that gives the name.
    std::size_t keyStart = pos;
    std::optional<std::string> first = readValue(text, pos);
    if (!first) return std::nullopt;
    std::size_t afterFirst = pos;
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    // A quoted first value cannot be a key: in <TMPL_VAR "a"=b>, "a" becomes the name and the '='
    // then fails the next readValue.
    bool quotedFirst = text[keyStart] == '"' || text[keyStart] == '\'';
    if (pos < text.size() && text[pos] == '=' && !quotedFirst) {
      ++pos;
      while (pos < text.size() && isSpace(text[pos])) ++pos;
      std::optional<std::string> value = readValue(text, pos);
      if (!value) return std::nullopt;
      // Keys match in any case. Each may appear once, and ESCAPE and DEFAULT only on TMPL_VAR, so
      // a repeated or unknown key makes the tag malformed.
      std::string key = lowerName(*first);
      if (key == "name" && !haveName) {
        tag.name = std::move(*value);
        haveName = true;
      } else if (key == "escape" && !haveEscape && tag.kind == TagKind::Var) {
        std::optional<Escape> escape = escapeNamed(*value);
        if (!escape) return std::nullopt;
        tag.escape = *escape;
        haveEscape = true;
      } else if (key == "default" && !tag.defaultValue && tag.kind == TagKind::Var) {
        tag.defaultValue = std::move(*value);
      } else {
        return std::nullopt;
      }
    } else {
      // A lone value gives the name, so it cannot follow NAME= or another lone value.
      if (haveName) return std::nullopt;
      tag.name = std::move(*first);
      haveName = true;
      pos = afterFirst;
    }
  }
  if (tag.closing || tag.kind == TagKind::Else) return tag;
  // Example: <TMPL_VAR NAME=""> has an empty name and stays as text, while <TMPL_VAR title
  // ESCAPE=js> gives the name title with the script escape.
  if (tag.name.empty()) return std::nullopt;
  return tag;
}

class Parser {
 public:
  Parser(std::string_view text, const std::string& fileName) : text_(text), fileName_(fileName) {}

  TemplateBody parseFile() {
    Stop stop;
    TemplateBody body = parseBody(stop, 0);
    // At the top level only the end of the text is a normal stop; a closing tag or ELSE that no
    // block took is reported here.
    if (stop.kind == Stop::Close)
      fail(stop.pos, std::string("</") + tagWord(stop.tag) + "> has no opening tag");
    if (stop.kind == Stop::Else) fail(stop.pos, "<TMPL_ELSE> outside <TMPL_IF> or <TMPL_UNLESS>");
    return body;
  }

 private:
  struct Stop {
    enum { End, Else, Close } kind = End;
    TagKind tag = TagKind::Var;
    std::size_t pos = 0;  // where the tag that stopped it begins
  };

  // Fails for the tag that begins at pos.
  [[noreturn]] void fail(std::size_t pos, const std::string& what) const {
    throw Exception::Error("template '" + fileName_ + "' line " + std::to_string(lineAt(pos)) + ": " + what);
  }

  std::size_t lineAt(std::size_t pos) const {
    return 1 + static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
  }

  // Empty pieces add no node, and text next to a text node joins it, so a body never holds two
  // text nodes in a row.
  static void appendText(TemplateBody& body, std::string_view piece) {
    if (piece.empty()) return;
    if (!body.empty() && body.back().kind == TemplateNode::Kind::Text) {
      body.back().text.append(piece);
      return;
    }
    TemplateNode node;
    node.text = std::string(piece);
    body.push_back(std::move(node));
  }

  // Parses until the end of the text, a <TMPL_ELSE> or a closing tag, and
  // tells which of them stopped it.
  TemplateBody parseBody(Stop& stop, int nesting) {
    TemplateBody body;
    std::size_t textStart = pos_;
    while (true) {
      std::size_t open = text_.find('<', pos_);
      if (open == std::string_view::npos) {
        appendText(body, text_.substr(textStart));
        pos_ = text_.size();
        stop.kind = Stop::End;
        return body;
      }
      std::optional<Tag> tag;
      // Only "<TMPL_" and "</TMPL_" in any case are tried; a failed readTag leaves textStart where
      // it was, so the rejected tag is copied as text with what follows it.
      if (startsWithNoCase(text_, open + 1, "TMPL_") || startsWithNoCase(text_, open + 1, "/TMPL_"))
        tag = readTag(text_, open);
      if (!tag) {
        pos_ = open + 1;  // not a tag: the '<' stays in the text
        continue;
      }
      appendText(body, text_.substr(textStart, open - textStart));
      pos_ = tag->end;
      // The stop goes to the caller unchecked: makeNode checks that it closes the right block, and
      // parseFile that no block is open.
      if (tag->closing || tag->kind == TagKind::Else) {
        stop.kind = tag->closing ? Stop::Close : Stop::Else;
        stop.tag = tag->kind;
        stop.pos = open;
        return body;
      }
      body.push_back(makeNode(*tag, open, nesting));
      textStart = pos_;  // past the tag, or past the closing tag of a block
    }
  }

  TemplateNode makeNode(Tag& tag, std::size_t open, int nesting) {
    TemplateNode node;
    switch (tag.kind) {
      case TagKind::Var:
        node.kind = TemplateNode::Kind::Var;
        node.text = lowerName(tag.name);
        node.escape = tag.escape;
        node.defaultValue = std::move(tag.defaultValue);
        // Variables and includes are leaves and take no closing tag.
        return node;
      case TagKind::Include:
        node.kind = TemplateNode::Kind::Include;
        node.text = std::move(tag.name);
        return node;
      case TagKind::Loop: node.kind = TemplateNode::Kind::Loop; break;
      case TagKind::If: node.kind = TemplateNode::Kind::If; break;
      case TagKind::Unless: node.kind = TemplateNode::Kind::Unless; break;
      case TagKind::Else: break;  // never reaches here
    }
    node.text = lowerName(tag.name);
    auto opening = [&] {
      return std::string("<") + tagWord(tag.kind) + " NAME=" + tag.name + "> of line " + std::to_string(lineAt(open));
    };
    // Checked before recursing, so deeply nested blocks fail with a message instead of exhausting
    // the stack.
    if (nesting >= kMaxBlockNesting) fail(open, "blocks nested deeper than " + std::to_string(kMaxBlockNesting));

    Stop stop;
    node.body = parseBody(stop, nesting + 1);
    // Example: <TMPL_IF a>x<TMPL_ELSE>y</TMPL_IF> gives an If node named a with body x and
    // elseBody y; the second parseBody stops at </TMPL_IF>.
    if (stop.kind == Stop::Else) {
      if (tag.kind == TagKind::Loop) fail(stop.pos, "<TMPL_ELSE> inside " + opening());
      node.elseBody = parseBody(stop, nesting + 1);
      if (stop.kind == Stop::Else) fail(stop.pos, "second <TMPL_ELSE> for " + opening());
    }
    if (stop.kind == Stop::End) fail(open, opening() + " is not closed");
    // A closing tag of another kind, such as </TMPL_LOOP> after <TMPL_IF NAME=a>, fails at the
    // closing tag and names both tags.
    if (stop.tag != tag.kind)
      fail(stop.pos, std::string("</") + tagWord(stop.tag) + "> does not close " + opening());
    return node;
  }

  std::string_view text_;
  // A reference: the parser must not outlive the name passed to parseTemplateText, which it does
  // not within that call.
  const std::string& fileName_;
  std::size_t pos_ = 0;
};

}  // namespace

TemplateBody parseTemplateText(std::string_view text, const std::string& fileName) {
  return Parser(text, fileName).parseFile();
}

}  // namespace Web

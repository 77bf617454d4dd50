#include "web/TemplateValues.h"

namespace Web {

std::string lowerName(std::string_view name) {
  std::string lowered(name);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered;
}

bool TemplateEntry::isTrue() const {
  if (const auto* text = std::get_if<std::string>(&value)) return !text->empty() && *text != "0";
  if (const auto* rows = std::get_if<TemplateLoop>(&value)) return !rows->empty();
  return false;
}

TemplateEntry& TemplateValues::slot(std::string_view name) { return entries_[lowerName(name)]; }

void TemplateValues::set(std::string_view name, std::string value) {
  slot(name).value = std::move(value);
}

void TemplateValues::setNone(std::string_view name) { slot(name).value = std::monostate{}; }

void TemplateValues::setOrNone(std::string_view name, const std::optional<std::string>& value) {
  if (value)
    set(name, *value);
  else
    setNone(name);
}

void TemplateValues::setLoop(std::string_view name, TemplateLoop rows) {
  slot(name).value = std::move(rows);
}

const TemplateEntry* TemplateValues::findLowered(std::string_view loweredName) const {
  auto it = entries_.find(loweredName);
  return it == entries_.end() ? nullptr : &it->second;
}

const TemplateEntry* TemplateValues::find(std::string_view name) const {
  return findLowered(lowerName(name));
}

const std::string* TemplateValues::get(std::string_view name) const {
  const TemplateEntry* entry = find(name);
  return entry ? std::get_if<std::string>(&entry->value) : nullptr;
}

const TemplateLoop* TemplateValues::loop(std::string_view name) const {
  const TemplateEntry* entry = find(name);
  return entry ? std::get_if<TemplateLoop>(&entry->value) : nullptr;
}

}  // namespace Web

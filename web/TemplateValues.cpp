/*
 * Keeps variables in a map keyed by the lower-case name, so every setter and lookup matches names
 * without regard to case. Setters write through slot, which creates an empty entry on first use.
 * Lookups go from find to findLowered; a name that is missing while fills are still pending
 * triggers fillDeferred. A pending fill is shared by all its names through one shared_ptr, so the
 * fill runs at most once.
 */
#include "web/TemplateValues.h"

namespace Web {

std::string lowerName(std::string_view name) {
  std::string lowered(name);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered;
}

bool TemplateEntry::isTrue() const {
  // Only the exact text "0" counts as false; "00", " 0" and "0.0" are true.
  if (const auto* text = std::get_if<std::string>(&value)) return !text->empty() && *text != "0";
  if (const auto* rows = std::get_if<TemplateLoop>(&value)) return !rows->empty();
  // Reached for a variable with no value (monostate).
  return false;
}

// operator[] inserts an entry holding no value when the name is new; the caller then overwrites
// it.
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

void TemplateValues::setDeferred(std::vector<std::string> names, std::function<void(TemplateValues&)> fill) {
  auto deferred = std::make_shared<Deferred>();
  for (std::string& name : names) deferred->names.push_back(lowerName(name));
  deferred->fill = std::move(fill);
  // A later setDeferred that names the same name takes it over; the earlier fill keeps its other
  // names.
  for (const std::string& name : deferred->names) deferred_[name] = deferred;
}

void TemplateValues::fillDeferred(std::string_view loweredName) const {
  auto it = deferred_.find(loweredName);
  if (it == deferred_.end()) return;
  // The copy keeps the Deferred alive after its map entries are erased below.
  const std::shared_ptr<Deferred> deferred = it->second;
  // Every name of this fill is unhooked before fill runs. A look at one of these names from inside
  // fill then finds nothing pending instead of running fill again, and if fill throws, the names
  // stay unset.
  for (const std::string& name : deferred->names)
    if (auto mine = deferred_.find(name); mine != deferred_.end() && mine->second == deferred) deferred_.erase(mine);
  TemplateValues filled;
  deferred->fill(filled);
  // Only the names given to setDeferred are taken; other names that fill sets are dropped. A name
  // set directly in the meantime keeps that value.
  for (const std::string& name : deferred->names)
    if (auto value = filled.entries_.find(name); value != filled.entries_.end() && !entries_.count(name))
      entries_.emplace(name, std::move(value->second));
}

const TemplateEntry* TemplateValues::findLowered(std::string_view loweredName) const {
  auto it = entries_.find(loweredName);
  // Lowering and lookup in deferred_ are skipped once nothing is pending.
  if (it == entries_.end() && !deferred_.empty()) {
    fillDeferred(loweredName);
    it = entries_.find(loweredName);
  }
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

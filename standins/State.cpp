/*
 * Reads and writes the typed record files in a simulated server's folder. load parses a file's
 * text, or its default seed when the file is missing, and copies each record's fields by position
 * into the pointers that the type's fields() returns. save does the reverse: it writes the column
 * comment, then one formatted record per item. The templates are instantiated below for the seven
 * record types only, so no other type can be loaded or saved.
 */
#include "standins/State.h"

#include <time.h>

#include "standins/Records.h"
#include "standins/Seed.h"

namespace standin {

std::string stateText(const ServerFolder& folder, const std::string& file) {
  std::optional<std::string> text = folder.read(file);
  return text ? *text : defaultSeed(folder, file);
}

template <class T>
std::vector<T> load(const ServerFolder& folder) {
  std::vector<Record> records = parseRecords(stateText(folder, T::kFile));
  std::vector<T> items;
  items.reserve(records.size());
  for (Record& record : records) {
    T item;
    std::vector<std::string*> fields = item.fields();
    // Fields beyond the type's count are dropped.
    for (std::size_t i = 0; i < fields.size() && i < record.size(); ++i) *fields[i] = std::move(record[i]);
    items.push_back(std::move(item));
  }
  return items;
}

template <class T>
void save(const ServerFolder& folder, const std::vector<T>& items) {
  std::string text = columnComment(T::kFile);
  // Each item is copied because fields() is not const and the items are.
  for (T item : items) {
    Record record;
    for (std::string* field : item.fields()) record.push_back(*field);
    text += formatRecord(record);
  }
  folder.write(T::kFile, text);
}

#define STANDIN_STATE_FILE(T)                                              \
  template std::vector<T> load<T>(const ServerFolder&);                    \
  template void save<T>(const ServerFolder&, const std::vector<T>&);
STANDIN_STATE_FILE(User)
STANDIN_STATE_FILE(Node)
STANDIN_STATE_FILE(SessionRecord)
STANDIN_STATE_FILE(Message)
STANDIN_STATE_FILE(Rule)
STANDIN_STATE_FILE(ConfigKey)
STANDIN_STATE_FILE(NodeConfigKey)
#undef STANDIN_STATE_FILE

std::string configValue(const ServerFolder& folder, const std::string& key) {
  for (const ConfigKey& k : load<ConfigKey>(folder))
    if (k.name == key) return k.value;
  return "";
}

std::string now() {
  time_t seconds = time(nullptr);
  struct tm local;
  localtime_r(&seconds, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace standin

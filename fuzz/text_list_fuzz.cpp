// The ";"-lists of the manager cache record, whose items belong together
// by position across parallel lists.
//
// Input: items separated by line breaks; the first byte's low bit says
// whether the items are written as the console writes them ("a;b;") or the
// whole input is read as a stored list.
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "startup/TextFields.h"
#include "web/TextList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Input input(data, size);
  const bool written = input.byte() & 1;
  const std::string_view text = input.rest();

  if (!written) {
    // Any stored text: every position reads, and each item is found at or
    // before its own position.
    const Web::TextList list(text);
    for (std::size_t i = 0; i <= list.size(); ++i) {
      const std::string& item = list.at(i);
      Fuzz::check(item.find(';') == std::string::npos, "an item holds no \";\"", item);
      const std::size_t found = list.find(item);
      Fuzz::check(found <= i && list.at(found) == item, "an item is found where it stands", item);
    }
    Fuzz::check(list.at(list.size() + 7).empty(), "a missing position reads \"\"");
    return 0;
  }

  // Items written one by one, each followed by ";": every position reads
  // back the item written there, even when the last items are empty.
  std::vector<std::string> items = TextFields::split(text, '\n');
  std::string stored;
  for (std::string& item : items) {
    std::erase(item, ';');  // an item cannot hold the separator
    stored += item + ";";
  }
  const Web::TextList list(stored);
  Fuzz::check(list.size() <= items.size(), "no more items than written");
  for (std::size_t i = 0; i < items.size(); ++i) {
    Fuzz::check(list.at(i) == items[i], "an item reads back at its position", items[i]);
    Fuzz::check(list.at(list.find(items[i])) == items[i], "finding an item gives its position", items[i]);
  }
  return 0;
}

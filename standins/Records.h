#pragma once
// The record files of a simulated server: one record per line, its fields
// separated by "|". Inside a field a "\" escapes the next character, so a
// field can hold "|" ("\|"), "\" ("\\") and a line end ("\n"). Lines that
// begin with "#" are comments; empty lines are skipped.
#include <string>
#include <vector>

namespace standin {

using Record = std::vector<std::string>;

// The records of a file's text.
std::vector<Record> parseRecords(const std::string& text);
// One record as a line, with its line end.
std::string formatRecord(const Record& record);

}  // namespace standin

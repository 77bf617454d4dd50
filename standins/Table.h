#pragma once
// The server's column-aligned reply tables: a heading line, a line of dash
// groups (one per column, single blanks between them), then one line per
// row, and nothing after the last row.
//
// Readers take each column of a row line as wide as its dash group, with
// one exception they share: a column headed "Value" is read 10 characters
// wider and one headed "Node" 15 characters wider. The rows are laid out
// that way: such a column's cells run past its dash group by exactly that
// much, and every later column of a row starts that much further right
// than its heading.
#include <string>
#include <vector>

namespace standin {

// The table text, every line ended by "\n".
std::string formatTable(const std::vector<std::string>& headings,
                        const std::vector<std::vector<std::string>>& rows);

}  // namespace standin

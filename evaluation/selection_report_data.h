#pragma once
#include "core/table.h"

#include <QDateTime>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quellin {

// The data document `D` embedded in the selection report, built from the selection
// list read as text (every cell Text, as read_csv_bytes gives it). Numeric columns and
// the two date columns are converted here; a cell that does not convert is missing.
// Members keep the order the page expects.
//
// The document is produced as script-safe text (see script_safe_json) in pieces handed
// to `sink` in order; the rows of the main table, nearly all of it, are formatted in
// parallel blocks, so the whole document never has to sit in memory at once.
using TextSink = std::function<void(std::string_view piece)>;
void write_selection_document(const Table &list, const QDateTime &generated, const TextSink &sink);
// The document as the page carries it: with the main table's `rows` left empty, and the
// table's columns following through `column_blocks`, one per distinct name of `cols` in
// that order, each as selection_report_columns.h describes.
void write_selection_page_data(const Table &list, const QDateTime &generated, const TextSink &sink,
                               const TextSink &column_blocks);

// True when `list` may be given to the functions above as it is, typed columns and all,
// instead of the text read back from its file (result_table_writer): the document is
// then the same. Number columns must be ones the document shows as numbers, date columns
// ones it shows as dates and without a time of day, and no text cell may hold a CR. The
// file must read back with every row, which a list with a column of numbers and no
// missing cells (the merge's `animal_renum`) always does.
bool selection_list_reads_back_unchanged(const Table &list);

// The same document parsed back, for callers that want to look into it.
nlohmann::ordered_json build_selection_document(const Table &list, const QDateTime &generated);

// The document as script text: non-ASCII kept as is, invalid UTF-8 replaced, and every
// "<" written as \u003c so no value can close the script element.
std::string script_safe_json(const nlohmann::ordered_json &document);

} // namespace quellin

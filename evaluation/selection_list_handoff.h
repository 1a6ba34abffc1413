#pragma once
#include "core/table.h"

#include <QString>
#include <memory>

namespace quellin {

// The selection list the solution merge has just written, kept in memory for the report
// of the same run so that the report need not read the file back. The report takes it
// only while the file on disk is still the one written with it (same path, size and
// modification time); otherwise it reads the file as before.

// Offers `list` as the content of the committed file at `path` (replaces any earlier offer).
// The list must be one the report may take as it is (selection_list_reads_back_unchanged):
// the report does not judge it again.
void offer_selection_list(const QString &path, std::shared_ptr<const Table> list);
// Drops any offer (a new merge starts).
void forget_selection_list();
// The offered list when `path` still holds it; the offer is consumed either way.
std::shared_ptr<const Table> take_selection_list(const QString &path);

} // namespace quellin

#pragma once
#include "core/table.h"

#include <QString>
#include <optional>

class QWidget;

namespace quellin {

struct MatingImport {
    QString folder;               // folder of the chosen file, remembered even on cancel
    std::optional<Table> records; // the four mating-record columns as text; none when the
                                  // column assignment was cancelled
};

// The "Upload Excel" procedure of the boar usage windows: open dialog starting in
// `start_folder` (empty: the platform's default), first sheet read as text, headings
// normalised, column assignment in mode "boar_usage". nullopt when no file was chosen or
// it could not be read (the warning "Failed: ..." has then been shown).
std::optional<MatingImport> import_mating_records(QWidget *parent, const QString &start_folder);

} // namespace quellin

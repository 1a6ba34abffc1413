#pragma once
#include "pedigree/ped_types.h"

#include <QString>

namespace quellin {

// Reads ped.first: animal = characters 1-17, sire = 18-34, dam = 35-51, each trimmed;
// blank lines and lines without an animal are skipped; CR, LF and CR LF end lines.
// Undecodable bytes become U+FFFD.
// Throws FileError when the file cannot be read.
PedRecords read_pedigree(const QString &path);

// The same from bytes in memory.
PedRecords parse_pedigree(std::string_view bytes);

} // namespace quellin

#pragma once
#include <QString>
#include <string_view>

namespace quellin {

// The pedigree files hold identifiers in fixed columns of 16 characters and every reader
// after them splits lines at white space, so an identifier must fit both.
inline constexpr int PEDIGREE_ID_MAX_CHARS = 16;

// Why the (trimmed, UTF-8) identifier cannot stand in the pedigree files: "has 20
// characters (at most 16 fit)", "holds a blank", "holds a control character"; empty
// when it can.
QString pedigree_id_problem(std::string_view id);

// The identifier as a message shows it: control characters written as <U+0007>, and
// cut after 40 characters with "…" so a runaway cell stays one readable line.
QString shown_pedigree_id(std::string_view id);

} // namespace quellin

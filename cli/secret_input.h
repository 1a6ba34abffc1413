#pragma once
#include <QString>
#include <optional>

namespace quellin {

// Secrets are read without echo from a terminal (prompt on standard error), or as one line
// of standard input when that is not a terminal. The line end is removed, nothing else:
// the text is kept exactly as typed. nullopt: input ended before any line.
bool stdin_is_terminal();
std::optional<QString> read_secret(const QString &prompt);

// As read_secret, but a terminal asks twice; differing answers give nullopt and `error`.
std::optional<QString> read_new_secret(const QString &prompt, QString *error);

} // namespace quellin

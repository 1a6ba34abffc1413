#pragma once
#include <QStringList>

namespace quellin {

// Each takes the words after its command name and returns the exit status.
int run_login_command(const QStringList &args);       // login set|check --user NAME
int run_settings_command(const QStringList &args);    // settings list | get KEY | set KEY VALUE
int run_secret_command(const QStringList &args);      // secret set NAME
int run_access_code_command(const QStringList &args); // access-code set

} // namespace quellin

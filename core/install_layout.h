#pragma once
#include <QString>

namespace quellin {

// What is installed with the programs is found relative to the running executable, in one
// layout shared by the build tree and an installation:
//   programs (quellin, quellin-cli, wombat)   <prefix>/bin            build/bin
//   shared data (the report's chart library)  <prefix>/share/quellin  build/share/quellin
//   plugins (the keyring)                     <prefix>/lib/<multiarch>/quellin, the same below build/
//   the guide (Markdown and HTML)             <prefix>/share/doc/quellin  build/share/doc/quellin
// Nothing is ever written there.
struct InstallLayout {
    QString program_dir;
    QString data_dir;
    QString plugin_dir;
    QString doc_dir;

    // A program installed with us: `name` plus the platform's executable suffix.
    QString program(const QString &name) const;
    // A shared data file (may not exist).
    QString data_file(const QString &name) const;
};

InstallLayout install_layout(const QString &exe_dir);
InstallLayout install_layout(); // of the running program; needs a QCoreApplication

// The user guide's first page as HTML, opened from the console's menu.
inline constexpr const char *USER_GUIDE_FILE_NAME = "user-guide.html";

// The chart library the selection report loads, and the file name it is written under
// beside the report.
inline constexpr const char *PLOTLY_FILE_NAME = "plotly-2.27.0.min.js";

} // namespace quellin

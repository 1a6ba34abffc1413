#pragma once

class QWidget;

namespace quellin {

// "Download Template" of both boar usage windows: asks where, writes the mating-record
// template, and reports the outcome in a message box.
void save_mating_template(QWidget *parent, bool styled);

} // namespace quellin

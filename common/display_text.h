#pragma once
#include <QString>

namespace quellin {

// Chart titles, series names and axis labels are drawn as rich text: text from data must
// reach them escaped so that "<" and "&" show as typed.
QString chart_text(const QString &text);

// Action, button and check box texts read "&" as a shortcut marker; doubling it shows the
// character itself.
QString mnemonic_safe(const QString &text);

// The name a column is listed under: its heading, or "(column N)" (N counted from 1) when
// the heading is blank, so that it can be chosen and told apart.
QString column_display_name(const QString &heading, int index);

} // namespace quellin

#pragma once
#include <QString>

namespace quellin {

// Chart titles, series names and axis labels are drawn as rich text: text from data must
// reach them escaped so that "<" and "&" show as typed.
QString chart_text(const QString &text);

// Action, button and check box texts read "&" as a shortcut marker; doubling it shows the
// character itself.
QString mnemonic_safe(const QString &text);

} // namespace quellin

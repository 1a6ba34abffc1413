#pragma once
#include <QString>

namespace quellin {

// Text from data made safe inside HTML content and attribute values: & < > " ' as entities.
QString html_escape(const QString &text);

} // namespace quellin

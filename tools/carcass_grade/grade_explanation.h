#pragma once
#include <QString>

namespace quellin {

// The rich text of the explanation tab.
QString build_grade_explanation_html();

} // namespace quellin

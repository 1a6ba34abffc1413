#pragma once

#include <QString>

namespace quellin {

// Fixed parts of the web report page.
QString aic_html_style();
QString aic_html_script();

} // namespace quellin

#pragma once

#include "tools/ai_center/aic_data.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace QtCharts {
class QChart;
}

namespace quellin {

// Font files that carry the Vietnamese letters: the Windows font folder's first, then the
// system's own (where there is no Windows folder).
QStringList aic_windows_font_candidates();
// The family of the first candidate that loads, or "Helvetica" when none does.
QString aic_register_pdf_font();

// 15 fixed colours, then the 20-colour qualitative palette.
QColor aic_center_color(std::size_t index);
QColor aic_qualitative_color(std::size_t index, std::size_t count);

enum class AicRadarKind { Dashboard, Pdf, HtmlCenter, HtmlAll };

// A polar chart for the traits of `summary` showing `center` ("All": every center, or
// the centers of `centers` for HtmlAll). With no trait only the title "Select traits first".
QtCharts::QChart *aic_build_radar_chart(const AicCenterSummary &summary, AicRadarKind kind, const std::string &center,
                                        const std::vector<std::string> &centers = {});
// The chart as an image of the kind's size and resolution (cropped for the web report).
QImage aic_render_radar_image(const AicCenterSummary &summary, AicRadarKind kind, const std::string &center,
                              const std::vector<std::string> &centers = {});
// PNG in Base64 without line breaks; empty without traits.
QString aic_image_base64(const QImage &image);
// The trailing blank rows and columns cut off, keeping a small margin.
QImage aic_crop_to_content(const QImage &image, int margin = 8);

} // namespace quellin

/*
 * Draws the trait scores of AI centers as a radar chart, either as a live chart or as an image.
 * aic_render_radar_image has aic_build_radar_chart assemble the chart, paints it through a
 * temporary scene and trims the result for the web kinds; aic_image_base64 then makes it
 * embeddable text. Texts and sizes come from look_of, outlines and colours from polygons_of, and
 * both branch on the AicRadarKind, so a new kind has to be handled in each. The font family found
 * first is kept for the rest of the run.
 */
#include "tools/ai_center/aic_radar.h"

#include "common/display_text.h"
#include "common/fonts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QPainter>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPolarChart>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

using namespace QtCharts;

namespace quellin {

// Lists only files that exist, in order of preference. aic_register_pdf_font takes the first one
// that loads, so reordering the names changes the font of charts.
QStringList aic_windows_font_candidates()
{
    const QString windir = qEnvironmentVariable("WINDIR", QStringLiteral("C:\\Windows"));
    const QDir fonts(QDir(windir).filePath(QStringLiteral("Fonts")));
    QStringList out;
    for (const char *name : {"times.ttf", "arial.ttf", "arialuni.ttf", "segoeui.ttf", "tahoma.ttf", "malgun.ttf"})
        if (QFile::exists(fonts.filePath(QLatin1String(name))))
            out << fonts.filePath(QLatin1String(name));
    // Elsewhere the install script provides fonts with the Vietnamese letters.
    for (const char *path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                             "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"})
        if (QFile::exists(QLatin1String(path)))
            out << QLatin1String(path);
    return out;
}

QString aic_register_pdf_font()
{
    // Filled by the first call and reused, so a font file is registered with Qt just once. The
    // Helvetica fallback is remembered too: fonts installed later are not noticed until the
    // program restarts.
    static QString family;
    if (!family.isEmpty())
        return family;
    for (const QString &file : aic_windows_font_candidates()) {
        const int id = QFontDatabase::addApplicationFont(file);
        // A negative id means that Qt could not load the file; the loop then moves on to the next
        // candidate.
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (!families.isEmpty())
            return family = families.first();
    }
    return family = QStringLiteral("Helvetica");
}

QColor aic_center_color(std::size_t index)
{
    static const char *fixed[] = {"#2d6cdf", "#e74c3c", "#27ae60", "#f39c12", "#8e44ad", "#00bcd4", "#e91e63", "#4caf50",
                                  "#ff5722", "#607d8b", "#9c27b0", "#3f51b5", "#009688", "#ff9800", "#795548"};
    if (index < 15)
        return QColor(QLatin1String(fixed[index]));
    // Past the fixed colours the 20-colour palette takes over from its start: index 15 gets entry
    // 0, index 17 entry 2. From index 35 on, the palette colours repeat.
    return aic_qualitative_color(index - 15, 20);
}

QColor aic_qualitative_color(std::size_t index, std::size_t count)
{
    static const char *tab20[] = {"#1f77b4", "#aec7e8", "#ff7f0e", "#ffbb78", "#2ca02c", "#98df8a", "#d62728",
                                  "#ff9896", "#9467bd", "#c5b0d5", "#8c564b", "#c49c94", "#e377c2", "#f7b6d2",
                                  "#7f7f7f", "#c7c7c7", "#bcbd22", "#dbdb8d", "#17becf", "#9edae5"};
    // With 20 or more items, or an unknown count of 0, neighbours take consecutive entries and
    // wrap around after 20. Smaller sets go through the spreading below, where a count of 1 needs
    // its own case to avoid dividing by zero. For 5 items the entries are 0, 5, 10, 14 and 19.
    if (count >= 20 || count == 0)
        return QColor(QLatin1String(tab20[index % 20]));
    // Spread evenly over the palette.
    const std::size_t i = count == 1 ? 0 : static_cast<std::size_t>(std::lround(19.0 * index / (count - 1)));
    return QColor(QLatin1String(tab20[i % 20]));
}

namespace {

// One closed outline of the chart with its legend entry.
struct Polygon {
    QString name;
    // One score per trait, in the order of the summary's traits; the chart indexes it by trait
    // number, so it must not be shorter than that list.
    std::vector<std::optional<double>> scores;
    QColor color;
    // Line width before the 1.33 scaling applied when the pen is made.
    double width;
    // Opacity of the filled area, from 0 to 1. Kept low so that overlapping outlines stay visible
    // through each other.
    double fill;
    bool dashed;
};

// Texts, font sizes in points and output size of one kind of radar. The size in inches fixes the
// layout, while dpi only sets how many pixels it is painted with: 8.0 by 6.0 at 170 gives 1360 by
// 1020.
struct Look {
    QString title;
    int title_pt;
    QColor title_color;
    int label_pt;
    bool label_bold;
    int ring_pt;
    QColor ring_color;
    int legend_pt;
    double width_in;
    double height_in;
    int dpi;
};

Look look_of(AicRadarKind kind, const std::string &center)
{
    const QString name = QString::fromStdString(center);
    switch (kind) {
    case AicRadarKind::Dashboard:
        return {QStringLiteral("AI Center Report - ") + name, 14, QColor(Qt::black), 10, false, 9, QColor(Qt::black), 8, 7.5, 5.5, 96};
    case AicRadarKind::Pdf:
        return {QStringLiteral("AI Center Report - ") + name, 14, QColor(Qt::black), 10, false, 9, QColor(Qt::black), 8, 7.8, 5.6, 160};
    case AicRadarKind::HtmlCenter:
        return {QStringLiteral("AI Center Report \u2014 ") + name, 15, QColor(QStringLiteral("#1f2d3d")), 11, true, 9,
                QColor(QStringLiteral("#999999")), 9, 8.0, 6.0, 170};
    // Leaves the switch for the return below, which therefore also serves as the result for a
    // value the switch does not list. The center name plays no part in it.
    case AicRadarKind::HtmlAll:
        break;
    }
    return {QStringLiteral("AI Center Report \u2014 All"), 15, QColor(QStringLiteral("#1f2d3d")), 11, true, 9,
            QColor(QStringLiteral("#999999")), 8, 7.0, 5.2, 170};
}

std::vector<Polygon> polygons_of(const AicCenterSummary &s, AicRadarKind kind, const std::string &center,
                                 const std::vector<std::string> &centers)
{
    // The order here is the drawing and legend order: the overall mean comes first, and the
    // centers are added after it.
    std::vector<Polygon> out;
    const bool html = kind == AicRadarKind::HtmlCenter || kind == AicRadarKind::HtmlAll;
    if (kind == AicRadarKind::HtmlAll)
        out.push_back({QStringLiteral("Overall Mean"), s.overall_scores, QColor(QStringLiteral("#555555")), 2.8, 0.04, true});
    else if (html)
        out.push_back({QStringLiteral("Overall Mean"), s.overall_scores, QColor(QStringLiteral("#6b7b8d")), 2.5, 0.06, true});
    else if (kind == AicRadarKind::Dashboard && center == AIC_ALL)
        out.push_back({QStringLiteral("Overall Mean"), s.overall_scores, QColor(QStringLiteral("#333333")), 2.2, 0.08, false});
    else
        out.push_back({QStringLiteral("Overall Mean"), s.overall_scores, QColor(QStringLiteral("#1f77b4")), 2.2, 0.08, false});
    if (kind == AicRadarKind::HtmlAll) {
        // Counts only the centers that have scores, so a center left out uses up no colour and the
        // others stay on consecutive ones.
        std::size_t i = 0;
        for (const auto &c : centers)
            if (s.has_center(c))
                out.push_back({QString::fromStdString(c), s.center_scores.at(c), aic_center_color(i++), 2.0, 0.05, false});
    } else if (kind == AicRadarKind::Dashboard && center == AIC_ALL) {
        // Takes the centers from the summary, not from the centers argument, and spreads their
        // colours over the palette by their total number.
        for (std::size_t i = 0; i < s.centers.size(); ++i)
            out.push_back({QString::fromStdString(s.centers[i]), s.center_scores.at(s.centers[i]),
                           aic_qualitative_color(i, s.centers.size()), 1.6, 0.05, false});
    } else if (s.has_center(center)) {
        const QColor color = html ? QColor(QStringLiteral("#2d6cdf")) : QColor(QStringLiteral("#ff7f0e"));
        out.push_back({QString::fromStdString(center), s.center_scores.at(center), color, html ? 2.8 : 2.4,
                       html ? 0.12 : 0.10, false});
    }
    return out;
}

QFont chart_text_font(int pt, bool use_candidate)
{
    // The registered family is used only if at least one candidate file exists; otherwise the
    // application's chart font is the better choice than the bare Helvetica fallback.
    const QStringList candidates = aic_windows_font_candidates();
    if (use_candidate && !candidates.isEmpty()) {
        QFont f(aic_register_pdf_font(), pt);
        return f;
    }
    return chart_font(pt);
}

} // namespace

// The caller owns the returned chart. Axes, series and ring numbers are handed to it as they are
// added and go away with it.
QChart *aic_build_radar_chart(const AicCenterSummary &s, AicRadarKind kind, const std::string &center,
                              const std::vector<std::string> &centers)
{
    auto *chart = new QPolarChart();
    const Look look = look_of(kind, center);
    QFont title_font = chart_text_font(look.title_pt, true);
    title_font.setBold(true);
    chart->setTitleFont(title_font);
    chart->setTitleBrush(look.title_color);
    chart->setBackgroundBrush(Qt::white);
    // Must come before the axes: with no traits, the index modulo n and the angle further down
    // would divide by zero. The caller gets a chart that carries only a hint.
    if (s.traits.empty()) {
        chart->setTitle(QStringLiteral("Select traits first"));
        chart->legend()->hide();
        return chart;
    }
    chart->setTitle(chart_text(look.title));
    const int n = static_cast<int>(s.traits.size());
    auto *angular = new QCategoryAxis();
    angular->setRange(0, n);
    // Puts each name on its spoke instead of in the middle of the sector between two spokes.
    angular->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // The top of the circle is both 0 and n: the first trait sits at n.
    for (int k = 1; k <= n; ++k)
        angular->append(chart_text(QString::fromStdString(s.traits[static_cast<std::size_t>(k % n)])), k);
    QFont label_font = chart_text_font(look.label_pt, kind == AicRadarKind::HtmlAll);
    if (look.label_bold)
        label_font.setWeight(QFont::DemiBold);
    angular->setLabelsFont(label_font);
    QColor grid(Qt::gray);
    grid.setAlphaF(0.25);
    angular->setGridLinePen(QPen(grid));
    auto *radial = new QValueAxis();
    radial->setRange(0, 10);
    // Six ticks from 0 to 10 put the rings at 0, 2, 4, 6, 8 and 10. The step of the ring number
    // loop and the 2 * i in the placement have to match this.
    radial->setTickCount(6);
    radial->setLabelFormat(QStringLiteral("%d"));
    radial->setGridLinePen(QPen(grid));
    // The axis would centre each ring's number between rings and put "0" below the centre;
    // each number sits instead on its own ring, halfway between the first two spokes where
    // no trait name or spoke is in the way.
    radial->setLabelsVisible(false);
    std::vector<QGraphicsSimpleTextItem *> ring_labels;
    for (int value = 0; value <= 10; value += 2) {
        auto *label = new QGraphicsSimpleTextItem(QString::number(value), chart);
        label->setFont(chart_text_font(look.ring_pt, false));
        label->setBrush(look.ring_color);
        label->setZValue(5);
        ring_labels.push_back(label);
    }
    // Spokes stand 2π/n apart, so this is half a gap: with 5 traits the spokes are 72 degrees
    // apart and the numbers stand at 36.
    const double angle = M_PI / n; // from the upright spoke, clockwise
    // The plot area is known only once the chart is laid out, and it changes with each resize, so
    // the numbers are placed from this signal and not here. Having the chart as context ends the
    // connection with it, before the captured label pointers could be used after their deletion.
    QObject::connect(chart, &QChart::plotAreaChanged, chart, [ring_labels, angle](const QRectF &area) {
        const double radius = std::min(area.width(), area.height()) / 2.0;
        const QPointF centre = area.center();
        for (std::size_t i = 0; i < ring_labels.size(); ++i) {
            // Entry i holds the value 2 * i, so the number 4 (i = 2) lies at 0.4 of the radius.
            // Below, y is subtracted because it grows downwards on screen.
            const double r = radius * static_cast<double>(2 * i) / 10.0;
            const QPointF on_ring(centre.x() + r * std::sin(angle), centre.y() - r * std::cos(angle));
            // Bottom left corner on the ring, 2 px to its right.
            ring_labels[i]->setPos(on_ring.x() + 2.0, on_ring.y() - ring_labels[i]->boundingRect().height());
        }
    });
    chart->addAxis(angular, QPolarChart::PolarOrientationAngular);
    chart->addAxis(radial, QPolarChart::PolarOrientationRadial);

    for (const Polygon &p : polygons_of(s, kind, center, centers)) {
        auto *line = new QLineSeries();
        // Runs to n inclusive so that the first trait's score is repeated at the end and closes
        // the outline. With 3 traits the points take scores 0, 1, 2 and 0 again.
        for (int k = 0; k <= n; ++k) {
            const auto &v = p.scores[static_cast<std::size_t>(k % n)];
            // A missing score is drawn at the centre, where it looks the same as a score of 0.
            line->append(k, v ? *v : 0.0);
        }
        auto *area = new QAreaSeries(line);
        // The area does not own its boundary line.
        line->setParent(area);
        area->setName(chart_text(p.name));
        QPen pen(p.color);
        // Converts points to pixels at 96 dpi (96 / 72 is about 1.33), the resolution the chart is
        // laid out in.
        pen.setWidthF(p.width * 1.33);
        if (p.dashed)
            pen.setStyle(Qt::DashLine);
        area->setPen(pen);
        QColor fill = p.color;
        fill.setAlphaF(p.fill);
        area->setBrush(fill);
        // The series has to be in the chart before axes can be attached to it, and its legend
        // markers exist only from here on.
        chart->addSeries(area);
        area->attachAxis(angular);
        area->attachAxis(radial);
        // Legend keys in the polygon's own colour rather than its faint fill.
        for (QLegendMarker *marker : chart->legend()->markers(area)) {
            marker->setBrush(p.color);
            marker->setPen(QPen(p.color));
        }
    }
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setFont(chart_text_font(look.legend_pt, true));
    return chart;
}

QImage aic_render_radar_image(const AicCenterSummary &s, AicRadarKind kind, const std::string &center,
                              const std::vector<std::string> &centers)
{
    const Look look = look_of(kind, center);
    // Declared before the scene, so the scene is destroyed first; see the removal of the chart
    // further down.
    std::unique_ptr<QChart> chart(aic_build_radar_chart(s, kind, center, centers));
    // Laid out at 96 logical dpi, painted at the output's resolution.
    const QSizeF logical(look.width_in * 96.0, look.height_in * 96.0);
    QGraphicsScene scene;
    scene.addItem(chart.get());
    // Without a size the chart has no layout. Setting it also triggers the placing of the ring
    // numbers.
    chart->setGeometry(QRectF(QPointF(0, 0), logical));
    QImage image(QSize(static_cast<int>(std::lround(look.width_in * look.dpi)),
                       static_cast<int>(std::lround(look.height_in * look.dpi))),
                 QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Stores the resolution in dots per metre, as Qt wants it: 96 dpi becomes 3780.
    image.setDotsPerMeterX(static_cast<int>(std::lround(look.dpi / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(look.dpi / 0.0254)));
    {
        // The painter lives in its own block so that it has finished with the image before that is
        // cropped or returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        scene.render(&painter, QRectF(image.rect()), QRectF(QPointF(0, 0), logical));
    }
    // addItem gave the scene ownership. Taking the chart back leaves the unique_ptr as its sole
    // owner; otherwise both would delete it.
    scene.removeItem(chart.get());
    // Only the web images are trimmed; the others keep the exact pixel size of their Look.
    if (kind == AicRadarKind::HtmlCenter || kind == AicRadarKind::HtmlAll)
        return aic_crop_to_content(image);
    return image;
}

// Finds the smallest rectangle around all pixels that differ from the top left one, then widens it
// by the margin. That corner must therefore show background, and the rows are read as 32-bit
// pixels, the format the renderer creates.
QImage aic_crop_to_content(const QImage &image, int margin)
{
    const QRgb bg = image.pixel(0, 0);
    // Starts inverted, so the first differing pixel sets all four edges; bottom stays at -1 if
    // there is none, and the image is then returned whole.
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] != bg) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    }
    if (bottom < 0)
        return image;
    // The intersection keeps the margin inside the image: with a margin of 10, content starting at
    // column 40 is cut at 30, content starting at column 4 at 0.
    const QRect r = QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-margin, -margin, margin, margin) & image.rect();
    return image.copy(r);
}

// Encodes the image as PNG in memory, without a temporary file. The result is the bare Base64
// text, so a page embedding it has to add the data URI prefix itself.
QString aic_image_base64(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace quellin

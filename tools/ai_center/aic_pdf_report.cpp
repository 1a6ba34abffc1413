#include "tools/ai_center/aic_pdf_report.h"

#include "core/atomic_file.h"
#include "core/column_convert.h"
#include "core/number_format.h"
#include "tools/ai_center/aic_data.h"
#include "tools/ai_center/aic_html_report.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace quellin {

QString aic_pdf_column_name(const std::string &name)
{
    if (name == "Pedigree_Number")
        return QStringLiteral("Pedi_No");
    if (name == "Ear_Notch")
        return QStringLiteral("Ear_No");
    if (name == "AI_Center")
        return QStringLiteral("AI_Ctr");
    if (name == "AgeMonths")
        return QStringLiteral("Age(M)");
    if (name == "Birth_Date")
        return QStringLiteral("Birth");
    return QString::fromStdString(name);
}

namespace {

// Usable width of the landscape A4 page between the side margins, in points.
constexpr double PAGE_TEXT_WIDTH_PT = (297.0 - 24.0) / 25.4 * 72.0;

double text_width_pt(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    // Metrics are in pixels of the default device; convert to points.
    return metrics.horizontalAdvance(text) * 72.0 / metrics.fontDpi();
}

} // namespace

QStringList aic_pdf_header_lines(const QString &name, const QString &font, double pt, int ncols)
{
    QFont f(font);
    f.setPointSizeF(pt);
    // Cell padding (2 pt each side) and the grid line leave this much for the text.
    const double room = PAGE_TEXT_WIDTH_PT / std::max(1, ncols) - 5.0;
    if (text_width_pt(name, f) <= room || !name.contains(QLatin1Char('_')))
        return {name};
    // Too wide: break after underscores ("D90_bv_" / "score") rather than inside a word.
    QStringList lines;
    QString line;
    const QStringList parts = name.split(QLatin1Char('_'));
    for (int i = 0; i < parts.size(); ++i) {
        const QString piece = parts[i] + (i + 1 < parts.size() ? QStringLiteral("_") : QString());
        if (!line.isEmpty() && text_width_pt(line + piece, f) > room) {
            lines << line;
            line.clear();
        }
        line += piece;
    }
    lines << line;
    return lines;
}

AicPdfTableText aic_pdf_table_text(const Table &input)
{
    const Table table = aic_format_dates(input);
    AicPdfTableText out;
    out.rows.resize(table.row_count());
    // Blanks run together and line breaks show as one space, as they always read in the
    // report's cells.
    for (const Column &col : table.columns()) {
        out.headings << aic_pdf_column_name(col.name()).simplified();
        for (std::size_t r = 0; r < table.row_count(); ++r)
            out.rows[r] << aic_report_cell_text(col, r).simplified();
    }
    return out;
}

QString aic_radar_png_path(const std::string &center)
{
    const QByteArray md5 = QCryptographicHash::hash(QByteArray::fromStdString(center), QCryptographicHash::Md5).toHex();
    return QDir(QDir::tempPath()).filePath(QStringLiteral("radar_%1.png").arg(QString::fromLatin1(md5.left(8))));
}

namespace {

// The pages are drawn at 300 dpi; the sizes below are in those pixels and are the ones the
// report has always had, so that its pages break where they did.
constexpr int PDF_DPI = 300;
constexpr double IMAGE_SCALE = 3.0;      // pixels per pixel of the radar's nominal size
constexpr double TABLE_MARGIN = 4.0;     // above, below and left of a table
constexpr double TABLE_EDGE = 2.0;       // outer border before the first row and after the last
constexpr double TABLE_WIDTH_LOSS = 13.0; // page width less the columns' total width
constexpr double CELL_PAD = 4.5;         // between a cell's edge and its text, each side
constexpr double FOOT_ROOM = 3.5;        // a row ends at least this far above the page's foot
constexpr double GRID_WIDTH = 0.4 * PDF_DPI / 72.0;

struct PdfFont {
    QFont font;
    QFontMetricsF metrics;
    double line_height = 0.0;
    double ascent = 0.0;

    PdfFont(const QString &family, double pt, bool bold, QPaintDevice *device)
        : font(make(family, pt, bold)), metrics(font, device)
    {
        QTextLayout layout(QStringLiteral("0"), font, device);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        line_height = line.height();
        ascent = line.ascent();
    }

    static QFont make(const QString &family, double pt, bool bold)
    {
        QFont f(family);
        // Pictographs in names (a pig in a center's name) come from a font with outlines:
        // colour-bitmap emoji fonts cannot be embedded in a PDF and would drop them.
        f.setFamilies({family, QStringLiteral("Segoe UI Emoji"), QStringLiteral("Segoe UI Symbol"),
                       QStringLiteral("Symbola")});
        f.setPointSizeF(pt);
        f.setBold(bold);
        return f;
    }
};

struct TextLine {
    QString text;
    double width = 0.0;
};
using Lines = std::vector<TextLine>;

// Lines of `text` in `width` pixels, broken at word boundaries or, where a word is too
// long, anywhere, as the text layout breaks them.
void wrap_into(Lines &out, const QString &text, const PdfFont &f, QPaintDevice *device, double width)
{
    const double natural = f.metrics.horizontalAdvance(text);
    if (natural <= width) {
        out.push_back({text, natural});
        return;
    }
    QTextLayout layout(text, f.font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString part = text.mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && part.back().isSpace())
            part.chop(1);
        out.push_back({part, line.naturalTextWidth()});
    }
    layout.endLayout();
}

struct PdfTable {
    const PdfFont *font = nullptr;
    std::vector<double> col_left, col_width; // cell edges
    std::vector<std::vector<Lines>> rows;    // the header first
    std::vector<double> heights;
};

// Columns share the page equally, except that an identifier column (a pedigree number, an
// ear notch) is widened to its longest word where the others can spare the room: an ID
// broken over two lines reads as two IDs. The others give up at most 40 % of their share;
// an ID too long even then keeps the equal share and wraps.
std::vector<double> column_widths(const Table &table, const AicPdfTableText &text, const PdfFont &f, double total)
{
    const std::size_t ncols = std::size_t(text.headings.size());
    const double each = total / double(ncols);
    std::vector<double> widths(ncols, each);
    std::size_t others = ncols;
    for (std::size_t c = 0; c < ncols; ++c)
        others -= aic_is_identifier_column(table.column(c).name()) ? 1 : 0;
    if (others == 0)
        return widths;
    double spare = 0.4 * each * double(others), given = 0.0;
    for (std::size_t c = 0; c < ncols; ++c) {
        if (!aic_is_identifier_column(table.column(c).name()))
            continue;
        double longest = 0.0;
        for (const QStringList &row : text.rows)
            for (const QString &word : row[int(c)].split(QLatin1Char(' '), Qt::SkipEmptyParts))
                longest = std::max(longest, f.metrics.horizontalAdvance(word));
        const double extra = std::max(0.0, std::ceil(longest) + 2 * CELL_PAD + 1.0 - each);
        if (extra > 0.0 && extra <= spare) {
            widths[c] += extra;
            spare -= extra;
            given += extra;
        }
    }
    for (std::size_t c = 0; c < ncols; ++c)
        if (!aic_is_identifier_column(table.column(c).name()))
            widths[c] -= given / double(others);
    return widths;
}

// Columns over the page; every cell's lines and every row's height, once.
PdfTable measure_table(const Table &table, const PdfFont &f, const QString &family, double pt, QPaintDevice *device,
                       double page_width)
{
    const AicPdfTableText text = aic_pdf_table_text(table);
    PdfTable t;
    t.font = &f;
    const int ncols = text.headings.size();
    if (ncols == 0)
        return t;
    const std::vector<double> widths = column_widths(table, text, f, page_width - TABLE_WIDTH_LOSS);
    // Each column is rounded to whole pixels, the next one taking up the difference.
    double x = TABLE_MARGIN + TABLE_EDGE, error = 0.0;
    for (int c = 0; c < ncols; ++c) {
        const double each = widths[std::size_t(c)];
        const double w = std::floor(each - error + 0.5);
        error = w - each;
        t.col_left.push_back(x);
        t.col_width.push_back(w);
        x += w;
    }
    auto add_row = [&](const std::vector<Lines> &cells) {
        std::size_t lines = 1;
        for (const Lines &cell : cells)
            lines = std::max(lines, cell.size());
        t.rows.push_back(cells);
        t.heights.push_back(std::floor(double(lines) * f.line_height + 2 * CELL_PAD + 0.5));
    };
    std::vector<Lines> cells(ncols);
    for (int c = 0; c < ncols; ++c)
        for (const QString &line : aic_pdf_header_lines(text.headings[c], family, pt, ncols))
            wrap_into(cells[c], line, f, device, t.col_width[c] - 2 * CELL_PAD);
    add_row(cells);
    for (const QStringList &row : text.rows) {
        for (int c = 0; c < ncols; ++c) {
            cells[c].clear();
            wrap_into(cells[c], row[c], f, device, t.col_width[c] - 2 * CELL_PAD);
        }
        add_row(cells);
    }
    return t;
}

// The flow of pages: where the next thing goes. Without a painter it only counts pages.
struct PdfPages {
    QPdfWriter *writer = nullptr;
    QPainter *painter = nullptr;
    double width = 0.0, height = 0.0;
    int page = 0;
    double y = 0.0;

    void next_page()
    {
        ++page;
        y = 0.0;
        if (painter)
            writer->newPage();
    }
    // Something of height h that does not fit below y goes to the top of the next page.
    void keep(double h)
    {
        if (y > 0.0 && y + h > height)
            next_page();
    }
};

void draw_lines(QPainter &p, const Lines &lines, const PdfFont &f, double left, double width, double top)
{
    for (const TextLine &line : lines) {
        if (!line.text.isEmpty())
            p.drawText(QPointF(left + (width - line.width) / 2, top + f.ascent), line.text);
        top += f.line_height;
    }
}

// One page's piece of a table: backgrounds, texts, then the grid over them.
void draw_rows(QPainter &p, const PdfTable &t, const std::vector<std::pair<std::size_t, double>> &rows)
{
    if (rows.empty())
        return;
    static const QColor header_bg(QStringLiteral("#eef3fb")), even_bg(QStringLiteral("#ffffff")),
        odd_bg(QStringLiteral("#fafcff")), header_text(QStringLiteral("#1f2d3d")), grid(QStringLiteral("#d0d6df"));
    const double left = t.col_left.front(), right = t.col_left.back() + t.col_width.back();
    p.setFont(t.font->font);
    for (const auto &[r, top] : rows) {
        const double h = t.heights[r];
        p.fillRect(QRectF(left, top, right - left, h), r == 0 ? header_bg : (r - 1) % 2 == 0 ? even_bg : odd_bg);
        p.setPen(r == 0 ? header_text : QColor(Qt::black));
        for (std::size_t c = 0; c < t.col_left.size(); ++c) {
            const Lines &cell = t.rows[r][c];
            // Vertically centred in the row.
            const double text_top = top + CELL_PAD + (h - 2 * CELL_PAD - double(cell.size()) * t.font->line_height) / 2;
            draw_lines(p, cell, *t.font, t.col_left[c] + CELL_PAD, t.col_width[c] - 2 * CELL_PAD, text_top);
        }
    }
    const double top = rows.front().second, bottom = rows.back().second + t.heights[rows.back().first];
    p.setPen(QPen(grid, GRID_WIDTH));
    for (const auto &[r, row_top] : rows)
        p.drawLine(QPointF(left, row_top), QPointF(right, row_top));
    p.drawLine(QPointF(left, bottom), QPointF(right, bottom));
    for (std::size_t c = 0; c < t.col_left.size(); ++c)
        p.drawLine(QPointF(t.col_left[c], top), QPointF(t.col_left[c], bottom));
    p.drawLine(QPointF(right, top), QPointF(right, bottom));
}

// A table whose rows never split: a row that does not fit goes to the next page, under the
// header drawn again; the header never stays alone at the foot of a page.
void flow_table(PdfPages &pages, const PdfTable &t)
{
    if (t.rows.empty())
        return;
    pages.y += TABLE_MARGIN;
    double y = pages.y + TABLE_EDGE;
    const double foot = pages.height - FOOT_ROOM;
    const double opening = t.heights[0] + (t.rows.size() > 1 ? t.heights[1] : 0.0);
    if (y + opening > foot && pages.y > TABLE_MARGIN) {
        pages.next_page();
        y = TABLE_EDGE;
    }
    std::vector<std::pair<std::size_t, double>> on_page{{0, y}};
    y += t.heights[0];
    for (std::size_t r = 1; r < t.rows.size(); ++r) {
        if (y + t.heights[r] > foot && y > TABLE_EDGE + t.heights[0]) {
            if (pages.painter)
                draw_rows(*pages.painter, t, on_page);
            pages.next_page();
            y = TABLE_EDGE;
            on_page.assign({{0, y}});
            y += t.heights[0];
        }
        on_page.emplace_back(r, y);
        y += t.heights[r];
    }
    if (pages.painter)
        draw_rows(*pages.painter, t, on_page);
    pages.y = y + TABLE_EDGE + TABLE_MARGIN;
}

struct CenterPage {
    Lines title;
    QImage radar;
    PdfTable result, ranking;
};

struct PdfFonts {
    PdfFont title, normal, small, spacer;
};

// One center's page group: title, radar (its size times `scale`), result and ranking table.
void flow_center(PdfPages &pages, const CenterPage &c, const PdfFonts &fonts, double scale)
{
    for (const TextLine &line : c.title) {
        pages.keep(fonts.title.line_height);
        if (pages.painter) {
            pages.painter->setFont(fonts.title.font);
            pages.painter->setPen(Qt::black);
            draw_lines(*pages.painter, {line}, fonts.title, 0.0, pages.width, pages.y);
        }
        pages.y += fonts.title.line_height;
    }
    const double px_per_cm = 96.0 / 2.54;
    const double w = double(std::lround(13.6 * scale * px_per_cm)) * IMAGE_SCALE;
    const double h = double(std::lround(9.2 * scale * px_per_cm)) * IMAGE_SCALE;
    pages.keep(h);
    if (pages.painter && !c.radar.isNull()) {
        pages.painter->setRenderHint(QPainter::SmoothPixmapTransform);
        pages.painter->drawImage(QRectF((pages.width - w) / 2, pages.y, w, h), c.radar);
    }
    pages.y += h;
    flow_table(pages, c.result);
    pages.keep(fonts.spacer.line_height);
    pages.y += fonts.spacer.line_height;
    flow_table(pages, c.ranking);
}

int page_count(const CenterPage &c, const PdfFonts &fonts, double width, double height, double scale)
{
    PdfPages pages;
    pages.width = width;
    pages.height = height;
    flow_center(pages, c, fonts, scale);
    return pages.page + 1;
}

} // namespace

void aic_write_pdf_report(const QString &path, const AicPdfInput &in)
{
    const std::vector<std::string> centers = aic_report_centers(in.centers, in.center);
    const AicCenterSummary summary = aic_compute_center_summary(*in.merged, in.traits);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(PDF_DPI);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(12, 10, 12, 10), QPageLayout::Millimeter);
        writer.setTitle(QStringLiteral("AI Center Report - ") + QString::fromStdString(in.center));
        const QSizeF page = writer.pageLayout().paintRectPixels(PDF_DPI).size();
        const PdfFonts fonts{PdfFont(in.font, 20, true, &writer), PdfFont(in.font, 8.5, false, &writer),
                             PdfFont(in.font, 7.5, false, &writer), PdfFont(in.font, 10, false, &writer)};

        QPainter painter;
        if (!painter.begin(&writer))
            throw FileError("cannot write " + path.toStdString() + ": the PDF cannot be started");
        PdfPages pages;
        pages.writer = &writer;
        pages.painter = &painter;
        pages.width = page.width();
        pages.height = page.height();
        for (std::size_t i = 0; i < centers.size(); ++i) {
            const std::string &c = centers[i];
            const QString png = aic_radar_png_path(c);
            if (in.write_radar)
                in.write_radar(c, png);
            CenterPage content;
            wrap_into(content.title, (QStringLiteral("AI Center Report - ") + QString::fromStdString(c)).simplified(),
                      fonts.title, &writer, page.width());
            content.radar = QImage(png);
            content.result = measure_table(aic_make_result_table(*in.merged, summary, c), fonts.normal, in.font, 8.5,
                                           &writer, page.width());
            content.ranking = measure_table(aic_make_ranking_table(*in.merged, c, in.traits, in.extras), fonts.small,
                                            in.font, 7.5, &writer, page.width());
            // A ranking that overflows its page by a few rows would leave them alone on a
            // page of their own; a smaller radar keeps them with the rest when that helps.
            double scale = 1.0;
            const int full = page_count(content, fonts, page.width(), page.height(), 1.0);
            if (full > 1) {
                for (const double smaller : {0.85, 0.7}) {
                    if (page_count(content, fonts, page.width(), page.height(), smaller) < full) {
                        scale = smaller;
                        break;
                    }
                }
            }
            if (i > 0)
                pages.next_page();
            flow_center(pages, content, fonts, scale);
        }
        painter.end();
    }
    if (bytes.isEmpty())
        throw FileError("cannot write " + path.toStdString() + ": the PDF is empty");
    save_file_atomic(path, bytes);
}

} // namespace quellin

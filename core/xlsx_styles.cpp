/*
 * Turns the styles XML of a workbook into a list of cell looks and, in step with it, a flag
 * telling whether numbers in that look are dates. One streaming pass gathers fonts, fills,
 * borders, number formats and raw cell formats; a second loop then follows the indexes of each
 * cell format into those lists. The date flag comes from scanning the format code when the file
 * declares one for the id, and from fixed id ranges otherwise.
 */
#include "core/xlsx_styles.h"

#include "core/zip_archive.h"

#include <QHash>
#include <QXmlStreamReader>

namespace quellin {

namespace {

QString builtin_format(int id)
{
    switch (id) {
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 3: return QStringLiteral("#,##0");
    case 4: return QStringLiteral("#,##0.00");
    case 9: return QStringLiteral("0%");
    case 10: return QStringLiteral("0.00%");
    case 11: return QStringLiteral("0.00E+00");
    case 12: return QStringLiteral("# ?/?");
    case 13: return QStringLiteral("# ?" "?/?" "?");
    case 14: return QStringLiteral("mm-dd-yy");
    case 15: return QStringLiteral("d-mmm-yy");
    case 16: return QStringLiteral("d-mmm");
    case 17: return QStringLiteral("mmm-yy");
    case 18: return QStringLiteral("h:mm AM/PM");
    case 19: return QStringLiteral("h:mm:ss AM/PM");
    case 20: return QStringLiteral("h:mm");
    case 21: return QStringLiteral("h:mm:ss");
    case 22: return QStringLiteral("m/d/yy h:mm");
    case 45: return QStringLiteral("mm:ss");
    case 46: return QStringLiteral("[h]:mm:ss");
    case 47: return QStringLiteral("mmss.0");
    case 48: return QStringLiteral("##0.0E+0");
    case 49: return QStringLiteral("@");
    default:
        // Locale-dependent date ids have no fixed code; describe them by the ISO form.
        return xlsx_builtin_format_is_date(id) ? QStringLiteral("yyyy-mm-dd") : QString();
    }
}

// "FFRRGGBB" or "RRGGBB" -> "RRGGBB"; theme and indexed colours are not resolved.
QString rgb_of(const QXmlStreamReader &xml)
{
    // A theme or indexed colour has no rgb attribute, so the value is empty and stays so.
    // "ff1f4e79" becomes "1F4E79", the alpha pair dropped.
    const QString rgb = xml.attributes().value(QLatin1String("rgb")).toString().toUpper();
    return rgb.size() >= 6 ? rgb.right(6) : QString();
}

// A flag element without val counts as on: a bare b element means bold, while val="0" or
// val="false" turns it off.
bool on(const QXmlStreamReader &xml)
{
    const auto v = xml.attributes().value(QLatin1String("val"));
    return v.isEmpty() || (v != QLatin1String("0") && v != QLatin1String("false"));
}

XlsxAlign align_of(QStringView h)
{
    if (h == QLatin1String("left"))
        return XlsxAlign::Left;
    if (h == QLatin1String("center") || h == QLatin1String("centerContinuous"))
        return XlsxAlign::Center;
    if (h == QLatin1String("right"))
        return XlsxAlign::Right;
    return XlsxAlign::General;
}

// One xf entry as written: a format id and positions in the font, fill and border lists, resolved
// after parsing. A missing attribute reads as 0.
struct RawXf {
    int num_fmt = 0, font = 0, fill = 0, border = 0;
    XlsxAlign align = XlsxAlign::General;
};

struct FontInfo {
    bool bold = false;
    QString color;
};

} // namespace

bool xlsx_builtin_format_is_date(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool xlsx_format_is_date(const QString &code)
{
    bool quoted = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != u'"';
            continue;
        }
        switch (c.unicode()) {
        case u'"': quoted = true; break;
        case u'\\': case u'_': case u'*': ++i; break; // escaped, padding or fill character
        case u'[': {
            // Jumps over the whole bracket, so the d in [Red]0.00 does not count, whereas [h]:mm
            // is still a date through its m.
            const int end = code.indexOf(u']', i);
            if (end < 0)
                return false;
            i = end;
            break;
        }
        case u';': return false; // only the first (positive) section decides
        default: {
            const char16_t l = c.toLower().unicode();
            if (l == u'd' || l == u'm' || l == u'y' || l == u'h' || l == u's')
                return true;
        }
        }
    }
    return false;
}

// Call this once the reading loop has ended: atEnd() is also true after a parse error, so without
// this check a broken part would pass for a short one.
void xlsx_check_xml(const QXmlStreamReader &xml, const ZipArchive &zip, const QString &part)
{
    if (xml.hasError())
        zip.fail(QStringLiteral("malformed XML in %1 at line %2, column %3: %4")
                     .arg(part).arg(xml.lineNumber()).arg(xml.columnNumber()).arg(xml.errorString()));
}

XlsxStyleTable parse_xlsx_styles(const QByteArray &bytes, const ZipArchive &zip, const QString &part)
{
    QHash<int, QString> custom;
    std::vector<FontInfo> fonts;
    std::vector<QString> fills;
    std::vector<bool> borders;
    std::vector<RawXf> xfs;

    QXmlStreamReader xml(bytes);
    QString section; // the top-level list being read
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == section)
            section.clear();
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        const auto attr = xml.attributes();
        // Some of these lists are tracked but not read. dxfs has font, fill and border elements of
        // its own and cellStyleXfs has xf elements; while section names them, their children match
        // no branch below and cannot shift the indexes.
        if (name == QLatin1String("numFmts") || name == QLatin1String("fonts") || name == QLatin1String("fills")
            || name == QLatin1String("borders") || name == QLatin1String("cellXfs") || name == QLatin1String("cellStyleXfs")
            || name == QLatin1String("cellStyles") || name == QLatin1String("dxfs") || name == QLatin1String("colors")
            || name == QLatin1String("extLst") || name == QLatin1String("tableStyles")) {
            section = name.toString();
        } else if (section == QLatin1String("numFmts") && name == QLatin1String("numFmt")) {
            custom.insert(attr.value(QLatin1String("numFmtId")).toInt(), attr.value(QLatin1String("formatCode")).toString());
        } else if (section == QLatin1String("fonts")) {
            if (name == QLatin1String("font"))
                fonts.emplace_back();
            else if (!fonts.empty() && name == QLatin1String("b"))
                fonts.back().bold = on(xml);
            else if (!fonts.empty() && name == QLatin1String("color"))
                fonts.back().color = rgb_of(xml);
        } else if (section == QLatin1String("fills")) {
            // A solid pattern first stores "?" as a marker, which the following fgColor replaces
            // with its rgb, or with nothing for a theme colour. Other patterns set no marker, so
            // their colour is ignored. A solid fill without fgColor keeps the marker, and the
            // resolving loop filters it out.
            if (name == QLatin1String("fill"))
                fills.emplace_back();
            else if (!fills.empty() && name == QLatin1String("patternFill") && attr.value(QLatin1String("patternType")) == QLatin1String("solid"))
                fills.back() = QStringLiteral("?");
            else if (!fills.empty() && name == QLatin1String("fgColor") && fills.back() == QLatin1String("?"))
                fills.back() = rgb_of(xml);
        } else if (section == QLatin1String("borders")) {
            // One styled side is enough: a thin left edge with the other three empty still counts
            // as a border.
            if (name == QLatin1String("border"))
                borders.push_back(false);
            else if (!borders.empty() && !attr.value(QLatin1String("style")).isEmpty() && attr.value(QLatin1String("style")) != QLatin1String("none"))
                borders.back() = true;
        } else if (section == QLatin1String("cellXfs")) {
            if (name == QLatin1String("xf"))
                xfs.push_back(RawXf{attr.value(QLatin1String("numFmtId")).toInt(), attr.value(QLatin1String("fontId")).toInt(),
                                    attr.value(QLatin1String("fillId")).toInt(), attr.value(QLatin1String("borderId")).toInt(),
                                    XlsxAlign::General});
            else if (!xfs.empty() && name == QLatin1String("alignment"))
                xfs.back().align = align_of(attr.value(QLatin1String("horizontal")));
        }
    }
    xlsx_check_xml(xml, zip, part);

    XlsxStyleTable table;
    for (const RawXf &x : xfs) {
        XlsxStyle s;
        // A code declared in the file wins over the built-in one of the same id, for the text and
        // the date decision alike: id 14 redeclared as 0.00 is a plain number.
        const bool has_custom = custom.contains(x.num_fmt);
        s.number_format = has_custom ? custom.value(x.num_fmt) : builtin_format(x.num_fmt);
        // An index outside its list leaves that part of the look at its default instead of failing
        // the file.
        if (x.font >= 0 && static_cast<size_t>(x.font) < fonts.size()) {
            s.bold = fonts[static_cast<size_t>(x.font)].bold;
            s.font_color = fonts[static_cast<size_t>(x.font)].color;
        }
        if (x.fill >= 0 && static_cast<size_t>(x.fill) < fills.size() && fills[static_cast<size_t>(x.fill)] != QLatin1String("?"))
            s.fill_color = fills[static_cast<size_t>(x.fill)];
        s.border = x.border >= 0 && static_cast<size_t>(x.border) < borders.size() && borders[static_cast<size_t>(x.border)];
        s.align = x.align;
        table.is_date.push_back(has_custom ? xlsx_format_is_date(s.number_format) : xlsx_builtin_format_is_date(x.num_fmt));
        table.styles.push_back(std::move(s));
    }
    // Without any cellXfs there is still one default entry, so index 0, the default of a cell,
    // exists.
    if (table.styles.empty()) {
        table.styles.emplace_back();
        table.is_date.push_back(false);
    }
    return table;
}

} // namespace quellin

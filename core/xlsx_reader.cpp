/*
 * Turns an .xlsx package into the workbook model. On construction an XlsxReader follows the
 * package's relationships to the workbook part and notes the sheet parts, the date system and the
 * active sheet; sheet contents wait for read_sheet. That method hands one part to a SheetParser,
 * which streams the XML, gathers each cell into a RawCell and converts it before storing it.
 * Shared strings and styles are loaded once and kept in the reader for later sheets. read_excel
 * and read_excel_sheet stand in front and send old binary workbooks to read_xls.
 */
#include "core/xlsx_reader.h"

#include "core/atomic_file.h"
#include "core/xls_reader.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <functional>

namespace quellin {

namespace {

const QLatin1String DEFAULT_WORKBOOK("xl/workbook.xml");

// Gives "xl" for "xl/workbook.xml" and an empty string for a part at the package root.
QString folder_of(const QString &part)
{
    const int slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

// A target with a leading slash counts from the package root, another one from the folder of the
// part that names it. With the base "xl/worksheets", "../styles.xml" becomes "xl/styles.xml", as
// does "/xl/styles.xml" with any base. The leading slash is dropped to match the form of
// DEFAULT_WORKBOOK.
QString resolve_target(const QString &base_folder, const QString &target)
{
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(base_folder.isEmpty() ? target : base_folder + u'/' + target);
}

// OOXML writes characters XML cannot hold as _xHHHH_.
QString decode_escapes(QString s)
{
    if (!s.contains(QLatin1String("_x")))
        return s;
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        // In "a_x000D_b" the match starts at index 1 and the closing underscore is at index 7.
        // Adding 6 to i, plus the loop's own step, resumes at "b". Because the closing underscore
        // is consumed, "_x005F_x000D_" yields the literal text "_x000D_". Four characters that are
        // not a hexadecimal number stay as they are.
        if (s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_') {
            bool ok = false;
            const ushort code = s.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Text of a string item (<si> or <is>): its <t> runs joined, phonetic runs (<rPh>) left out.
// Starts inside the item's start tag and ends on its end tag.
QString read_string_item(QXmlStreamReader &xml)
{
    // Remembered because the loop must stop at the end tag of the same element, whichever of the
    // two item kinds the caller is in.
    const QString item = xml.name().toString();
    QString text;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // A phonetic run has text elements of its own, so it is skipped whole; stepping into
            // it would join its text to the visible one.
            if (xml.name() == QLatin1String("rPh"))
                xml.skipCurrentElement();
            else if (xml.name() == QLatin1String("t"))
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (token == QXmlStreamReader::EndElement && xml.name() == item) {
            break;
        }
    }
    return decode_escapes(text);
}

// "B7" -> row 6, column 1. False when the text is not a cell reference.
bool parse_ref(QStringView ref, int &row, int &column)
{
    qint64 c = 0, r = 0;
    int i = 0;
    for (; i < ref.size() && ref[i].isLetter(); ++i) {
        // Letters are base-26 digits running from 1 to 26, without a zero: "AB" gives 1, then 1 *
        // 26 + 2 = 28, so column 27 after the step to a zero base. Testing the limit after each
        // letter keeps a long run of letters from overflowing.
        c = c * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        if (c > XLSX_MAX_COLUMNS)
            return false;
    }
    // Both parts are required: "12" has no letters and "AB" has no digits.
    if (i == 0 || i == ref.size())
        return false;
    for (; i < ref.size(); ++i) {
        if (!ref[i].isDigit())
            return false;
        r = r * 10 + ref[i].digitValue();
        if (r > XLSX_MAX_ROWS)
            return false;
    }
    if (r < 1)
        return false;
    // The outputs are written only on success, so a failed parse leaves the caller's values alone.
    row = static_cast<int>(r - 1);
    column = static_cast<int>(c - 1);
    return true;
}

enum class Kind { Number, Shared, Inline, FormulaText, Error, Bool, IsoDate, Unknown };

Kind kind_of(QStringView t)
{
    if (t.isEmpty() || t == QLatin1String("n"))
        return Kind::Number;
    if (t == QLatin1String("s"))
        return Kind::Shared;
    if (t == QLatin1String("inlineStr"))
        return Kind::Inline;
    if (t == QLatin1String("str"))
        return Kind::FormulaText;
    if (t == QLatin1String("e"))
        return Kind::Error;
    if (t == QLatin1String("b"))
        return Kind::Bool;
    if (t == QLatin1String("d"))
        return Kind::IsoDate;
    return Kind::Unknown;
}

// What one cell element says, before conversion. bad_ref is filled instead of failing at once, and
// has_value tells a cell with content from one that carries only a style.
struct RawCell {
    Kind kind = Kind::Number;
    QString type;     // kept for the message about an unknown type
    QString bad_ref;  // a reference that did not parse
    bool has_ref = false;
    int row = 0, col = 0;
    QString value, inline_text;
    int style = 0;
    bool has_value = false;
};

// Builds one XlsxSheet from one sheet part. The archive and the style table are held by reference
// and must outlive the parser. run() moves the sheet out at the end, so a parser serves for a
// single run.
class SheetParser {
public:
    using StringsFn = std::function<const std::vector<QString> &()>;

    // Shared strings are loaded on first use only.
    SheetParser(const ZipArchive &zip, const QString &part, const QString &name, StringsFn strings,
                const XlsxStyleTable &styles, bool date1904, qint64 max_cells)
        : zip_(zip), part_(part), strings_(std::move(strings)), styles_(styles),
          date1904_(date1904), max_cells_(max_cells)
    {
        sheet_.name = name;
        sheet_.styles = styles.styles;
    }

    XlsxSheet run(const QByteArray &bytes)
    {
        QXmlStreamReader xml(bytes);
        int next_row = 0;
        int next_col = 0;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            // Nothing after the cell data is needed. Panes and column widths come before it in a
            // sheet part, so they have been seen by now.
            if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("sheetData"))
                break;
            if (token != QXmlStreamReader::StartElement)
                continue;
            const auto name = xml.name();
            if (name == QLatin1String("pane")) {
                _pane(xml);
            } else if (name == QLatin1String("col")) {
                _column(xml);
            } else if (name == QLatin1String("row")) {
                const auto r = xml.attributes().value(QLatin1String("r"));
                if (!r.isEmpty()) {
                    bool ok = false;
                    const int n = r.toInt(&ok);
                    if (!ok || n < 1 || n > XLSX_MAX_ROWS)
                        fail(QStringLiteral("row number \"%1\" is out of range").arg(r));
                    // A row without a number follows the one before it. After a row numbered 5,
                    // current_row_ is 4 and next_row is 5, so an unnumbered row lands at index 5.
                    next_row = n - 1;
                }
                current_row_ = next_row++;
                next_col = 0;
            } else if (name == QLatin1String("c")) {
                // A cell without a reference goes one column to the right of the previous cell:
                // after C5, column 2, the next default is 3.
                next_col = _cell(xml, next_col) + 1;
            }
        }
        // atEnd() is also true after a parse error, so the end of the loop alone does not show
        // that the XML was sound.
        xlsx_check_xml(xml, zip_, part_);
        return std::move(sheet_);
    }

private:
    [[noreturn]] void fail(const QString &problem) const
    {
        zip_.fail(QStringLiteral("sheet \"%1\": %2").arg(sheet_.name, problem));
    }

    void _pane(QXmlStreamReader &xml)
    {
        const auto a = xml.attributes();
        const auto state = a.value(QLatin1String("state"));
        // Only for frozen panes are the split values counts of rows and columns; for a plain split
        // they are distances.
        if (state != QLatin1String("frozen") && state != QLatin1String("frozenSplit"))
            return;
        sheet_.frozen_rows = std::clamp(static_cast<int>(a.value(QLatin1String("ySplit")).toDouble()), 0, XLSX_MAX_ROWS);
        sheet_.frozen_columns = std::clamp(static_cast<int>(a.value(QLatin1String("xSplit")).toDouble()), 0, XLSX_MAX_COLUMNS);
    }

    // Widths are kept in the units Excel's column-width box shows: the stored width holds
    // 5 pixels of padding at a maximum digit width of 7 pixels.
    void _column(QXmlStreamReader &xml)
    {
        const auto a = xml.attributes();
        bool ok = false;
        const double stored = a.value(QLatin1String("width")).toDouble(&ok);
        if (!ok || stored < 0.0)
            return;
        // The range is 1-based and inclusive, and is clamped to the sheet. A missing max reads as
        // 0, which leaves the loop below without a step.
        const int first = std::max(1, a.value(QLatin1String("min")).toInt());
        const int last = std::min(XLSX_MAX_COLUMNS, a.value(QLatin1String("max")).toInt());
        // A stored width of 9.14 gives floor(63.98 + 0.5) = 64 pixels, then (64 - 5) / 7 = 8.43.
        // Below 12 pixels the scale is linear; both formulas give 1 at 12 pixels, so there is no
        // jump between them.
        const double pixels = std::floor(stored * 7.0 + 0.5);
        const double shown = pixels >= 12.0 ? (pixels - 5.0) / 7.0 : pixels / 12.0;
        const double width = std::round(shown * 100.0) / 100.0;
        for (int c = first; c <= last; ++c)
            sheet_.column_widths[c - 1] = width;
    }

    RawCell _raw_cell(QXmlStreamReader &xml)
    {
        RawCell raw;
        const QXmlStreamAttributes attrs = xml.attributes();
        for (const auto &attr : attrs) {
            const auto n = attr.name();
            if (n == QLatin1String("r")) {
                raw.has_ref = true;
                // A failed parse is recorded for _cell to report. An empty reference gets a
                // visible placeholder, since an empty bad_ref means there was no problem.
                if (!parse_ref(attr.value(), raw.row, raw.col))
                    raw.bad_ref = attr.value().isEmpty() ? QStringLiteral("(empty)") : attr.value().toString();
            } else if (n == QLatin1String("t")) {
                raw.kind = kind_of(attr.value());
                if (raw.kind == Kind::Unknown)
                    raw.type = attr.value().toString();
            } else if (n == QLatin1String("s")) {
                raw.style = attr.value().toInt();
            }
        }
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            // The stream reader reports an end tag for a self-closed element as well, so an empty
            // cell leaves the loop here.
            if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c"))
                break;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("v")) {
                raw.value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                raw.has_value = true;
            } else if (xml.name() == QLatin1String("is")) {
                // read_string_item stops on the end tag of the item, so this loop goes on with the
                // next child of the cell.
                raw.inline_text = read_string_item(xml);
                raw.has_value = true;
            } else {
                xml.skipCurrentElement(); // formula text and extensions
            }
        }
        return raw;
    }

    // Reads one <c>; returns its column.
    int _cell(QXmlStreamReader &xml, int next_col)
    {
        RawCell raw = _raw_cell(xml);
        if (!raw.bad_ref.isEmpty())
            fail(QStringLiteral("cell reference \"%1\" is not valid").arg(raw.bad_ref));
        // A reference on the cell wins over the position counted so far, for the row as well as
        // the column.
        const int row = raw.has_ref ? raw.row : current_row_;
        const int col = raw.has_ref ? raw.col : next_col;
        // parse_ref already bounds written references; this catches a cell without one that
        // follows a cell in the last column.
        if (col >= XLSX_MAX_COLUMNS)
            fail(QStringLiteral("a cell lies beyond the last column"));
        // An index outside the style table falls back to style 0, so the stored cell does not
        // point past the table.
        if (raw.style < 0 || static_cast<size_t>(raw.style) >= sheet_.styles.size())
            raw.style = 0;
        // The column is returned even when nothing is stored, because run() counts on from it.
        if (!raw.has_value)
            return col;
        const XlsxCell cell = _value(raw, row, col);
        if (!cell.is_empty())
            _store(row, col, cell);
        return col;
    }

    // Converts the raw text by its declared type. Cases that return an empty XlsxCell leave no
    // entry in the sheet, as _cell stores only cells that are not empty.
    XlsxCell _value(const RawCell &raw, int row, int col) const
    {
        const QString &v = raw.value;
        auto where = [&] { return QStringLiteral("cell %1").arg(xlsx_cell_ref(row, col)); };
        switch (raw.kind) {
        case Kind::Shared: {
            bool ok = false;
            const qint64 idx = v.trimmed().toLongLong(&ok);
            // The first shared-string cell triggers loading of the table; a sheet without such
            // cells does not cause it to be read.
            const auto &strings = strings_();
            if (!ok || idx < 0 || idx >= static_cast<qint64>(strings.size()))
                fail(QStringLiteral("%1 refers to shared string \"%2\", which does not exist").arg(where(), v));
            return text_or_empty(strings[static_cast<size_t>(idx)], raw.style);
        }
        case Kind::Inline:
            return text_or_empty(raw.inline_text, raw.style);
        case Kind::FormulaText:
            // Decoded here because the value was read as plain element text; inline and shared
            // strings were already decoded by read_string_item, and a second pass would change
            // literal escapes.
            return text_or_empty(decode_escapes(v), raw.style);
        case Kind::Error:
            return XlsxCell{};
        case Kind::Bool: {
            const QString b = v.trimmed();
            return XlsxCell::bool_cell(b == QLatin1String("1") || b.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0, raw.style);
        }
        case Kind::IsoDate: {
            const QDateTime dt = QDateTime::fromString(v.trimmed(), Qt::ISODateWithMs);
            // Text that is not an ISO date is kept as text instead of failing the sheet.
            return dt.isValid() ? XlsxCell::date_cell(dt, raw.style) : text_or_empty(v, raw.style);
        }
        case Kind::Unknown:
            // fail does not return, so control cannot run on into the number case.
            fail(QStringLiteral("%1 has the unknown type \"%2\"").arg(where(), raw.type));
        case Kind::Number:
            break;
        }
        if (v.isEmpty())
            return XlsxCell{};
        bool ok = false;
        const double number = v.toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("%1 holds \"%2\", which is not a number").arg(where(), v));
        // Dates are stored as plain numbers, and only the cell's style tells them apart. A serial
        // that gives no valid date stays a number.
        if (styles_.date_style(raw.style)) {
            const QDateTime dt = excel_serial_to_date_time(number, date1904_);
            if (dt.isValid())
                return XlsxCell::date_cell(dt, raw.style);
        }
        return XlsxCell::number_cell(number, raw.style);
    }

    static XlsxCell text_or_empty(const QString &text, int style)
    {
        return text.isEmpty() ? XlsxCell{} : XlsxCell::text_cell(text, style);
    }

    void _store(int row, int col, const XlsxCell &cell)
    {
        auto &rows = sheet_.rows;
        // Rows and columns grow on demand, so skipped positions are filled with empty cells. A
        // second cell with the same reference replaces the first.
        if (static_cast<size_t>(row) >= rows.size())
            rows.resize(static_cast<size_t>(row) + 1);
        auto &r = rows[static_cast<size_t>(row)];
        if (static_cast<size_t>(col) >= r.size()) {
            // Counts the width a row grows by, filler included, and tests the limit before
            // allocating it: a cell in column 9 of a row 3 wide adds 10 - 3 = 7.
            cells_ += col + 1 - static_cast<qint64>(r.size());
            if (cells_ > max_cells_)
                fail(QStringLiteral("the sheet spans more than %1 cells, above the reading limit").arg(max_cells_));
            r.resize(static_cast<size_t>(col) + 1);
        }
        r[static_cast<size_t>(col)] = cell;
    }

    const ZipArchive &zip_;
    QString part_;
    StringsFn strings_;
    const XlsxStyleTable &styles_;
    bool date1904_;
    qint64 max_cells_;
    XlsxSheet sheet_;
    int current_row_ = 0;
    qint64 cells_ = 0;
};

} // namespace

XlsxReader::XlsxReader(const QString &path, const XlsxReadLimits &limits)
    : zip_(std::make_unique<ZipArchive>(path, limits.zip)), limits_(limits)
{
    _load_workbook();
}

XlsxReader::XlsxReader(const QByteArray &bytes, const QString &display_name, const XlsxReadLimits &limits)
    : zip_(std::make_unique<ZipArchive>(bytes, display_name, limits.zip)), limits_(limits)
{
    _load_workbook();
}

XlsxReader::~XlsxReader() = default;

// Returns the relationships of a part, with targets resolved to part names. A part without a
// relationships file gives an empty list, not an error.
std::vector<XlsxReader::Relationship> XlsxReader::_relationships(const QString &part) const
{
    std::vector<Relationship> rels;
    // For "xl/workbook.xml" this is "xl/_rels/workbook.xml.rels". The empty part name stands for
    // the package itself and gives "_rels/.rels".
    const QString rels_part = (folder_of(part).isEmpty() ? QString() : folder_of(part) + u'/')
                              + QStringLiteral("_rels/") + part.mid(part.lastIndexOf(u'/') + 1) + QStringLiteral(".rels");
    if (!zip_->contains(rels_part))
        return rels;
    QXmlStreamReader xml(zip_->read(rels_part));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("Relationship"))
            continue;
        const auto a = xml.attributes();
        // External targets lie outside the package and name no part in it.
        if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        const QString type = a.value(QLatin1String("Type")).toString();
        // The type is a URI; keeping only its last segment lets the callers compare short names
        // such as "styles", whatever namespace comes before it.
        rels.push_back({a.value(QLatin1String("Id")).toString(), type.mid(type.lastIndexOf(u'/') + 1),
                        resolve_target(folder_of(part), a.value(QLatin1String("Target")).toString())});
    }
    xlsx_check_xml(xml, *zip_, rels_part);
    return rels;
}

// Both constructors end here, so a reader that was built has at least one sheet and an active
// index within range.
void XlsxReader::_load_workbook()
{
    QString workbook_part = DEFAULT_WORKBOOK;
    for (const auto &r : _relationships(QString()))
        if (r.type == QLatin1String("officeDocument"))
            workbook_part = r.target;
    if (!zip_->contains(workbook_part))
        zip_->fail(QStringLiteral("not an .xlsx workbook (no workbook part)"));

    // Sheets in the workbook part name only a relationship id, so this map must be complete before
    // that part is read.
    QHash<QString, QString> targets;
    for (const auto &r : _relationships(workbook_part)) {
        targets.insert(r.id, r.target);
        if (r.type == QLatin1String("sharedStrings"))
            shared_strings_part_ = r.target;
        else if (r.type == QLatin1String("styles"))
            styles_part_ = r.target;
    }

    QXmlStreamReader xml(zip_->read(workbook_part));
    bool view_seen = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("workbookPr")) {
            const auto v = a.value(QLatin1String("date1904"));
            date1904_ = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (xml.name() == QLatin1String("workbookView") && !view_seen) {
            // Only the first view decides the active tab; later ones are ignored.
            view_seen = true;
            active_ = a.value(QLatin1String("activeTab")).toInt();
        } else if (xml.name() == QLatin1String("sheet")) {
            QString rid;
            // The relationship id is recognised by its local name together with having a prefix,
            // so the prefix itself can be a different one from file to file.
            for (const auto &attr : a)
                if (attr.name() == QLatin1String("id") && !attr.prefix().isEmpty())
                    rid = attr.value().toString();
            const QString name = a.value(QLatin1String("name")).toString();
            if (!targets.contains(rid))
                zip_->fail(QStringLiteral("sheet \"%1\" has no part in the workbook").arg(name));
            sheets_.push_back({name, targets.value(rid)});
        }
    }
    xlsx_check_xml(xml, *zip_, workbook_part);
    if (sheets_.empty())
        zip_->fail(QStringLiteral("the workbook holds no worksheet"));
    // A missing or unreadable activeTab already reads as 0; an index past the last sheet falls
    // back to the first.
    if (active_ < 0 || active_ >= sheet_count())
        active_ = 0;
}

// Loads the table on the first call and returns the kept one afterwards. Without a shared-strings
// part the table is empty, and a cell that refers to it then fails in _value.
const std::vector<QString> &XlsxReader::_shared_strings() const
{
    if (!shared_strings_) {
        std::vector<QString> strings;
        if (!shared_strings_part_.isEmpty() && zip_->contains(shared_strings_part_)) {
            QXmlStreamReader xml(zip_->read(shared_strings_part_));
            while (!xml.atEnd())
                if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("si"))
                    strings.push_back(read_string_item(xml));
            xlsx_check_xml(xml, *zip_, shared_strings_part_);
        }
        // Stored only after the part has been read to its end and checked, so an exception on the
        // way leaves nothing half-filled behind.
        shared_strings_ = std::move(strings);
    }
    return *shared_strings_;
}

const XlsxStyleTable &XlsxReader::_styles() const
{
    if (!styles_) {
        if (!styles_part_.isEmpty() && zip_->contains(styles_part_))
            styles_ = parse_xlsx_styles(zip_->read(styles_part_), *zip_, styles_part_);
        else
            styles_ = XlsxStyleTable{{XlsxStyle{}}, {false}};
    }
    return *styles_;
}

QStringList XlsxReader::sheet_names() const
{
    QStringList names;
    for (const auto &s : sheets_)
        names << s.name;
    return names;
}

// The index is 0-based, while the message counts from 1: index 3 is reported as sheet number 4.
XlsxSheet XlsxReader::read_sheet(int index) const
{
    if (index < 0 || index >= sheet_count())
        zip_->fail(QStringLiteral("there is no sheet number %1").arg(index + 1));
    const SheetRef &ref = sheets_[static_cast<size_t>(index)];
    // The strings go in as a callback to delay their loading, whereas the style table is needed by
    // the parser's constructor and is loaded now.
    SheetParser parser(*zip_, ref.part, ref.name, [this]() -> const std::vector<QString> & { return _shared_strings(); },
                       _styles(), date1904_, limits_.max_cells);
    return parser.run(zip_->read(ref.part));
}

XlsxWorkbook XlsxReader::read_all() const
{
    XlsxWorkbook book;
    // Each sheet gets a parser of its own, so max_cells applies per sheet here, while read_xls
    // adds up the whole workbook.
    for (int i = 0; i < sheet_count(); ++i)
        book.sheets.push_back(read_sheet(i));
    book.active_sheet = active_;
    return book;
}

XlsxWorkbook read_xlsx(const QString &path, const XlsxReadLimits &limits)
{
    return XlsxReader(path, limits).read_all();
}

XlsxWorkbook read_xlsx_bytes(const QByteArray &bytes, const QString &display_name, const XlsxReadLimits &limits)
{
    return XlsxReader(bytes, display_name, limits).read_all();
}

namespace {

// Decides by the first eight bytes and not by the file name, so a workbook with the wrong
// extension still reaches the matching reader. A shorter file does not match and goes to the zip
// reader.
bool is_old_xls(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false; // the zip reader reports the open failure
    return f.read(8) == QByteArray::fromHex("D0CF11E0A1B11AE1");
}

} // namespace

XlsxWorkbook read_excel(const QString &path, const XlsxReadLimits &limits)
{
    return is_old_xls(path) ? read_xls(path, limits.max_cells) : read_xlsx(path, limits);
}

// An old workbook is read whole and one sheet moved out of it; from an .xlsx file only the chosen
// sheet is parsed.
XlsxSheet read_excel_sheet(const QString &path, XlsxSheetChoice which, const XlsxReadLimits &limits)
{
    if (is_old_xls(path)) {
        XlsxWorkbook book = read_xls(path, limits.max_cells);
        const int i = which == XlsxSheetChoice::Active ? book.active_sheet : 0;
        // Indexing is valid because read_xls throws for a workbook without sheets.
        return std::move(book.sheets[static_cast<size_t>(i)]);
    }
    XlsxReader reader(path, limits);
    return reader.read_sheet(which == XlsxSheetChoice::Active ? reader.active_sheet() : 0);
}

} // namespace quellin

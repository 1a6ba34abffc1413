#pragma once
#include "core/xlsx_styles.h"
#include "core/xlsx_workbook.h"
#include "core/zip_archive.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace quellin {

struct XlsxReadLimits {
    ZipLimits zip;
    qint64 max_cells = 32'000'000; // grid cells one sheet may occupy, gaps included
};

enum class XlsxSheetChoice { First, Active };

// Reads .xlsx workbooks: values (shared and inline strings, numbers, booleans, dates told
// by their number format, stored results of formulas; error cells read as empty), cell
// looks, column widths and frozen panes. Every failure throws FileError naming the file
// and the problem; archives over the limits are refused before anything is inflated.
class XlsxReader {
public:
    explicit XlsxReader(const QString &path, const XlsxReadLimits &limits = {});
    XlsxReader(const QByteArray &bytes, const QString &display_name, const XlsxReadLimits &limits = {});
    ~XlsxReader();

    QStringList sheet_names() const;
    int sheet_count() const { return static_cast<int>(sheets_.size()); }
    int active_sheet() const { return active_; }
    bool uses_1904_dates() const { return date1904_; }

    XlsxSheet read_sheet(int index) const;
    XlsxWorkbook read_all() const;

private:
    struct SheetRef {
        QString name;
        QString part;
    };
    struct Relationship {
        QString id;
        QString type;   // last segment of the type URI, e.g. "worksheet"
        QString target; // resolved part name
    };

    void _load_workbook();
    std::vector<Relationship> _relationships(const QString &part) const;
    const std::vector<QString> &_shared_strings() const;
    const XlsxStyleTable &_styles() const;

    std::unique_ptr<ZipArchive> zip_;
    XlsxReadLimits limits_;
    std::vector<SheetRef> sheets_;
    QString shared_strings_part_;
    QString styles_part_;
    int active_ = 0;
    bool date1904_ = false;
    mutable std::optional<std::vector<QString>> shared_strings_;
    mutable std::optional<XlsxStyleTable> styles_;
};

XlsxWorkbook read_xlsx(const QString &path, const XlsxReadLimits &limits = {});
XlsxWorkbook read_xlsx_bytes(const QByteArray &bytes, const QString &display_name, const XlsxReadLimits &limits = {});

// Excel workbooks of either format, told apart by their content: .xlsx through XlsxReader,
// the old binary .xls through read_xls (xls_reader.h).
XlsxWorkbook read_excel(const QString &path, const XlsxReadLimits &limits = {});
XlsxSheet read_excel_sheet(const QString &path, XlsxSheetChoice which = XlsxSheetChoice::First,
                           const XlsxReadLimits &limits = {});

} // namespace quellin

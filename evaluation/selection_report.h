#pragma once
#include "core/log.h"
#include "core/table.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>

namespace quellin {

// Asks the desktop to show a page; false when it could not. The front end gives it
// (RunnerHost::page_opener); a headless one gives none.
using PageOpener = std::function<bool(const QUrl &page)>;

// The finished page: the report template with `data_json` (script-safe JSON) in place.
QByteArray selection_report_page(const std::string &data_json);
// The page of `list` (the selection list read as text) written to `path` atomically,
// its data streamed from the list into the file.
void write_selection_report_page(const QString &path, const Table &list, const QDateTime &generated);

// Task 5's report: reads result/selection_list.dat, writes result/selection_report.html
// and shows it through `open`. The page's path, or nothing when the list is missing or
// the page could not be written or opened; every outcome is logged.
std::optional<QString> generate_selection_html(const QString &base_path, const LogFn &log, const PageOpener &open);

} // namespace quellin

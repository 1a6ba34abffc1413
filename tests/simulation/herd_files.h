#pragma once
// Reads the simulated exports the plain way: split lines on '\n' and cells on ','.
#include <QFile>
#include <QString>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace simtest {

using Row = std::vector<std::string>;

inline std::string read_bytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

inline Row split(const std::string &line)
{
    Row cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        cells.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return cells;
        start = comma + 1;
    }
}

// Header first; every line, the last included, must end in '\n' (checked by the caller).
inline std::vector<Row> read_rows(const QString &path)
{
    const std::string text = read_bytes(path);
    std::vector<Row> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        rows.push_back(split(text.substr(start, end - start)));
        start = end + 1;
    }
    return rows;
}

inline double number(const std::string &cell)
{
    return cell.empty() ? std::nan("") : std::stod(cell);
}

} // namespace simtest

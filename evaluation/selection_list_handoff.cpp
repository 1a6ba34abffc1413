/*
 * Holds one process-wide slot, guarded by a mutex: a table and the stamp its file had when
 * offered. Taking stamps the file afresh and empties the slot whether or not the two stamps agree,
 * so an offer serves at most one caller.
 */
#include "evaluation/selection_list_handoff.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace quellin {

namespace {

struct FileStamp {
    QString path;
    // Stays -1 when the path is no regular file; an empty file has size 0 and still counts as
    // present.
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const FileStamp &o) const { return path == o.path && size == o.size && modified == o.modified; }
};

FileStamp stamp_of(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return {QDir::cleanPath(info.absoluteFilePath()), info.size(), info.lastModified()};
}

struct Offer {
    std::mutex mutex;
    FileStamp stamp;
    std::shared_ptr<const Table> list;
};

Offer &offer()
{
    static Offer o;
    return o;
}

} // namespace

void offer_selection_list(const QString &path, std::shared_ptr<const Table> list)
{
    FileStamp stamp = stamp_of(path);
    Offer &o = offer();
    std::lock_guard lock(o.mutex);
    o.stamp = std::move(stamp);
    o.list = o.stamp.size >= 0 ? std::move(list) : nullptr;
}

void forget_selection_list()
{
    // Declared before the lock, so destroyed after the mutex is released: freeing a large table
    // here does not hold up another caller.
    std::shared_ptr<const Table> dropped;
    Offer &o = offer();
    std::lock_guard lock(o.mutex);
    dropped = std::move(o.list);
    o.stamp = {};
}

std::shared_ptr<const Table> take_selection_list(const QString &path)
{
    const FileStamp now = stamp_of(path);
    Offer &o = offer();
    std::lock_guard lock(o.mutex);
    std::shared_ptr<const Table> list = std::move(o.list);
    const bool same = now.size >= 0 && now == o.stamp;
    o.stamp = {};
    return same ? list : nullptr;
}

} // namespace quellin

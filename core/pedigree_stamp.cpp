/*
 * Hashes the files of one pedigree run and checks them against a stamp, a text of three lines that
 * pairs each file name with its size and BLAKE2b hash. The stamp writer and file_digest share one
 * digest form, so a check is a plain comparison of byte strings. check_pedigree_set reads the
 * stamp first, stops there if it is unusable, and otherwise hashes the wanted files in parallel
 * and gathers one text per mismatch; require_pedigree_set turns the first such text into an
 * exception. The digest of ped.rcd doubles as the run id that run folders keep in a stamp of their
 * own.
 */
#include "core/pedigree_stamp.h"

#include "core/atomic_file.h"
#include "parallel/run_threads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <future>
#include <map>
#include <sodium.h>
#include <vector>

namespace quellin {

namespace {

// 4 MiB, the read size for files that cannot be mapped.
constexpr qint64 CHUNK = 4 << 20;
// read_stamp rejects a stamp lacking one of these names, which is why the stamp.at() calls in
// check_pedigree_set find their keys.
const char *const STAMP_NAMES[] = {"ped.rcd", "ped.icoef", "ped.final"};

// One digest per object: add() as often as needed, then finish() once, since finishing uses up the
// hash state.
class Digest {
public:
    Digest()
    {
        // sodium_init gives 1 when the library is already started, so only a negative value is a
        // failure and every Digest may call it.
        if (sodium_init() < 0)
            throw FileError("the hashing library cannot start");
        // No key: the digest depends on the content alone and can be compared across runs and
        // machines.
        crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES);
    }
    void add(const char *data, qint64 size)
    {
        crypto_generichash_update(&state_, reinterpret_cast<const unsigned char *>(data),
                                  static_cast<unsigned long long>(size));
        size_ += size;
    }
    QByteArray finish()
    {
        unsigned char out[crypto_generichash_BYTES];
        crypto_generichash_final(&state_, out, sizeof out);
        // Five bytes of input give "5 " followed by 64 hex digits. The blank inside matters to
        // whoever parses a stamp line.
        return QByteArray::number(size_) + ' '
            + QByteArray(reinterpret_cast<const char *>(out), static_cast<int>(sizeof out)).toHex();
    }

private:
    crypto_generichash_state state_{};
    qint64 size_ = 0;
};

QString absolute(const QString &base_path, const char *relative)
{
    return QDir::cleanPath(QDir(base_path).absoluteFilePath(QLatin1String(relative)));
}

// What the working folder's user sees: the path below the working folder.
QString shown(const QString &base_path, const QString &path)
{
    return QDir(base_path).relativeFilePath(path);
}

// name -> digest; nothing when the stamp is missing, throws when it cannot be read.
std::map<QByteArray, QByteArray> read_stamp(const QString &path, QString *problem)
{
    // An empty map means failure and comes with a text in *problem; a map that is returned filled
    // holds all the STAMP_NAMES.
    QFile file(path);
    if (!file.exists()) {
        *problem = QStringLiteral("%1 is missing, so task 1 did not finish").arg(QLatin1String(PEDIGREE_STAMP_FILE));
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("%1 cannot be read: %2").arg(QLatin1String(PEDIGREE_STAMP_FILE), file.errorString());
        return {};
    }
    std::map<QByteArray, QByteArray> entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Split at the first blank only, because the digest holds one too: "ped.rcd 1200 ab12…"
        // gives the key "ped.rcd" and the value "1200 ab12…". Lines without a blank, such as the
        // empty piece after the last line end, are skipped.
        const int blank = line.indexOf(' ');
        if (blank > 0)
            entries[line.left(blank)] = line.mid(blank + 1);
    }
    for (const char *name : STAMP_NAMES) {
        if (entries.find(name) == entries.end()) {
            *problem = QStringLiteral("%1 is damaged").arg(QLatin1String(PEDIGREE_STAMP_FILE));
            return {};
        }
    }
    return entries;
}

} // namespace

QByteArray file_digest(const QString &path)
{
    QFile file(path);
    // A folder is asked for separately so that the message names the real cause instead of a
    // general open error.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("%1: %2")
                            .arg(QDir::toNativeSeparators(path),
                                 QFileInfo(path).isDir() ? QStringLiteral("is a folder") : file.errorString())
                            .toStdString());
    Digest digest;
    // Hashed where the system keeps the file, without copying it, where it can be mapped.
    if (const qint64 size = file.size(); size > 0) {
        // A null result is no error: the read loop below takes over from the start of the file.
        // Empty files go there directly, as there is nothing to map, and get a digest starting
        // with "0 ".
        if (const uchar *mapped = file.map(0, size)) {
            digest.add(reinterpret_cast<const char *>(mapped), size);
            file.unmap(const_cast<uchar *>(mapped));
            return digest.finish();
        }
    }
    QByteArray buffer(static_cast<int>(CHUNK), Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), CHUNK);
        if (got < 0)
            throw FileError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString()).toStdString());
        if (got == 0)
            break;
        // Short reads do no harm, since the hash does not depend on where the pieces are cut; a
        // mapped and a read file of equal content get equal digests.
        digest.add(buffer.constData(), got);
    }
    return digest.finish();
}

// Gives what file_digest would give for a file holding these bytes, so content still in memory can
// be stamped without reading it back.
QByteArray bytes_digest(const QByteArray &bytes)
{
    Digest digest;
    digest.add(bytes.constData(), bytes.size());
    return digest.finish();
}

void drop_pedigree_stamp(const QString &base_path)
{
    QFile stamp(absolute(base_path, PEDIGREE_STAMP_FILE));
    // A stamp that is already absent is fine. One that stays behind would vouch for files about to
    // be replaced, hence the exception.
    if (stamp.exists() && !stamp.remove())
        throw FileError(QStringLiteral("cannot remove %1: %2")
                            .arg(QDir::toNativeSeparators(stamp.fileName()), stamp.errorString())
                            .toStdString());
}

void write_pedigree_stamp(const QString &base_path, const PedigreeDigests &digests)
{
    // One "name digest" line per file, with the names read_stamp insists on; a change to either
    // side must be made in both.
    const QByteArray text = QByteArray("ped.rcd ") + digests.rcd + "\nped.icoef " + digests.icoef + "\nped.final "
        + digests.final_file + '\n';
    save_file_atomic(absolute(base_path, PEDIGREE_STAMP_FILE), text);
}

PedigreeSetCheck check_pedigree_set(const QString &base_path, int needs, const QStringList &run_folders)
{
    PedigreeSetCheck check;
    QString problem;
    const std::map<QByteArray, QByteArray> stamp = read_stamp(absolute(base_path, PEDIGREE_STAMP_FILE), &problem);
    // The returned check then has an empty run_id and exactly one problem, and no file is hashed.
    if (stamp.empty()) {
        check.problems << problem;
        return check;
    }
    check.run_id = stamp.at("ped.rcd");

    struct Item {
        QString path;
        QByteArray expected;
        QString against; // for a copy: the file it copies
    };
    // `needs` is a bit mask: NEED_RCD | NEED_FINAL is 5, which picks ped.rcd and ped.final and
    // leaves ped.icoef unchecked.
    std::vector<Item> items;
    if (needs & NEED_RCD)
        items.push_back({absolute(base_path, PED_RCD_FILE), stamp.at("ped.rcd"), {}});
    if (needs & NEED_ICOEF)
        items.push_back({absolute(base_path, PED_ICOEF_FILE), stamp.at("ped.icoef"), {}});
    if (needs & NEED_FINAL)
        items.push_back({absolute(base_path, PED_FINAL_FILE), stamp.at("ped.final"), {}});
    // Copies are held to the stamped digest of ped.final, not to the present main file, so a copy
    // can pass while the main file fails.
    for (const QString &folder : run_folders)
        items.push_back({QDir::cleanPath(folder + QStringLiteral("/ped.final")), stamp.at("ped.final"),
                         QLatin1String(PED_FINAL_FILE)});

    // Hashed side by side: the files of a large herd run to hundreds of megabytes.
    std::vector<std::future<QString>> verdicts;
    for (const Item &item : items) {
        // Each task copies its item; base_path is shared by reference, which relies on the results
        // being collected below before this function returns.
        verdicts.push_back(parallel::start([&base_path, item] {
            const QString name = shown(base_path, item.path);
            if (!QFileInfo::exists(item.path))
                return QStringLiteral("%1 is missing").arg(name);
            QByteArray digest;
            try {
                digest = file_digest(item.path);
            } catch (const FileError &e) {
                // Turned into a text here so that one unreadable file is listed with the other
                // problems instead of ending the check.
                return QStringLiteral("%1 cannot be read (%2)").arg(name, QString::fromUtf8(e.what()));
            }
            if (digest == item.expected)
                return QString();
            return item.against.isEmpty() ? QStringLiteral("%1 is not the file task 1 wrote with the others").arg(name)
                                          : QStringLiteral("%1 differs from %2").arg(name, item.against);
        }));
    }
    // Collected in the order of `items`, whichever hash ends first, so the problem list, and the
    // first problem that require_pedigree_set reports, does not vary with timing.
    for (auto &verdict : verdicts) {
        const QString text = verdict.get();
        if (!text.isEmpty())
            check.problems << text;
    }
    return check;
}

QString pedigree_set_error(const QString &problem)
{
    return QStringLiteral("the pedigree files of task 1 do not form one set: %1 — run task 1 (Pedigree Processing) again")
        .arg(problem);
}

QByteArray require_pedigree_set(const QString &base_path, int needs, const QStringList &run_folders)
{
    const PedigreeSetCheck check = check_pedigree_set(base_path, needs, run_folders);
    if (!check.problems.isEmpty())
        throw FileError(pedigree_set_error(check.problems.first()).toStdString());
    return check.run_id;
}

void write_run_folder_stamp(const QString &run_folder, const QByteArray &run_id)
{
    // Same line form as the first line of the main stamp, so the run id keeps its inner blank.
    save_file_atomic(QDir(run_folder).filePath(QLatin1String(RUN_FOLDER_STAMP)), "ped.rcd " + run_id + '\n');
}

QByteArray read_run_folder_stamp(const QString &run_folder)
{
    QFile file(QDir(run_folder).filePath(QLatin1String(RUN_FOLDER_STAMP)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.readAll().trimmed();
    // 8 is the length of "ped.rcd " with its blank. A missing or unreadable file and a text with
    // another beginning all give an empty id.
    return line.startsWith("ped.rcd ") ? line.mid(8) : QByteArray();
}

} // namespace quellin

#include "evaluation/task_guards.h"

#include "core/atomic_file.h"
#include "core/csv_reader.h"
#include "core/pedigree_stamp.h"
#include "evaluation/prep_common.h"
#include "evaluation/run_folders.h"
#include "evaluation/run_record_check.h"
#include "evaluation/run_genotypes.h"
#include "parallel/run_threads.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <exception>
#include <future>
#include <mutex>
#include <utility>

namespace quellin {

namespace {

struct SolutionSource {
    const char *folder;
    int task;
    const char *traits;
    bool litter; // needed only for Yorkshire and Landrace
};
const SolutionSource SOURCES[] = {
    {"wombat_p", 2, "bf_bv, D90_bv and loin_bv", false},
    {"wombat_r_rep", 3, "nba_bv", true},
    {"wombat_std_rep", 4, "std_bv", true},
};

QString run_folder_path(const QString &base_path, const QString &name)
{
    return QDir::cleanPath(QDir(base_path).absoluteFilePath(QLatin1String(WOMBAT_DIR) + QLatin1Char('/') + name));
}

bool pedigree_has_yorkshire_or_landrace(const QString &base_path)
{
    const QString path = QDir(base_path).filePath(QStringLiteral("pedi.csv"));
    if (!QFileInfo(path).isFile())
        return false; // the merge reports the missing file itself
    const Table pedi = read_csv_file(path);
    if (pedi.column_count() < 4)
        return false;
    const Column &breed = pedi.column(3);
    for (std::size_t r = 0; r < breed.size(); ++r) {
        const std::string_view code = breed.text(r);
        if (code == "Y" || code == "L")
            return true;
    }
    return false;
}

// require_pedigree_set on a thread of its own; its result, or its failure, kept.
class SetCheck {
public:
    SetCheck(const QString &base_path, const QString &folder)
        : pending_(parallel::start([base_path, folder] { return require_pedigree_set(base_path, NEED_RCD, {folder}); }))
    {
    }
    ~SetCheck()
    {
        if (pending_.valid())
            pending_.wait();
    }
    SetCheck(const SetCheck &) = delete;
    SetCheck &operator=(const SetCheck &) = delete;

    bool done() const
    {
        return !pending_.valid() || pending_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // Waits for the verdict; throws the check's failure.
    const QByteArray &run_id()
    {
        if (pending_.valid()) {
            try {
                run_id_ = pending_.get();
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        if (failure_)
            std::rethrow_exception(failure_);
        return run_id_;
    }

private:
    std::future<QByteArray> pending_;
    QByteArray run_id_;
    std::exception_ptr failure_;
};

} // namespace

WorkerThread::Job pedigree_checked_prep(void (*prep)(const QString &base_path, const LogFn &log), const char *run_folder)
{
    const QString folder_name = QLatin1String(run_folder);
    return [prep, folder_name](const QString &base_path, const LogFn &log) {
        const QString folder = run_folder_path(base_path, folder_name);
        if (!QFileInfo::exists(QDir(base_path).filePath(QLatin1String(PED_RCD_FILE)))) {
            prep(base_path, log);
            return;
        }
        // Hashing the set (hundreds of MB on a large herd) runs beside the preparation's
        // reading. Until the set is known to be one, the preparation's lines are held back
        // and its data file waits; a set that is not one is reported as if nothing had run.
        SetCheck check(base_path, folder);
        std::mutex mutex;
        QStringList held;
        bool released = false;
        const auto release = [&] {
            check.run_id(); // throws when the set is not one
            for (const QString &line : std::exchange(held, {}))
                log(line);
            released = true;
        };
        const LogFn held_log = [&](const QString &line) {
            const std::lock_guard lock(mutex);
            if (released) {
                log(line);
                return;
            }
            held << line;
            if (check.done())
                release();
        };
        {
            const DataFileGate gate([&] {
                const std::lock_guard lock(mutex);
                if (!released)
                    release();
            });
            try {
                prep(base_path, held_log);
            } catch (...) {
                // The set's verdict comes first, as it did when the check ran before.
                const std::lock_guard lock(mutex);
                if (!released)
                    release();
                throw;
            }
        }
        {
            const std::lock_guard lock(mutex);
            if (!released)
                release();
        }
        write_run_genotypes(base_path, folder, log);
        write_run_folder_stamp(folder, check.run_id());
    };
}

void require_merge_inputs(const QString &base_path)
{
    const QByteArray run_id = require_pedigree_set(base_path, NEED_ICOEF);
    std::optional<bool> litter_breeds;
    for (const SolutionSource &source : SOURCES) {
        const QString folder = run_folder_path(base_path, QLatin1String(source.folder));
        const QString shown = QStringLiteral("wombat/%1/RnSoln_animal.dat").arg(QLatin1String(source.folder));
        if (QFileInfo::exists(folder + QStringLiteral("/RnSoln_animal.dat"))) {
            // Merged only when the folder's record vouches for a finished solve of today's
            // files: not a failed, unconverged or REML run, nor files changed since.
            const QString problem = merge_run_problem(
                folder, QStringLiteral("wombat/%1").arg(QLatin1String(source.folder)), source.task, run_id);
            if (!problem.isEmpty())
                throw FileError(problem.toStdString());
            continue;
        }
        if (source.litter) {
            if (!litter_breeds)
                litter_breeds = pedigree_has_yorkshire_or_landrace(base_path);
            if (!*litter_breeds)
                continue;
        }
        throw FileError(QStringLiteral("%1 not found, so the selection index has no %2 — run task %3 first")
                            .arg(shown, QLatin1String(source.traits))
                            .arg(source.task)
                            .toStdString());
    }
}

void refuse_empty_data(const QString &data_file, const QString &reason, const QString &advice)
{
    throw FileError(QStringLiteral("nothing to analyse: %1; %2 is not written — %3").arg(reason, data_file, advice).toStdString());
}

} // namespace quellin

#include "pedigree/ped_pipeline.h"

#include "core/number_format.h"
#include "core/pedigree_stamp.h"
#include "pedigree/completeness.h"
#include "pedigree/inbreeding.h"
#include "pedigree/lineage.h"
#include "pedigree/lineage_writer.h"
#include "pedigree/ped_loops.h"
#include "pedigree/ped_reader.h"
#include "pedigree/ped_recode.h"
#include "pedigree/ped_stack.h"
#include "pedigree/ped_writers.h"
#include "parallel/run_threads.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <exception>
#include <future>
#include <memory>
#include <vector>

namespace quellin {

namespace {

const QString RULE = QString(60, QLatin1Char('='));
constexpr int PROGRESS_INTERVAL = 10000;

QString native(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

QString seconds_since(const QElapsedTimer &clock)
{
    return qfixed(static_cast<double>(clock.nsecsElapsed()) / 1e9, 1);
}

QString percent_of(long long count, long long n)
{
    return qfixed(100.0 * static_cast<double>(count) / static_cast<double>(n), 2);
}

// The seven stages over the data they hand on.
class PedPipeline {
public:
    PedPipeline(const QString &base_path, const LogFn &log)
        : base_(base_path), log_(log), results_(QDir::cleanPath(base_.absoluteFilePath(QStringLiteral("ped_maker/results"))))
    {
    }

    QString result(const QString &relative) const { return results_ + QLatin1Char('/') + relative; }

    void run(const QString &input)
    {
        QElapsedTimer total;
        total.start();
        for (const char *sub : {"sort", "stack", "recode", "icoef", "pedigree"})
            ensure_folder(result(QLatin1String(sub)));
        // Stage 6 needs the breed map of pedi.csv and nothing else reads that file, so it is
        // read meanwhile; a failure surfaces at stage 6 as it would there.
        const QString base = base_.absolutePath();
        breeds_ = parallel::start([base] { return _read_breed_map(base); });
        log_(RULE);
        log_(QStringLiteral("  Pedigree Processing Pipeline"));
        log_(QStringLiteral("  Developed by Tamsk"));
        log_(RULE);
        log_(QStringLiteral("  Input:  ") + native(input));
        log_(QStringLiteral("  Output: ") + native(results_));
        log_(QString());
        read(input);
        stack();
        recode();
        inbreeding();
        completeness();
        lineage();
        write_outputs();
        log_(QString());
        log_(RULE);
        log_(QStringLiteral("  Pipeline complete in %1s").arg(seconds_since(total)));
        log_(QStringLiteral("  ped.final:      results/pedigree/ped.final"));
        log_(QStringLiteral("  ped.lineage:    results/pedigree/ped.lineage"));
        log_(QStringLiteral("  ped.icoef:      results/icoef/ped.icoef"));
        log_(QStringLiteral("  inbreeding.txt: results/icoef/inbreeding.txt"));
        log_(QStringLiteral("  ped.rcd:        results/recode/ped.rcd"));
        log_(RULE);
    }

private:
    void read(const QString &input)
    {
        log_(QStringLiteral("[1/7] Reading pedigree..."));
        clock_.start();
        records_ = read_pedigree(input);
        log_(QStringLiteral("  %1 records read (%2s)").arg(qthousands(static_cast<long long>(records_.records.size())), seconds_since(clock_)));
    }

    void stack()
    {
        log_(QStringLiteral("[2/7] Stacking (topological sort)..."));
        clock_.start();
        // The stacked lines need only the records: they are formatted during the sort.
        auto lines = parallel::start([this] { return build_stk_lines(records_); });
        try {
            stack_ = stack_pedigree(records_);
        } catch (...) {
            lines.wait();
            throw;
        }
        lines_ = lines.get();
        log_(QStringLiteral("  Total: %1 (animals: %2, phantom parents: %3)")
                 .arg(qthousands(stack_.size()), qthousands(stack_.animals), qthousands(stack_.size() - stack_.animals)));
        log_(QStringLiteral("  (%1s)").arg(seconds_since(clock_)));
        // The stack files are written while the next stages compute; every file is still
        // put in place in its fixed order, and a failure surfaces before the next file's.
        stack_files_ = parallel::start([this] {
            auto stack22 = parallel::start([this] {
                return begin_stack22(result(QStringLiteral("stack/stack22.cod")), stack_, records_.ids);
            });
            PendingFile stk = begin_stk(result(QStringLiteral("stack/ped.stk")), stack_, lines_, records_.ids);
            stk->commit();
            stack22.get()->commit();
        });
    }

    void recode()
    {
        log_(QStringLiteral("[3/7] Recoding (string ID -> integer)..."));
        clock_.start();
        if (stack_.size() == 0) {
            stack_files_.get(); // the (empty) stack files stay, as after any stage that ran
            throw PedigreeError("ped.first holds no animal record, so there is nothing to recode");
        }
        recoded_ = recode_pedigree(stack_);
        const long long n = recoded_.n();
        const RecodeStats &st = recoded_.stats;
        const std::pair<const char *, long long> rows[] = {
            {"  Sire & dam:  ", st.both}, {"  Sire only:   ", st.sire_only}, {"  Dam only:    ", st.dam_only}, {"  No parent:   ", st.none}};
        for (const auto &[label, count] : rows)
            log_(QLatin1String(label) + qthousands(count).rightJustified(6) + QStringLiteral(" (") + percent_of(count, n) + QStringLiteral("%)"));
        log_(QStringLiteral("  (%1s)").arg(seconds_since(clock_)));
        // ped.rcd is formatted now and put in place after the stack files; its hash for the
        // run stamp follows while the next stages compute.
        rcd_digest_ = parallel::start([this, stack_files = std::move(stack_files_)]() mutable {
            PendingFile rcd;
            try {
                rcd = begin_rcd(result(QStringLiteral("recode/ped.rcd")), recoded_, stack_, lines_, records_.ids);
            } catch (...) {
                stack_files.get(); // a failure of the stack files comes first
                throw;
            }
            stack_files.get();
            rcd->commit();
            write_recode_txt(result(QStringLiteral("recode/recode.txt")), recoded_.stats, recoded_.n());
            return file_digest(result(QStringLiteral("recode/ped.rcd")));
        });
        // ped.final needs only the numbering: formatted (not yet put in place) meanwhile.
        final_pending_ = parallel::start([this] {
            FinalFile f;
            f.file = begin_ped_final(result(QStringLiteral("pedigree/ped.final")), recoded_, f.bytes);
            f.file->sync();
            f.digest = bytes_digest(f.bytes);
            return f;
        });
    }

    void inbreeding()
    {
        log_(QStringLiteral("[4/7] Computing inbreeding (Meuwissen & Luo, 1992)..."));
        // A loop of ancestry has no valid numbering; its coefficients would be made up.
        if (stack_.unplaced > 0) {
            rcd_digest_.get(); // ped.rcd in place first, or its own failure reported
            throw PedigreeError(ancestry_loop_message(stack_, records_.ids));
        }
        // Completeness and lineage need neither the coefficients nor each other: they are
        // computed beside the inbreeding and reported in their turn.
        completeness_pending_ = parallel::start([this] {
            QElapsedTimer clock;
            clock.start();
            Completeness c = compute_pedigree_completeness(recoded_.n(), recoded_.sire, recoded_.dam, 3);
            return std::make_pair(std::move(c), seconds_since(clock));
        });
        lineage_pending_ = parallel::start([this] {
            QElapsedTimer clock;
            clock.start();
            const BreedMap breeds = breeds_.get();
            TracedLineage traced;
            traced.lineage = trace_lineage(stack_, records_.ids, breeds);
            traced.summary = lineage_summary(breeds, traced.lineage);
            traced.summary << QStringLiteral("  (%1s)").arg(seconds_since(clock));
            // ped.lineage is formatted right away; a failure there is reported at its
            // turn in stage 7.
            try {
                traced.file = begin_lineage(result(QStringLiteral("pedigree/ped.lineage")), stack_, recoded_,
                                            records_.ids, traced.lineage);
                traced.file->sync();
            } catch (...) {
                traced.file_error = std::current_exception();
            }
            return traced;
        });
        inbreeding_ = compute_inbreeding(recoded_.n(), recoded_.sire, recoded_.dam, PROGRESS_INTERVAL, log_);
    }

    void completeness()
    {
        log_(QStringLiteral("[5/7] Computing pedigree completeness..."));
        auto [code_and_pattern, took] = completeness_pending_.get();
        completeness_ = std::move(code_and_pattern);
        log_(QStringLiteral("  (%1s)").arg(took));
    }

    void lineage()
    {
        log_(QStringLiteral("[6/7] Tracing lineage (sire line per breed + dam line)..."));
        lineage_ = lineage_pending_.get();
        for (const QString &line : lineage_.summary)
            log_(line);
    }

    void write_outputs()
    {
        log_(QStringLiteral("[7/7] Writing output files..."));
        clock_.start();
        // The four files are formatted side by side (ped.final and ped.lineage already were)
        // and put in place in their fixed order; when one fails, the ones after it are
        // dropped and the earlier files stay.
        const QString final_path = result(QStringLiteral("pedigree/ped.final"));
        auto icoef = parallel::start([this] {
            PendingFile file =
                begin_icoef(result(QStringLiteral("icoef/ped.icoef")), recoded_, records_.ids, inbreeding_, completeness_);
            file->sync();
            return file;
        });
        auto inbreeding_file = parallel::start([this] {
            PendingFile file = begin_inbreeding(result(QStringLiteral("icoef/inbreeding.txt")), recoded_, records_.ids, inbreeding_);
            file->sync();
            return file;
        });
        const QByteArray rcd_digest = rcd_digest_.get(); // the earlier files are in place first
        icoef.get()->commit();
        auto icoef_digest = parallel::start(file_digest, result(QStringLiteral("icoef/ped.icoef")));
        FinalFile final_file = final_pending_.get();
        // The run folders' copies are written while the files before them go in place.
        struct Copy {
            QString run, target;
            std::future<PendingFile> file;
        };
        std::vector<Copy> copies;
        for (const char *run : {"wombat_p", "wombat_r_rep", "wombat_std_rep"}) {
            const QString folder = base_.absoluteFilePath(QStringLiteral("wombat/") + QLatin1String(run));
            if (!QFileInfo(folder).isDir())
                continue;
            const QString target = folder + QStringLiteral("/ped.final");
            copies.push_back({QLatin1String(run), target, parallel::start([target, &final_file] {
                                  auto file = std::make_unique<AtomicWriter>(target);
                                  file->write(final_file.bytes);
                                  file->sync();
                                  return file;
                              })});
        }
        final_file.file->commit();
        inbreeding_file.get()->commit();
        if (lineage_.file_error)
            std::rethrow_exception(lineage_.file_error);
        lineage_.file->commit();
        for (Copy &copy : copies) {
            copy.file.get()->commit();
            give_times_of(final_path, copy.target);
            log_(QStringLiteral("  -> wombat/%1/ped.final").arg(copy.run));
        }
        // Last of all: the stamp that makes these files one set for the later tasks.
        write_pedigree_stamp(base_.absolutePath(), {rcd_digest, icoef_digest.get(), final_file.digest});
        log_(QStringLiteral("  (%1s)").arg(seconds_since(clock_)));
    }

    QDir base_;
    const LogFn &log_;
    QString results_;
    QElapsedTimer clock_;
    PedRecords records_;
    StackResult stack_;
    StackedLines lines_;
    Recoded recoded_;
    InbreedingResult inbreeding_;
    Completeness completeness_;
    // ped.final formatted early, with its bytes for the copies and its hash for the stamp.
    struct FinalFile {
        PendingFile file;
        QByteArray bytes;
        QByteArray digest;
    };
    struct TracedLineage {
        LineageResult lineage;
        QStringList summary;  // the stage's log lines
        PendingFile file;     // ped.lineage, written but not in place
        std::exception_ptr file_error;
    };
    TracedLineage lineage_;
    // Work running beside the stages; declared last, so a run that stops early waits for
    // it before the data it reads goes away.
    std::future<BreedMap> breeds_;
    std::future<void> stack_files_;
    std::future<QByteArray> rcd_digest_;
    std::future<std::pair<Completeness, QString>> completeness_pending_;
    std::future<FinalFile> final_pending_;
    std::future<TracedLineage> lineage_pending_;
};

} // namespace

void ped_pipeline_main(const QString &base_path, const LogFn &log)
{
    const QString input = QDir::cleanPath(QDir(base_path).absoluteFilePath(QStringLiteral("ped_maker/ped.first")));
    if (!QFileInfo(input).isFile()) {
        log(QStringLiteral("ERROR: Input file not found: ") + native(input));
        return;
    }
    // From the first replaced file on, the set is incomplete until the run ends.
    drop_pedigree_stamp(base_path);
    PedPipeline(base_path, log).run(input);
}

} // namespace quellin

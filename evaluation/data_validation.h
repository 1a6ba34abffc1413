#pragma once
#include "core/log.h"
#include "evaluation/ai_diagnosis.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

namespace quellin {

// What task 0 found: the messages of every check, by class, in the order found.
// `failed` is set by the worker when the validation itself broke off (the three lists
// are then empty and must not be read as a pass).
struct ValidationResult {
    QStringList critical;
    QStringList warning;
    QStringList ok;
    bool failed = false;
};

// Task 0, the pre-flight check of the WOMBAT inputs: runs every check on the working
// folder, logs the report (one line per call, a finding with items as one two-line
// message), and, when findings exist and `api_key` is given, asks the Messages API for a
// diagnosis and logs it below the report. Changes no file. Missing files, short files and
// bad values are findings; a file that cannot be read (not UTF-8, a row with too many
// cells) throws FileError. A failing diagnosis request is logged and changes nothing.
ValidationResult run_data_validation(const QString &base_path, const std::optional<QString> &api_key,
                                     const LogFn &log, const AiDiagnosisOptions &ai_options = {});

// The three bold lines the console shows before the report.
QStringList validation_banner_lines();

// The closing console line of task 0: a pass, the counts of findings, or the failure.
QString validation_summary_line(const ValidationResult &result);

// The line shown instead of the access-code question when no access code is configured.
QString diagnosis_not_offered_line();

} // namespace quellin

Q_DECLARE_METATYPE(quellin::ValidationResult)

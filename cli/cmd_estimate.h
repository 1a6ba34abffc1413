#pragma once
#include <QString>
#include <QStringList>

namespace quellin {

// `estimate N [--apply] [--accept-bounds] [--rounds R]` (N = 2, 3, 4): WOMBAT estimates the
// (co)variances by REML from the data of task N's last run, in the folder `estimate` of
// the run folder (the run's own files stay as task N left them), then a table of the
// parameter file's against the estimated values. --apply checks the estimates, keeps the
// previous wombat.par under wombat/backups/, writes the new one and solves the run again.
int run_estimate_command(const QStringList &args, const QString &base_path);

// Puts the estimates (the text of estimates.par, shown as `estimates_shown`) into the
// wombat.par of run folder `run_name` under `base`/wombat, after checking them completely
// (solver/estimates_check.h). The previous file is kept first as
// wombat/backups/{run_name}/wombat.par.{yyyyMMdd-HHmmss}, where no run folder's clean-up
// reaches. Prints the outcome; false (wombat.par untouched) on any refusal or failure.
bool apply_estimates(const QString &base, const QString &run_name, const QString &estimates_text,
                     const QString &estimates_shown, bool accept_bounds);

// wombat.par with each COVARIANCE statement replaced by the statement of the same name in
// `statements` (parameter-file text); comments and every other line stay as they are.
QString replace_covariance_statements(const QString &par_text, const QString &statements);

} // namespace quellin

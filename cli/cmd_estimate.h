#pragma once
#include <QString>
#include <QStringList>

namespace quellin {

// `estimate N [--apply] [--rounds R]` (N = 2, 3, 4): the run folder's clean-up and data
// preparation of task N, then WOMBAT estimating the (co)variances by REML, then a table of
// the parameter file's against the estimated values. --apply puts the estimates into the
// run folder's wombat.par (the previous file kept as wombat.par.bak).
int run_estimate_command(const QStringList &args, const QString &base_path);

// wombat.par with each COVARIANCE statement replaced by the statement of the same name in
// `statements` (parameter-file text); comments and every other line stay as they are.
QString replace_covariance_statements(const QString &par_text, const QString &statements);

} // namespace quellin

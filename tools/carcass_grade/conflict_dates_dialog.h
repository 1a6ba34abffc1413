#pragma once
#include <QDialog>
#include <QStringList>

namespace quellin {

// Asks what to do with slaughter dates the store already holds for a farm.
class ConflictDatesDialog : public QDialog {
    Q_OBJECT
public:
    ConflictDatesDialog(QWidget *parent, const QString &farm, const QStringList &conflict_dates);

    QString choice = QStringLiteral("cancel"); // "overwrite", "skip" or "cancel"
};

} // namespace quellin

/*
 * Lists the slaughter dates already stored for a farm and turns the pressed button into a text in
 * `choice`, which the caller reads once the dialog has closed. Overwrite and skip both accept the
 * dialog, so the dialog result alone does not tell them apart.
 */
#include "tools/carcass_grade/conflict_dates_dialog.h"

#include "common/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace quellin {

ConflictDatesDialog::ConflictDatesDialog(QWidget *parent, const QString &farm, const QStringList &conflict_dates)
    : QDialog(parent)
{
    setModal(true);
    setWindowTitle(QStringLiteral("기존 데이터 발견"));
    auto *layout = new QVBoxLayout(this);
    // The label shows rich text, so the farm name is escaped; a "<" or "&" in it would otherwise
    // be read as markup.
    auto *intro = new QLabel(QStringLiteral("농장 '<b>%1</b>'에 아래 도축일자의 데이터가 이미 존재합니다.")
                                 .arg(farm.toHtmlEscaped()));
    intro->setTextFormat(Qt::RichText);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto *list = new QListWidget;
    list->addItems(conflict_dates);
    list->setMinimumHeight(150);
    layout->addWidget(list);
    auto *row = new QHBoxLayout;
    auto *overwrite = new QPushButton(QStringLiteral("모두 덮어쓰기"));
    auto *skip = new QPushButton(QStringLiteral("중복일자 건너뛰기"));
    auto *cancel = new QPushButton(QStringLiteral("취소"));
    row->addWidget(overwrite);
    row->addWidget(skip);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(overwrite, &QPushButton::clicked, this, [this] {
        // The choice is set before accept(), because accept() ends the dialog and code reacting to
        // that may read it at once. Closing with Escape sets nothing, which leaves the initial
        // "cancel" in a new dialog.
        choice = QStringLiteral("overwrite");
        accept();
    });
    connect(skip, &QPushButton::clicked, this, [this] {
        choice = QStringLiteral("skip");
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        choice = QStringLiteral("cancel");
        reject();
    });
    apply_cyber_theme(this);
}

} // namespace quellin

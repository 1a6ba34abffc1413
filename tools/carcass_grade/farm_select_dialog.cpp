/*
 * Lets the user pick a stored farm or type a new name, and leaves the result in selected_farm.
 * Entry 0 of the combo stands for a new farm: it enables the name field and decides in _on_ok()
 * which of the two inputs counts.
 */
#include "tools/carcass_grade/farm_select_dialog.h"

#include "common/message_boxes.h"
#include "common/theme.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quellin {

FarmSelectDialog::FarmSelectDialog(QWidget *parent, const QStringList &existing_farms) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(QStringLiteral("농장 선택 / 신규 등록"));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("DB에 저장할 <b>농장명</b>을 선택하거나, 신규 농장을 입력해 주세요."));
    intro->setTextFormat(Qt::RichText);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto *form = new QFormLayout;
    combo_ = new QComboBox;
    // Must stay the first entry, since the code tests for index 0 and not for the text. It is
    // current from the start, which matches the name field being enabled initially.
    combo_->addItem(QStringLiteral("새 농장 (직접 입력)"));
    combo_->addItems(existing_farms);
    edit_ = new QLineEdit;
    form->addRow(QStringLiteral("기존 농장 선택:"), combo_);
    form->addRow(QStringLiteral("신규 농장명:"), edit_);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(combo_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { edit_->setEnabled(index == 0); });
    // OK runs _on_ok() instead of accept(), so an invalid input can keep the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { _on_ok(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    apply_cyber_theme(this);
}

void FarmSelectDialog::_on_ok()
{
    if (combo_->currentIndex() == 0) {
        // A name of blanks only counts as empty: the warning appears and the dialog stays open.
        // Otherwise the trimmed name is taken, so " A " becomes "A".
        const QString name = edit_->text().trimmed();
        if (name.isEmpty()) {
            show_warning(this, QStringLiteral("신규 농장명을 입력해 주세요."), QStringLiteral("경고"));
            return;
        }
        selected_farm = name;
    } else {
        // Text left in the disabled name field is ignored here.
        selected_farm = combo_->currentText();
    }
    accept();
}

} // namespace quellin

/*
 * Shows a scrolling column of check boxes, reports the ticked texts in list order and can limit
 * how many the user ticks. set_items rebuilds the boxes together with items_, and the two lists
 * must stay the same length and order because selected pairs them by index. Each toggle passes
 * through _on_toggled, which enforces the limit and updates the count below the list.
 */
#include "tools/ai_center/aic_check_list_widget.h"

#include "common/display_text.h"
#include "common/message_boxes.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quellin {

AICCheckListWidget::AICCheckListWidget(const QString &title, const QStringList &items, const QStringList &checked,
                                       std::optional<int> max_check, QWidget *parent)
    : QWidget(parent), max_(max_check)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(title, this);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(84);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *inner = new QWidget(scroll);
    inner->setObjectName(QStringLiteral("aicCheckListInner"));
    inner->setStyleSheet(QStringLiteral("#aicCheckListInner { background: #0a0e14; }"));
    list_layout_ = new QVBoxLayout(inner);
    list_layout_->setContentsMargins(8, 8, 8, 8);
    list_layout_->setSpacing(6);
    scroll->setWidget(inner);
    layout->addWidget(scroll);
    hint_ = new QLabel(this);
    hint_->setStyleSheet(QStringLiteral("color: #8b949e; font-size: 9pt;"));
    layout->addWidget(hint_);
    // Has to come last, since it uses both list_layout_ and hint_.
    set_items(items, checked);
}

QStringList AICCheckListWidget::selected() const
{
    QStringList out;
    for (int i = 0; i < boxes_.size(); ++i)
        if (boxes_[i]->isChecked())
            out << items_[i];
    return out;
}

void AICCheckListWidget::set_items(const QStringList &items, const QStringList &checked)
{
    while (QLayoutItem *item = list_layout_->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so both are deleted. The stretch at
        // the end has no widget, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    boxes_.clear();
    items_ = items;
    for (const QString &text : items) {
        auto *box = new QCheckBox(mnemonic_safe(text));
        // Ticked before the signal is connected, so preset ticks neither count against the limit
        // nor open a message.
        box->setChecked(checked.contains(text));
        connect(box, &QCheckBox::toggled, this, [this, box](bool on) { _on_toggled(box, on); });
        list_layout_->addWidget(box);
        boxes_ << box;
    }
    list_layout_->addStretch(1);
    _update_hint();
}

QString AICCheckListWidget::hint_text() const { return hint_->text(); }

void AICCheckListWidget::_on_toggled(QCheckBox *box, bool on)
{
    // The box is already ticked when the signal arrives, so it is part of the count. With a limit
    // of 6, the seventh tick gives 7 and is taken back; the blocker keeps that from calling this
    // slot again.
    if (on && max_ && selected().size() > *max_) {
        {
            const QSignalBlocker block(box);
            box->setChecked(false);
        }
        show_information(this, QStringLiteral("Maximum %1 items allowed.").arg(*max_), QStringLiteral("Limit"));
    }
    _update_hint();
}

void AICCheckListWidget::_update_hint()
{
    const int n = static_cast<int>(selected().size());
    hint_->setText(max_ ? QStringLiteral("Selected: %1 / %2").arg(n).arg(*max_) : QStringLiteral("Selected: %1").arg(n));
}

} // namespace quellin

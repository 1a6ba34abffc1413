#pragma once

#include <QStringList>
#include <QWidget>
#include <optional>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace quellin {

// A titled list of check boxes with an optional maximum of ticked entries.
class AICCheckListWidget : public QWidget {
    Q_OBJECT
public:
    AICCheckListWidget(const QString &title, const QStringList &items, const QStringList &checked,
                       std::optional<int> max_check, QWidget *parent = nullptr);
    QStringList selected() const;
    void set_items(const QStringList &items, const QStringList &checked);
    QList<QCheckBox *> boxes() const { return boxes_; }
    QString hint_text() const;

private:
    void _on_toggled(QCheckBox *box, bool on);
    void _update_hint();

    std::optional<int> max_;
    QVBoxLayout *list_layout_ = nullptr;
    QLabel *hint_ = nullptr;
    QList<QCheckBox *> boxes_;
    QStringList items_; // the boxes' texts as given, without shortcut escapes
};

} // namespace quellin

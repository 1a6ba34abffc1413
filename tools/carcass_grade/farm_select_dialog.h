#pragma once
#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;

namespace quellin {

// Chooses a stored farm or names a new one before saving into the store.
class FarmSelectDialog : public QDialog {
    Q_OBJECT
public:
    FarmSelectDialog(QWidget *parent, const QStringList &existing_farms);

    QString selected_farm;
    QComboBox *farm_combo() const { return combo_; }
    QLineEdit *new_farm_edit() const { return edit_; }
    // OK: a new farm needs a name; otherwise the choice is taken and the dialog accepts.
    void _on_ok();

private:
    QComboBox *combo_ = nullptr;
    QLineEdit *edit_ = nullptr;
};

} // namespace quellin

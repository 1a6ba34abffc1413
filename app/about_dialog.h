#pragma once
#include <QDialog>

class QComboBox;
class QLabel;

namespace quellin {

enum class AboutLanguage { English, Korean };

QString about_title(AboutLanguage language);
// Rich text of the dialog; `contact` is shown escaped.
QString about_html(AboutLanguage language, const QString &contact);

// Program information in English or Korean, chosen in the dialog.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(const QString &contact, QWidget *parent = nullptr);

    void set_language(AboutLanguage language);
    QComboBox *language_box() const { return language_box_; }
    QLabel *content_label() const { return content_; }

private:
    QString contact_;
    QComboBox *language_box_ = nullptr;
    QLabel *content_ = nullptr;
};

} // namespace quellin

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
    // `base_path` is the working folder, whose Corvel.png would replace the built-in logo.
    explicit AboutDialog(const QString &contact, QWidget *parent = nullptr, const QString &base_path = QString());

    void set_language(AboutLanguage language);
    QComboBox *language_box() const { return language_box_; }
    QLabel *content_label() const { return content_; }
    QLabel *logo_label() const { return logo_; }

private:
    QString contact_;
    QComboBox *language_box_ = nullptr;
    QLabel *content_ = nullptr;
    QLabel *logo_ = nullptr;
};

} // namespace quellin

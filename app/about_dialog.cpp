/*
 * Shows the program information as rich text in a modal window, with a box to switch language. The
 * constructor builds the widgets and then calls set_language once to fill them. After that, a
 * change in the box and a call from code both end in set_language, which keeps the box, the window
 * title and the text in step.
 */
#include "app/about_dialog.h"

#include "app/window_geometry.h"
#include "common/app_logo.h"
#include "common/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quellin {

AboutDialog::AboutDialog(const QString &contact, QWidget *parent, const QString &base_path)
    : QDialog(parent), contact_(contact)
{
    setModal(true);
    setWindowIcon(app_icon(base_path));
    apply_cyber_theme(this);
    const QSize screen = primary_screen_size();
    resize(about_dialog_size(screen.width(), screen.height()));

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Language:"), this));
    language_box_ = new QComboBox(this);
    // The order matters: index 0 is English and 1 is Korean, both in the signal handler and in
    // set_language.
    language_box_->addItems({QStringLiteral("Eng"), QStringLiteral("Kor")});
    top->addWidget(language_box_);
    top->addStretch(1);
    logo_ = new QLabel(this);
    logo_->setPixmap(app_logo(base_path).scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    top->addWidget(logo_);
    layout->addLayout(top);

    content_ = new QLabel(this);
    content_->setTextFormat(Qt::RichText);
    content_->setWordWrap(true);
    content_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Scrolls rather than cuts the text off on small screens.
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(content_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(ok);
    layout->addLayout(bottom);

    connect(language_box_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        set_language(index == 1 ? AboutLanguage::Korean : AboutLanguage::English);
    });
    // The box already stands at index 0, so no signal will fill the page; this call does. It needs
    // content_ and language_box_ to exist.
    set_language(AboutLanguage::English);
}

void AboutDialog::set_language(AboutLanguage language)
{
    // Called from code with Korean while the box is at 0, this moves the box to 1, and the signal
    // calls set_language again. That inner call finds the index already at 1 and goes straight to
    // the text; the outer one then sets the same text once more.
    const int index = language == AboutLanguage::Korean ? 1 : 0;
    if (language_box_->currentIndex() != index)
        language_box_->setCurrentIndex(index); // comes back here through the signal
    setWindowTitle(about_title(language));
    content_->setText(about_html(language, contact_));
}

} // namespace quellin

/*
 * Holds the dark style sheets and applies the main one to a widget tree. apply_cyber_theme()
 * registers the arrow images, marks the label column of form layouts, sets the sheet and finally
 * calls mute_placeholders(). That order matters: the sheet refers to the images and to the label
 * mark, and the placeholder colour has to be set on palettes the sheet has already been applied
 * to. Both functions reach only widgets that exist at the time of the call, so they belong after a
 * window has been built.
 */
#include "common/theme.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

// Resources of a static library are registered by hand, outside any namespace.
static void register_theme_resources() { Q_INIT_RESOURCE(quellin_logo); }

namespace quellin {

const char CYBER_THEME[] = R"(
* { font-family: Consolas, 'Courier New', monospace; }
QMainWindow, QDialog { background-color: #0d1117; color: #c9d1d9; }
QMainWindow > QWidget { background-color: #0d1117; color: #c9d1d9; }
QLabel { color: #c9d1d9; background: transparent; }
QLabel[cyberFormLabel="true"] { color: #8b949e; }
QPushButton {
    background-color: #161b22; color: #00d4ff; border: 1px solid #1a3a4a; border-radius: 4px;
    padding: 6px 14px; font-weight: 600; font-size: 9pt;
}
QPushButton:hover { background-color: #1a3a4a; color: #00ff41; border: 1px solid #00d4ff; }
QPushButton:pressed { background-color: #00d4ff; color: #0d1117; }
QPushButton:disabled { background-color: #0d1117; color: #444d56; border: 1px solid #21262d; }
QDialogButtonBox QPushButton { min-width: 70px; }
QLineEdit, QSpinBox, QDoubleSpinBox, QDateEdit {
    background-color: #0d1117; color: #b8cc52; border: 1px solid #1a3a4a; border-radius: 4px;
    padding: 4px 8px; selection-background-color: #1a3a4a;
}
QLineEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QDateEdit:focus { border: 1px solid #00d4ff; }
QSpinBox, QDoubleSpinBox, QDateEdit { padding-right: 22px; }
QSpinBox::up-button, QDoubleSpinBox::up-button, QDateEdit::up-button {
    subcontrol-origin: border; subcontrol-position: top right; width: 18px;
    background-color: #161b22; border-left: 1px solid #1a3a4a; border-top-right-radius: 4px;
}
QSpinBox::down-button, QDoubleSpinBox::down-button, QDateEdit::down-button {
    subcontrol-origin: border; subcontrol-position: bottom right; width: 18px;
    background-color: #161b22; border-left: 1px solid #1a3a4a; border-bottom-right-radius: 4px;
}
QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover, QDateEdit::up-button:hover,
QSpinBox::down-button:hover, QDoubleSpinBox::down-button:hover, QDateEdit::down-button:hover {
    background-color: #1a3a4a;
}
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow, QDateEdit::up-arrow {
    image: url(:/arrows/up.png); width: 9px; height: 5px;
}
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow, QDateEdit::down-arrow {
    image: url(:/arrows/down.png); width: 9px; height: 5px;
}
QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off, QDoubleSpinBox::up-arrow:disabled,
QDoubleSpinBox::up-arrow:off, QDateEdit::up-arrow:disabled, QDateEdit::up-arrow:off { image: url(:/arrows/up-off.png); }
QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off, QDoubleSpinBox::down-arrow:disabled,
QDoubleSpinBox::down-arrow:off, QDateEdit::down-arrow:disabled, QDateEdit::down-arrow:off { image: url(:/arrows/down-off.png); }
QComboBox {
    background-color: #161b22; color: #c9d1d9; border: 1px solid #1a3a4a; border-radius: 4px;
    padding: 4px 8px;
}
QComboBox:hover { border: 1px solid #00d4ff; }
QComboBox::drop-down { width: 20px; border: none; }
QComboBox QAbstractItemView {
    background-color: #161b22; color: #c9d1d9; selection-background-color: #1a3a4a;
    selection-color: #00ff41;
}
QGroupBox {
    border: 1px solid #1a3a4a; border-radius: 6px; margin-top: 12px; padding-top: 14px;
    background-color: #0d1117;
}
QGroupBox::title {
    subcontrol-origin: margin; subcontrol-position: top left; left: 10px; padding: 0 6px;
    color: #00d4ff; font-weight: 700;
}
QTabWidget::pane { border: 1px solid #1a3a4a; background-color: #0d1117; }
QTabBar::tab {
    background-color: #161b22; color: #8b949e; border: 1px solid #1a3a4a; border-bottom: none;
    padding: 6px 16px; margin-right: 2px; font-weight: 600;
}
QTabBar::tab:selected { background-color: #0d1117; color: #00d4ff; border-bottom: 2px solid #00d4ff; }
QTabBar::tab:hover { color: #00ff41; }
QTableView, QTableWidget, QListWidget, QListView {
    background-color: #0d1117; color: #c9d1d9; gridline-color: #1a3a4a; border: 1px solid #1a3a4a;
    alternate-background-color: #161b22; selection-background-color: #1a3a4a; selection-color: #00ff41;
}
QHeaderView::section {
    background-color: #161b22; color: #00d4ff; padding: 5px; border: 1px solid #1a3a4a;
    font-weight: 700;
}
QHeaderView { background-color: #0d1117; }
QTableCornerButton::section { background-color: #161b22; border: 1px solid #1a3a4a; }
QTextEdit, QTextBrowser, QPlainTextEdit {
    background-color: #0a0e14; color: #b8cc52; border: 1px solid #1a3a4a;
    selection-background-color: #1a3a4a;
}
QCheckBox { color: #c9d1d9; spacing: 6px; }
QCheckBox::indicator {
    width: 14px; height: 14px; border-radius: 3px; border: 1px solid #1a3a4a; background-color: #0d1117;
}
QCheckBox::indicator:checked { background-color: #00d4ff; border: 1px solid #00d4ff; }
QScrollBar:vertical { width: 8px; background: #0d1117; border: none; margin: 0; }
QScrollBar:horizontal { height: 8px; background: #0d1117; border: none; margin: 0; }
QScrollBar::handle:vertical { background: #1a3a4a; border-radius: 4px; min-height: 20px; }
QScrollBar::handle:horizontal { background: #1a3a4a; border-radius: 4px; min-width: 20px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical,
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal {
    width: 0px; height: 0px; border: none; background: none;
}
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical,
QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }
QProgressBar {
    background-color: #0d1117; border: 1px solid #1a3a4a; border-radius: 3px; color: #00ff41;
    text-align: center;
}
QProgressBar::chunk {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #003320, stop:0.5 #00ff41, stop:1 #003320);
    border-radius: 2px;
}
QFrame[frameShape="4"] { border: none; background-color: #1a3a4a; max-height: 1px; }
QFrame[frameShape="5"] { border: none; background-color: #1a3a4a; max-width: 1px; }
)";

// Each selector begins with QMessageBox, so setting this sheet on a wider widget tree restyles
// nothing but message boxes. The colours are written out again here, in CYBER_THEME and in
// with_disabled_state(), and a change of palette has to be made in all three.
const char CYBER_MSGBOX_THEME[] = R"(
QMessageBox { background-color: #0d1117; }
QMessageBox QLabel {
    color: #c9d1d9; background: transparent; font-family: Consolas, 'Courier New', monospace;
    font-size: 10pt;
}
QMessageBox QPushButton {
    background-color: #161b22; color: #00d4ff; border: 1px solid #1a3a4a; border-radius: 4px;
    padding: 6px 20px; font-family: Consolas, 'Courier New', monospace; font-weight: 600;
    min-width: 70px;
}
QMessageBox QPushButton:hover { background-color: #1a3a4a; color: #00ff41; border: 1px solid #00d4ff; }
)";

// A sheet set on a button itself takes precedence over an inherited one whatever the specificity,
// so a custom button colour would also hide the theme's :disabled look. Appending the rule
// restores it, and standing last it wins over equally specific rules before it. The given sheet
// must consist of complete rules with selectors; after bare declarations such as "color: red" the
// appended rule would not parse.
QString with_disabled_state(const QString &button_sheet)
{
    return button_sheet
        + QStringLiteral(" QPushButton:disabled { background-color: #0d1117; color: #444d56; border: 1px solid #21262d; }");
}

void apply_cyber_theme(QWidget *widget)
{
    if (!widget)
        return;
    // A function-local static runs its initialiser once, however many widgets are themed; the
    // comma expression only supplies a value to store. It stands before setStyleSheet() so that
    // the :/arrows/ paths can be resolved.
    static const bool arrows = (register_theme_resources(), true); // the spin boxes' arrows
    Q_UNUSED(arrows);
    const auto forms = widget->findChildren<QFormLayout *>();
    for (QFormLayout *form : forms) {
        for (int row = 0; row < form->rowCount(); ++row) {
            // Null for a row without a label, such as one whose field spans both columns; an item
            // may also hold a layout, whose widget() is null. Both are passed over.
            QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole);
            if (auto *label = item ? qobject_cast<QLabel *>(item->widget()) : nullptr)
                label->setProperty("cyberFormLabel", QVariant(true));
        }
    }
    // Clearing first: an unpolished widget otherwise keeps colours of its old sheet.
    if (!widget->styleSheet().isEmpty())
        widget->setStyleSheet(QString());
    widget->setStyleSheet(QString::fromUtf8(CYBER_THEME));
    // Has to come last, since applying the sheet changes the palettes this call adjusts.
    mute_placeholders(widget);
}

// Expects a non-null widget. The search is recursive, so the line edits inside spin boxes and
// editable combo boxes are reached as well.
void mute_placeholders(QWidget *widget)
{
    // A sheet's `color` also colours placeholders, so that a hint reads like typed text;
    // the palette set after the sheet has been applied draws them muted.
    QList<QWidget *> edits = widget->findChildren<QWidget *>();
    // findChildren() does not return the widget itself, which may be an edit too.
    edits.prepend(widget);
    for (QWidget *edit : std::as_const(edits)) {
        if (!qobject_cast<QLineEdit *>(edit) && !qobject_cast<QPlainTextEdit *>(edit) && !qobject_cast<QTextEdit *>(edit))
            continue;
        // Forces the sheet's colours into the palette now; a widget polished only when first shown
        // could otherwise have the muted colour overwritten then.
        edit->ensurePolished();
        // Starts from the current palette so that only the placeholder colour changes.
        QPalette palette = edit->palette();
        // The local variable does not hide the namespace of the same name, because a name before
        // :: is looked up only among namespaces, types and templates.
        palette.setColor(QPalette::PlaceholderText, QColor(QLatin1String(palette::MUTED)));
        edit->setPalette(palette);
    }
}

} // namespace quellin

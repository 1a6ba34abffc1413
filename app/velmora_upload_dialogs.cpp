/*
 * Supplies the message boxes for run_velmora_update, which receives them as callbacks together
 * with the loaded settings. Questions go through ask_yes and notices through show_hub_notice, both
 * over the same parent. The outcome is returned unchanged, after NotConfigured has added one line
 * through `note`.
 */
#include "app/velmora_upload_dialogs.h"

#include <QMessageBox>

namespace quellin {

namespace {

bool ask_yes(QWidget *parent, const QString &question)
{
    // Yes is preselected, so Enter agrees; closing the box counts as a refusal because only Yes
    // compares equal.
    return QMessageBox::question(parent, QString::fromLatin1(VELMORA_UPDATE_TITLE), question,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

} // namespace

void show_hub_notice(QWidget *parent, const HubNotice &notice)
{
    switch (notice.icon) {
    case HubNotice::Icon::None: return;
    case HubNotice::Icon::Information: QMessageBox::information(parent, notice.title, notice.text); return;
    case HubNotice::Icon::Warning: QMessageBox::warning(parent, notice.title, notice.text); return;
    }
}

UploadOutcome _ask_velmora_update(QWidget *parent, const QString &base_path, const LogFn &append,
                                  const LogFn &note)
{
    const UploadOutcome outcome = run_velmora_update(
        base_path, load_hub_settings(), [parent](const QString &q) { return ask_yes(parent, q); }, append,
        [parent](const HubNotice &n) { show_hub_notice(parent, n); });
    if (outcome == UploadOutcome::NotConfigured)
        note(velmora_upload_off_line());
    return outcome;
}

} // namespace quellin

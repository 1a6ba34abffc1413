#include "app/velmora_upload_dialogs.h"

#include <QMessageBox>
#include <cstdio>

namespace quellin {

namespace {

bool ask_yes(QWidget *parent, const QString &question)
{
    return QMessageBox::question(parent, QString::fromLatin1(VELMORA_UPDATE_TITLE), question,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

void print_stdout(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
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

void _ask_velmora_update(QWidget *parent, const QString &base_path, const LogFn &append)
{
    run_velmora_update(
        base_path, load_hub_settings(), [parent](const QString &q) { return ask_yes(parent, q); }, append,
        [parent](const HubNotice &n) { show_hub_notice(parent, n); });
}

void _ask_aic_hub_update(QWidget *parent, int merged_rows, const AicSummaryBuilder &build)
{
    if (merged_rows <= 0)
        return;
    const HubSettings settings = load_hub_settings();
    if (!ask_yes(parent, aic_update_question(settings.web_host)))
        return;
    show_hub_notice(parent, upload_aic_summary(build, settings, print_stdout));
}

} // namespace quellin

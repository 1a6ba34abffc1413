// The dashboard's radar chart, its two reports and the Velmora upload.
#include "tools/ai_center/aic_center_tab.h"

#include "common/busy_step.h"
#include "common/file_dialogs.h"
#include "common/message_boxes.h"
#include "core/atomic_file.h"
#include "upload/hub_upload.h"
#include "tools/ai_center/aic_html_report.h"
#include "tools/ai_center/aic_pdf_report.h"
#include "tools/ai_center/aic_radar.h"
#include "tools/ai_center/aic_summary_json.h"

#include <QLabel>
#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <cstdio>
#include <map>

using namespace QtCharts;

namespace quellin {

namespace {

// One hook is shared by all tabs. It is created on first use, which avoids depending on the order
// in which static objects are set up.
AICCenterTab::HubHook &hub_hook()
{
    static AICCenterTab::HubHook hook;
    return hook;
}

} // namespace

// Returns the previous hook so that the caller can put it back later; an empty hook restores the
// normal question.
AICCenterTab::HubHook AICCenterTab::set_hub_hook(HubHook hook)
{
    HubHook old = std::move(hub_hook());
    hub_hook() = std::move(hook);
    return old;
}

// Without merged data or traits an empty summary is drawn, so the chart of an earlier selection
// does not stay on screen.
void AICCenterTab::_draw_radar(const std::string &center, const std::vector<std::string> &traits)
{
    AicCenterSummary summary;
    if (data_.merged && !traits.empty())
        summary = _compute_center_summary(traits);
    // setChart hands the previous chart back to the caller, so it is deleted here, and only after
    // the view has stopped using it.
    QChart *old = chart_view_->chart();
    chart_view_->setChart(aic_build_radar_chart(summary, AicRadarKind::Dashboard, center));
    delete old;
}

void AICCenterTab::_render_radar_png(const std::string &center, const std::vector<std::string> &traits,
                                     const QString &path) const
{
    const QImage image = aic_render_radar_image(_compute_center_summary(traits), AicRadarKind::Pdf, center);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The image is encoded in memory first, so the file is written from finished bytes in one
    // step.
    image.save(&buffer, "PNG");
    save_file_atomic(path, bytes);
}

QString AICCenterTab::_render_radar_base64(const std::string &center, const std::vector<std::string> &traits) const
{
    // No traits means no axes to draw; the empty string stands for "no chart".
    if (traits.empty())
        return QString();
    return aic_image_base64(aic_render_radar_image(_compute_center_summary(traits), AicRadarKind::HtmlCenter, center));
}

QString AICCenterTab::_render_all_centers_radar_base64(const std::vector<std::string> &centers,
                                                       const std::vector<std::string> &traits) const
{
    if (traits.empty())
        return QString();
    return aic_image_base64(
        aic_render_radar_image(_compute_center_summary(traits), AicRadarKind::HtmlAll, AIC_ALL, centers));
}

// Returns an empty string when the dialog is cancelled, which both exports take as a quiet stop.
// On 30 June 2025 the web report for center North is suggested as
// AI_Center_Report_North_250630.html; the PDF name has no date.
QString AICCenterTab::_choose_report_path(bool pdf, const std::string &center)
{
    const QString c = QString::fromStdString(center);
    const QString suggested =
        pdf ? aic_sanitize_filename(QStringLiteral("AI_Center_Report_%1.pdf").arg(c))
            : aic_sanitize_filename(QStringLiteral("AI_Center_Report_%1_%2.html").arg(c, QDate::currentDate().toString(QStringLiteral("yyMMdd"))));
    const QDir desktop(QDir::home().filePath(QStringLiteral("Desktop")));
    // Without a Desktop folder in the home directory only the bare file name is proposed.
    const QString proposed = desktop.exists() ? desktop.filePath(suggested) : suggested;
    const FileDialogAnswer answer = get_save_file_name(this, pdf ? QStringLiteral("Save PDF") : QStringLiteral("Save HTML Report"),
                                                       proposed, pdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("HTML (*.html)"));
    if (answer.path.isEmpty())
        return QString();
    const QString full = with_suffix(answer.path, pdf ? QStringLiteral(".pdf") : QStringLiteral(".html"));
    const QFileInfo info(full);
    // The user may have typed another name, so it is cleaned again; the chosen folder is left as
    // it is.
    const QString name = aic_sanitize_filename(info.fileName(), pdf ? QStringLiteral("AI_Center_Report.pdf")
                                                                    : QStringLiteral("AI_Center_Report.html"));
    return info.dir().filePath(name);
}

void AICCenterTab::export_pdf()
{
    if (!data_.merged) {
        show_warning(this, QStringLiteral("Load both files first."), QStringLiteral("Missing"));
        return;
    }
    const std::string center = current_center();
    const QString path = _choose_report_path(true, center);
    if (path.isEmpty())
        return;
    // The success message comes after this block, so it appears only when nothing was thrown.
    try {
        _export_pdf_impl(path, center, _selected_traits(), _selected_extras());
    } catch (const std::exception &e) {
        show_critical(this, QString::fromUtf8(e.what()), QStringLiteral("PDF Error"));
        return;
    }
    show_information(this, QStringLiteral("Saved:\n") + path, QStringLiteral("Done"));
}

void AICCenterTab::export_html()
{
    if (!data_.merged) {
        show_warning(this, QStringLiteral("Load both files first."), QStringLiteral("Missing"));
        return;
    }
    const std::string center = current_center();
    const QString path = _choose_report_path(false, center);
    if (path.isEmpty())
        return;
    try {
        _export_html_impl(path, center, _selected_traits(), _selected_extras());
    } catch (const std::exception &e) {
        show_critical(this, QString::fromUtf8(e.what()), QStringLiteral("HTML Error"));
        return;
    }
    show_information(this, QStringLiteral("Saved:\n") + path, QStringLiteral("Done"));
}

void AICCenterTab::_export_pdf_impl(const QString &path, const std::string &center, const std::vector<std::string> &traits,
                                    const std::vector<std::string> &extras)
{
    if (!data_.merged)
        throw std::runtime_error("Load both files first.");
    // Charts are drawn here on the interface thread; the pages are laid out on a worker.
    std::map<std::string, QImage> radars;
    // The summary covers all centers at once; the center name only decides which one the chart is
    // drawn for.
    for (const std::string &c : aic_report_centers(data_.centers, center))
        radars.emplace(c, aic_render_radar_image(_compute_center_summary(traits), AicRadarKind::Pdf, c));
    AicPdfInput in;
    // Points into data_ rather than copying the table, so the merged data must stay unchanged
    // until the report is written.
    in.merged = &*data_.merged;
    in.centers = data_.centers;
    in.center = center;
    in.traits = traits;
    in.extras = extras;
    in.font = pdf_font_;
    // Runs while the pages are laid out and only encodes images that are already drawn. at()
    // throws for a center that was not drawn above, so both sides have to use the same center
    // list.
    in.write_radar = [&radars](const std::string &c, const QString &png) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        radars.at(c).save(&buffer, "PNG");
        save_file_atomic(png, bytes);
    };
    // The work refers to local variables, so this call must not return before the writing has
    // ended.
    run_busy_step(this, QStringLiteral("Writing the PDF..."), [&] { aic_write_pdf_report(path, in); });
}

void AICCenterTab::_export_html_impl(const QString &path, const std::string &center, const std::vector<std::string> &traits,
                                     const std::vector<std::string> &extras)
{
    if (!data_.merged)
        throw std::runtime_error("Load both files first.");
    // Charts are drawn here on the interface thread; the page is built on a worker.
    const std::vector<std::string> shown = aic_report_centers(data_.centers, center);
    std::map<std::string, QString> radars;
    for (const std::string &c : shown)
        radars.emplace(c, _render_radar_base64(c, traits));
    // A chart that compares centers is drawn only when more than one is shown; with a single
    // center the string stays empty.
    const QString all_radar = shown.size() > 1 ? _render_all_centers_radar_base64(shown, traits) : QString();
    AicReportInput in;
    in.merged = &*data_.merged;
    in.centers = data_.centers;
    in.center = center;
    in.traits = traits;
    in.extras = extras;
    // The traits argument is ignored because the charts were already drawn with the same traits.
    // An unknown center gives an empty string here, unlike the PDF callback, which throws.
    in.center_radar = [&radars](const std::string &c, const std::vector<std::string> &) {
        const auto it = radars.find(c);
        return it != radars.end() ? it->second : QString();
    };
    in.all_radar = [&all_radar](const std::vector<std::string> &, const std::vector<std::string> &) { return all_radar; };
    run_busy_step(this, QStringLiteral("Writing the web report..."), [&] { aic_write_html_report(path, in); });
}

// Throws without data; during an upload that becomes a failed notice, because the upload calls
// this itself.
nlohmann::ordered_json AICCenterTab::_build_aic_summary_json() const
{
    if (!data_.merged)
        throw std::runtime_error("Load both files first.");
    return aic_build_summary_json(*data_.merged);
}

// An installed hook replaces everything below, including the checks for data and host, so it is
// called even on an empty tab.
void AICCenterTab::_ask_aic_hub_update()
{
    if (hub_hook()) {
        hub_hook()(*this);
        return;
    }
    // With no rows there is nothing to offer, so it ends without a question or a note.
    if (!data_.merged || data_.merged->row_count() == 0)
        return;
    const HubSettings settings = load_hub_settings();
    // Without a host there is nothing to upload to: a question would only end in an error.
    if (settings.api_host.trimmed().isEmpty()) {
        hub_note_->setText(QStringLiteral("Velmora upload off: no Velmora API host is configured."));
        hub_note_->show();
        return;
    }
    // Removes the note that an earlier call may have left while no host was set.
    hub_note_->hide();
    // The check above looks at api_host, but the user is shown web_host.
    if (ask_yes_no(this, aic_update_question(settings.web_host), QString::fromLatin1(VELMORA_UPDATE_TITLE)))
        _upload_aic_to_velmora();
}

void AICCenterTab::_upload_aic_to_velmora()
{
    // The settings are loaded again after the answer, so the upload uses what is stored at that
    // moment.
    const HubSettings settings = load_hub_settings();
    // Each line is written as UTF-8 and flushed at once, so progress is visible while the upload
    // is still running.
    const LogFn out = [](const QString &line) {
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    // The summary is passed as a function and built inside the upload, where its errors are
    // reported like any other failure.
    const HubNotice notice = upload_aic_summary([this] { return _build_aic_summary_json(); }, settings, out);
    if (notice.icon == HubNotice::Icon::Information)
        show_information(this, notice.text, notice.title);
    else if (notice.icon == HubNotice::Icon::Warning)
        show_warning(this, notice.text, notice.title);
}

} // namespace quellin

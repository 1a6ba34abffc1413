/*
 * Declares the dashboard tab, whose methods all work on one shared data_ object. Loading a file
 * fills data_, a merge follows when both files are there, and the table, radar and report methods
 * take the center and traits as arguments, which refresh_view reads from the widgets. The table
 * methods need merged data, so code that calls them directly has to load both files first.
 */
#pragma once

#include "tools/ai_center/aic_data.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <nlohmann/json.hpp>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace QtCharts {
class QChartView;
}

namespace quellin {

class AICCheckListWidget;
class AICTableModel;
class CopyableTableView;

// The AI center dashboard: two input files, scores per center, boar ranking and reports.
class AICCenterTab : public QWidget {
    Q_OBJECT
public:
    explicit AICCenterTab(const QString &base_path = QString(), QWidget *parent = nullptr);

    // Replaces the Velmora question after each merge (tests); returns the previous hook.
    using HubHook = std::function<void(AICCenterTab &)>;
    // Static, so a hook belongs to the class and not to one tab. A caller that needs it for a
    // short time must set the returned hook again afterwards.
    static HubHook set_hub_hook(HubHook hook);

    // Refers to the live state, not a snapshot: the next load changes what the caller sees. The
    // merged table in it stays unset until both files are loaded.
    const AICAppData &data() const { return data_; }
    // Returns the ticked traits in list order, cut to the radar limit, so it can be shorter than
    // what the check list itself reports.
    std::vector<std::string> _selected_traits() const;
    std::vector<std::string> _selected_extras() const;
    std::string current_center() const;
    AicCenterSummary _compute_center_summary(const std::vector<std::string> &traits) const;
    Table _make_result_table(const std::string &center, const std::vector<std::string> &traits) const;
    Table _make_ranking_table(const std::string &center, const std::vector<std::string> &traits,
                              const std::vector<std::string> &extras) const;
    nlohmann::ordered_json _build_aic_summary_json() const;

    // Also called while the tab is being built, with no traits and before any data exists.
    void _draw_radar(const std::string &center, const std::vector<std::string> &traits);
    void _export_pdf_impl(const QString &path, const std::string &center, const std::vector<std::string> &traits,
                          const std::vector<std::string> &extras);
    void _export_html_impl(const QString &path, const std::string &center, const std::vector<std::string> &traits,
                           const std::vector<std::string> &extras);
    void _render_radar_png(const std::string &center, const std::vector<std::string> &traits, const QString &path) const;
    QString _render_radar_base64(const std::string &center, const std::vector<std::string> &traits) const;
    QString _render_all_centers_radar_base64(const std::vector<std::string> &centers,
                                             const std::vector<std::string> &traits) const;

    // Widgets for tests.
    QComboBox *center_choice() const { return center_combo_; }
    AICCheckListWidget *trait_list() const { return trait_list_; }
    AICCheckListWidget *extra_list() const { return extra_list_; }
    QPushButton *refresh_button() const { return refresh_button_; }
    QPushButton *pdf_button() const { return pdf_button_; }
    QPushButton *html_button() const { return html_button_; }
    AICTableModel *result_model() const { return result_model_; }
    AICTableModel *ranking_model() const { return ranking_model_; }
    QtCharts::QChartView *chart_view() const { return chart_view_; }
    QLabel *hub_note() const { return hub_note_; }
    // Any number other than 1 gives the field of File 2.
    QLineEdit *path_field(int file) const { return file == 1 ? path1_ : path2_; }

    // Loads a file without the open dialog (the column dialog still runs).
    void load_file(int file, const QString &path);

public slots:
    void download_template_1();
    void download_template_2();
    void upload_file1();
    void upload_file2();
    void refresh_view();
    void export_pdf();
    void export_html();
    void fill_snapshot_sample();

private:
    void _build_ui();
    QWidget *_build_left_panel();
    QWidget *_build_right_panel();
    void _download_template(int file);
    void _try_build_merged();
    void _ask_aic_hub_update();
    void _upload_aic_to_velmora();
    QString _choose_report_path(bool pdf, const std::string &center);

    QString base_path_;
    // Set once in the constructor, before the widgets are built.
    QString pdf_font_;
    // Holds the prepared tables, their paths and columns, and the merge made from them. Replacing
    // df1 or df2 must be followed by _try_build_merged, or merged and centers still describe the
    // old file.
    AICAppData data_;
    // Read-only display of the loaded path, set after the file was prepared and not while the user
    // is choosing.
    QLineEdit *path1_ = nullptr;
    QLineEdit *path2_ = nullptr;
    QComboBox *center_combo_ = nullptr;
    AICCheckListWidget *trait_list_ = nullptr;
    AICCheckListWidget *extra_list_ = nullptr;
    QPushButton *refresh_button_ = nullptr;
    QPushButton *pdf_button_ = nullptr;
    QPushButton *html_button_ = nullptr;
    QLabel *hub_note_ = nullptr; // says why no upload is offered
    QtCharts::QChartView *chart_view_ = nullptr;
    // The models belong to the tab and not to the views, which merely show them; a refresh
    // replaces the table inside and keeps the model object.
    AICTableModel *result_model_ = nullptr;
    AICTableModel *ranking_model_ = nullptr;
    CopyableTableView *result_view_ = nullptr;
    CopyableTableView *ranking_view_ = nullptr;
};

} // namespace quellin

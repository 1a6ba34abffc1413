#pragma once
#include "tools/boar_usage/boar_data.h"

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QSpinBox;

class QSplitter;
class QResizeEvent;

namespace quellin {

class CopyableTableView;
class TableViewModel;
class WatermarkLabel;

// The boar usage monitor: usage count per boar from an uploaded mating-record workbook,
// flagged from a threshold, with a cull list and PDF or Excel export.
class UsedBoarTab : public QWidget {
    Q_OBJECT
public:
    explicit UsedBoarTab(const QString &base_path = QString(), QWidget *parent = nullptr);

    const BoarData &data() const { return data_; }
    TableViewModel *records_model() const { return records_model_; }
    TableViewModel *summary_model() const { return summary_model_; }
    QSpinBox *threshold_spin() const { return threshold_; }
    QPlainTextEdit *cull_edit() const { return cull_edit_; }
    const QString &last_folder() const { return last_folder_; }
    CopyableTableView *summary_view() const { return summary_view_; }

    // Loads records as the upload does after the column assignment (also the picture's
    // sample data).
    void set_records(const Table &records, const QString &folder = QString());

public slots:
    void download_template();
    void load_excel();
    void run_summary();
    void export_result();
    void reset_all();
    void add_to_cull();
    void clear_cull_list();
    // Sample records for `quellin --snapshot`.
    void fill_snapshot_sample();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _run_and_show();
    // Gives the summary table the width its columns need and the cull panel its own,
    // the records table the rest, so the decision columns are in view.
    void _fit_tables();
    void _export_pdf(const QString &path);
    void _export_excel(const QString &path);

    BoarData data_;
    QString last_folder_;
    TableViewModel *records_model_ = nullptr;
    TableViewModel *summary_model_ = nullptr;
    CopyableTableView *records_view_ = nullptr;
    CopyableTableView *summary_view_ = nullptr;
    QSplitter *body_ = nullptr;
    QSplitter *tables_ = nullptr;
    QWidget *side_ = nullptr;
    QSpinBox *threshold_ = nullptr;
    QPlainTextEdit *cull_edit_ = nullptr;
    WatermarkLabel *watermark_ = nullptr;
};

} // namespace quellin

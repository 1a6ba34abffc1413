#pragma once
#include "tools/carcass_grade/grade_sheet.h"

#include <QWidget>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTextEdit;
class QToolBar;

namespace quellin {

class GradePlotCanvas;
struct PlotPoint;

// The working sheet of the carcass grade tool: an editable table of carcasses, the
// calculation of grades and dressing percentages, a scatter plot, a summary, files and,
// with a store path, saving into the grade store.
class BaseGradeAnalysisWidget : public QWidget {
    Q_OBJECT
public:
    BaseGradeAnalysisWidget(QWidget *parent, const std::optional<QString> &db_path, const QString &label_prefix);

    void add_row();
    void delete_selected_rows();
    void add_example_row();
    std::vector<GradeRow> read_records_from_table() const;
    QString _determine_grade(const PigRecord &record, const QString &carcass_type, const QString &typed_sex,
                             const QString &typed_grade) const;
    void recompute_and_redraw();
    void update_summary(const std::vector<GradeRow> &rows, const QStringList &grades);
    void load_data();
    void save_data();
    void save_template_xlsx();
    void save_to_db();
    void on_point_clicked(const PlotPoint &point);

    // Replaces the table with rows of cell texts.
    void set_rows(const std::vector<QStringList> &rows);
    std::vector<QStringList> table_texts() const;
    QString carcass_type() const;
    void set_carcass_type(const QString &type);

    QTableWidget *table() const { return table_; }
    GradePlotCanvas *canvas() const { return canvas_; }
    QTextEdit *summary() const { return summary_; }
    QPushButton *db_button() const { return db_button_; }
    const std::optional<QString> &db_path() const { return db_path_; }

signals:
    // Rows of `farm` were stored.
    void saved_to_db(const QString &farm);

private:
    QWidget *_build_buttons();
    QToolBar *_build_toolbar();
    void _set_cell(int row, int column, const QString &text, bool read_only);
    QString _cell_text(int row, int column) const;
    void _post_load_validation();

    std::optional<QString> db_path_;
    QString prefix_;
    QComboBox *type_combo_ = nullptr;
    QTableWidget *table_ = nullptr;
    GradePlotCanvas *canvas_ = nullptr;
    QTextEdit *summary_ = nullptr;
    QPushButton *db_button_ = nullptr;
};

} // namespace quellin

/*
 * Declares a tab that takes in two lists and gives out a results table and a summary, each of the
 * four held as an optional whose emptiness means not loaded or not computed. The setters put in
 * lists without dialogs, while the slots also serve the buttons. New input through a setter
 * empties the results and the summary again.
 */
#pragma once
#include "core/table.h"
#include "tools/intact_male/intact_male_lists.h"

#include <QString>
#include <QWidget>
#include <optional>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;

namespace quellin {

// Forward declarations are enough for the pointers and references below; code that uses the
// members of these types needs their full headers.
class NonCastrationTableModel;
class PinnedColumns;
class WatermarkLabel;
struct XlsxWorkbook;

// Intact male selection: which litters due in each ISO week keep their male piglets
// uncastrated, from a due list and the evaluation's selection list.
class NonCastrationTab : public QWidget {
    Q_OBJECT
public:
    explicit NonCastrationTab(const QString &base_path = QString(), QWidget *parent = nullptr);

    const std::optional<Table> &due_list() const { return due_list_; }
    const std::optional<SelectionMap> &selection_map() const { return selection_map_; }
    const std::optional<Table> &results() const { return results_; }
    const std::optional<Table> &summary() const { return summary_; }
    // The tab keeps ownership of the model, view and widgets returned from here on; callers must
    // not delete them.
    NonCastrationTableModel *model() const { return model_; }
    QTableView *view() const { return view_; }
    QDateEdit *start_edit() const { return start_edit_; }
    QDateEdit *end_edit() const { return end_edit_; }
    QComboBox *breed_combo() const { return breed_combo_; }
    QPushButton *compute_button() const { return compute_button_; }
    QPushButton *download_button() const { return download_button_; }
    QLabel *due_file_label() const { return due_file_label_; }
    QLabel *due_rows_label() const { return due_rows_label_; }
    QLabel *selection_file_label() const { return sel_file_label_; }
    QLabel *selection_rows_label() const { return sel_rows_label_; }
    QLabel *displayed_label() const { return displayed_label_; }

    // Takes a built due list or selection map as the uploads do after reading.
    void set_due_list(const Table &due_list, const QString &path);
    // Both arguments have to come from the same source: the map supplies the indexes, while raw
    // supplies the row count in the label.
    void set_selection(const Table &raw, const SelectionMap &map, const QString &path);

public slots:
    void on_download_due_template();
    void on_load_due_file();
    void on_download_selection_template();
    void on_load_selection_file();
    void on_compute_and_recommend();
    void on_download_results_xlsx();
    // Sample lists, computed, for `quellin --snapshot`.
    void fill_snapshot_sample();

private:
    QWidget *_build_due_box();
    QWidget *_build_selection_box();
    QWidget *_build_range_box();
    QWidget *_build_compute_box();
    void _show_table(const Table &table);
    void _clear_results();
    void _update_buttons();
    void _save_template(const QString &title, const QString &proposed, const XlsxWorkbook &book);

    std::optional<Table> due_list_;
    std::optional<Table> selection_raw_;
    std::optional<SelectionMap> selection_map_;
    // Set together by a compute run and reset together by _clear_results, so neither describes a
    // run the other does not.
    std::optional<Table> results_;
    std::optional<Table> summary_;

    // The model and widgets are created during construction under this tab as their direct or
    // indirect parent, so Qt deletes them and no destructor is declared.
    NonCastrationTableModel *model_ = nullptr;
    QTableView *view_ = nullptr;
    PinnedColumns *pinned_ = nullptr;
    QDateEdit *start_edit_ = nullptr;
    QDateEdit *end_edit_ = nullptr;
    QComboBox *breed_combo_ = nullptr;
    QPushButton *compute_button_ = nullptr;
    QPushButton *download_button_ = nullptr;
    QLabel *due_file_label_ = nullptr;
    QLabel *due_rows_label_ = nullptr;
    QLabel *sel_file_label_ = nullptr;
    QLabel *sel_rows_label_ = nullptr;
    QLabel *displayed_label_ = nullptr;
    WatermarkLabel *watermark_ = nullptr;
};

} // namespace quellin

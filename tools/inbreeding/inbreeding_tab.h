/*
 * Declares a widget that owns one InbreedingSession and the controls that act on it. The slots
 * change the session or read from it, and apply_filter carries its computed pairs into the table
 * model. The accessors expose the inner widgets and the session, so other code can drive the page
 * as a user would.
 */
#pragma once
#include "kinship/inbreeding_session.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace quellin {

class CopyableTableView;
class InbTableModel;
class WatermarkLabel;

// The inbreeding calculator: kinship of every candidate boar and sow from a pedigree, a
// filterable grid with advice, exports and the mating plan.
class InbreedingTab : public QWidget {
    Q_OBJECT
public:
    explicit InbreedingTab(const QString &base_path = QString(), QWidget *parent = nullptr);

    // Gives write access to the session. Changes made through it do not refresh the grid or the
    // breed list; call apply_filter() afterwards to show new pairs.
    InbreedingSession &session() { return session_; }
    InbTableModel *model() const { return model_; }
    QComboBox *breed_combo() const { return breed_combo_; }
    QCheckBox *julia_check() const { return julia_check_; }
    QLineEdit *find_edit() const { return find_edit_; }
    QDoubleSpinBox *min_f_spin() const { return min_f_; }
    QSpinBox *top_n_spin() const { return top_n_; }
    QCheckBox *sort_desc_check() const { return sort_desc_; }
    QSpinBox *max_per_boar_spin() const { return max_per_boar_; }
    QLabel *status_label() const { return status_; }
    const QString &find_text() const { return find_text_; }

public slots:
    void on_load_pedigree();
    void on_load_boars();
    void on_load_sows();
    void on_compute();
    // Public because it is also the way to make changed filter widgets take effect from code.
    void apply_filter();
    void on_find();
    void on_find_clear();
    void on_toggle_julia(bool on);
    void on_export_visible();
    void on_export_all();
    void on_export_individual_F();
    void on_mating_plan();
    // A small computed pedigree for `quellin --snapshot`.
    void fill_snapshot_sample();

public:
    CopyableTableView *grid_view() const { return view_; }

private:
    void _load_ids(bool boars);
    void _refill_breeds();
    void _after_load(bool clear_find_box);
    QString _breed_tag() const;

    InbreedingSession session_;
    // The search in force, in lower case; empty means no search. It can differ from the text in
    // find_edit_.
    QString find_text_;
    InbTableModel *model_ = nullptr;
    CopyableTableView *view_ = nullptr;
    QComboBox *breed_combo_ = nullptr;
    QCheckBox *julia_check_ = nullptr;
    QLineEdit *find_edit_ = nullptr;
    QDoubleSpinBox *min_f_ = nullptr;
    QSpinBox *top_n_ = nullptr;
    QCheckBox *sort_desc_ = nullptr;
    QSpinBox *max_per_boar_ = nullptr; // 0: no limit
    QLabel *status_ = nullptr;
    WatermarkLabel *watermark_ = nullptr;
};

} // namespace quellin

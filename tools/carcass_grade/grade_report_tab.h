#pragma once
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class QComboBox;
class QTableWidget;
class QTextEdit;

namespace quellin {

class ReportPlotCanvas;

// What the grade store holds for one farm, by slaughter date or by year.
class GradeReportTab : public QWidget {
    Q_OBJECT
public:
    GradeReportTab(QWidget *parent, const QString &db_path);

    void reload_farm_list(const std::optional<QString> &farm_to_select = std::nullopt);
    void on_farm_changed();
    void on_year_changed();
    void generate_report();
    void export_to_excel();

    QComboBox *farm_combo() const { return farm_; }
    QComboBox *slaughterhouse_combo() const { return slaughterhouse_; }
    QComboBox *year_combo() const { return year_; }
    QComboBox *month_combo() const { return month_; }
    QTableWidget *table() const { return table_; }
    ReportPlotCanvas *canvas() const { return canvas_; }
    QTextEdit *summary() const { return summary_; }

private:
    void _clear_all();
    void _show_rows(const std::vector<QStringList> &rows);
    // Runs a store read; a failure shows one message and returns false.
    template <typename F> bool _guard(F &&read);

    QString db_path_;
    QComboBox *farm_ = nullptr;
    QComboBox *slaughterhouse_ = nullptr;
    QComboBox *year_ = nullptr;
    QComboBox *month_ = nullptr;
    QTableWidget *table_ = nullptr;
    ReportPlotCanvas *canvas_ = nullptr;
    QTextEdit *summary_ = nullptr;
    bool filling_ = false;     // choices are being refilled: their signals wait
    bool generating_ = false;  // a report is being made off the interface thread
    bool regenerate_ = false;  // and a choice changed meanwhile
};

} // namespace quellin

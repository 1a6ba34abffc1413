/*
 * Declares the calculator widget and the two enumerations that identify its inputs and results.
 * The enumerators serve as positions in the widget arrays, so code outside can set an input or
 * read a label by name without knowing the layout. Setting an input leads to recalculate through
 * the spin box's change signal.
 */
#pragma once
#include "tools/pyramid/pyramid_math.h"

#include <QString>
#include <QWidget>
#include <array>

class QAbstractSpinBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QTabWidget;
class QTextBrowser;

namespace quellin {

// `Count` gives the array size and must stay last. A new enumerator also needs a row in a tier
// box, or its array entry remains null.
enum class PyramidInput { GgpSows, GgpReplacement, GgpMsy, GgpSelection, GpReplacement, GpMsy, GpSelection,
                          PsReplacement, PsMsy, Count };
enum class PyramidOutput { GgpNeed, GgpFemalePiglets, GgpSupply, GpSows, GpNeed, GpFemalePiglets, GpSupply,
                           PsSows, PsNeed, PsFemalePiglets, PsMarketPigs, Count };

// The breeding pyramid calculator: herd sizes of the GGP, GP and PS tiers, recomputed on
// every change of an input.
class PyramidCalculatorTab : public QWidget {
    Q_OBJECT
public:
    explicit PyramidCalculatorTab(const QString &base_path = QString(), QWidget *parent = nullptr);

    // Returns the common base class because the sow count uses a different spin box type from the
    // rest. `Count` is not a valid argument, as it would index past the end.
    QAbstractSpinBox *input(PyramidInput which) const { return inputs_[static_cast<int>(which)]; }
    void set_input(PyramidInput which, double value);
    QLabel *output(PyramidOutput which) const { return outputs_[static_cast<int>(which)]; }
    PyramidInputs current_inputs() const;
    QTabWidget *tabs() const { return tabs_; }
    QTextBrowser *explanation() const { return explanation_; }
    QLabel *logo() const { return logo_; }
    QLabel *credit() const { return credit_; }

public slots:
    void recalculate();
    // Example figures for `quellin --snapshot`.
    void fill_snapshot_sample();

private:
    QWidget *_build_calculator();
    QGroupBox *_build_ggp_box(QWidget *parent);
    QGroupBox *_build_gp_box(QWidget *parent);
    QGroupBox *_build_ps_box(QWidget *parent);
    QAbstractSpinBox *_make_input(PyramidInput which, QWidget *parent);
    // `green` is false for the sow counts of the lower two tiers.
    QLabel *_make_output(PyramidOutput which, QWidget *parent, bool green = true);
    double _value(PyramidInput which) const;

    // The pointers do not own anything: Qt's parent-child tree deletes the widgets. They start as
    // null and are filled while the constructor builds the tiers.
    std::array<QAbstractSpinBox *, static_cast<int>(PyramidInput::Count)> inputs_{};
    std::array<QLabel *, static_cast<int>(PyramidOutput::Count)> outputs_{};
    QTabWidget *tabs_ = nullptr;
    QTextBrowser *explanation_ = nullptr;
    QLabel *logo_ = nullptr;
    QLabel *credit_ = nullptr;
};

} // namespace quellin

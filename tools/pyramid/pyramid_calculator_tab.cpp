/*
 * Builds the calculator page, the explanation page and the labels around them, and keeps the shown
 * results in step with the inputs. Each tier box creates its spin boxes and labels through two
 * helpers, which also file them in arrays by enumerator. A changed spin box triggers a full
 * recalculation: all inputs are read, passed through compute_pyramid and written back as text. The
 * arrays must be completely filled before the first recalculation, which is why the constructor
 * runs it last.
 */
#include "tools/pyramid/pyramid_calculator_tab.h"

#include "core/number_format.h"
#include "common/app_logo.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace quellin {

namespace {

// Upper limit for the sow count and for the MSY inputs; it must fit an int because QSpinBox works
// with int.
constexpr int MAX_COUNT = 10'000'000;

// Set once on the calculator page and inherited by the three boxes inside it. The second rule is
// needed to bring labels and inputs back to 11pt normal type beside the large bold titles. Labels
// with their own style sheet add colours to this without losing the font size.
const char *const BOX_STYLE = "QGroupBox { font-size: 14pt; font-weight: bold; }"
                              "QGroupBox::title { color: #00d4ff; }"
                              "QGroupBox QLabel, QGroupBox QSpinBox, QGroupBox QDoubleSpinBox"
                              " { font-size: 11pt; font-weight: normal; }"
                              // Three tiers side by side in 1100 px: the inputs' text keeps
                              // close to its frame.
                              "QGroupBox QSpinBox, QGroupBox QDoubleSpinBox { padding-left: 4px; padding-right: 20px; }";
const char *const HIGHLIGHT_STYLE = "background: #003320; color: #00ff41; border-radius: 3px; padding: 2px 4px;";
const char *const RESULT_STYLE = "color: #00ff41;";

// Fixed text, not derived from compute_pyramid, so a change to a formula there does not show up
// here. It is decoded with fromUtf8 because of the bullets and multiplication signs.
const char *const EXPLANATION_HTML =
    "<h3>GGP</h3>"
    "<p>\u2022 Annual Replacement Need = Sow Count \u00d7 Replacement Rate</p>"
    "<p>\u2022 Annual Female Piglets = MSY \u00d7 50% \u00d7 Sow Count</p>"
    "<p>\u2022 Supplyable Heads = Annual Female Piglets \u00d7 Selection Rate</p>"
    "<br>"
    "<h3>GP</h3>"
    "<p>\u2022 Sow Count = (GGP Supplyable Heads / GP Replacement Rate) \u00d7 80%</p>"
    "<p>\u2022 Annual Female Piglets = MSY \u00d7 50% \u00d7 Sow Count</p>"
    "<p>\u2022 Supplyable Heads = Annual Female Piglets \u00d7 Selection Rate</p>"
    "<br>"
    "<h3>PS</h3>"
    "<p>\u2022 Sow Count = (GP Supplyable Heads / PS Replacement Rate) \u00d7 80%</p>"
    "<p>\u2022 Annual Female Piglets = MSY \u00d7 50% \u00d7 Sow Count</p>"
    "<p>\u2022 Annual Total Market Pigs = MSY \u00d7 Sow Count</p>";

// Makes the label that stands out at the top of a tier's results. The parent owns it, so callers
// only place it in a form.
QLabel *highlighted(const char *text, QWidget *parent)
{
    auto *label = new QLabel(QString::fromUtf8(text), parent);
    label->setStyleSheet(QString::fromUtf8(HIGHLIGHT_STYLE));
    return label;
}

// The inputs and the results of a tier are two forms, one above the other, so that the
// long result labels do not widen the input rows: the three tiers then fit the window's
// 1100 px.
std::pair<QFormLayout *, QFormLayout *> tier_forms(QGroupBox *box)
{
    // Passing `box` installs this as the box's layout. The two forms have no parent until
    // addLayout hands them over, so the returned pointers are for filling only and must not be
    // deleted.
    auto *column = new QVBoxLayout(box);
    // Narrow side margins leave the figures their room in the window's 1100 px.
    const QMargins m = column->contentsMargins();
    column->setContentsMargins(5, m.top(), 5, m.bottom());
    auto *inputs = new QFormLayout;
    auto *results = new QFormLayout;
    // A figure never breaks inside ("12,500 / heads"): without room beside its label it
    // moves whole onto the line below.
    results->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    results->setRowWrapPolicy(QFormLayout::WrapLongRows);
    column->addLayout(inputs);
    column->addSpacing(QFontMetrics(box->font()).height() + 8); // one empty row
    column->addLayout(results);
    // Takes up the spare height at the bottom, so the forms stay at the top although the tiers
    // have different numbers of input rows.
    column->addStretch(1);
    return {inputs, results};
}

} // namespace

// The order of the steps matters: `tabs_` has to exist before the page that uses it as parent, and
// every input and output before the closing recalculation.
PyramidCalculatorTab::PyramidCalculatorTab(const QString &base_path, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    logo_ = new QLabel(this);
    const QPixmap logo = app_logo(base_path);
    // Without a picture the label is hidden but still created, so logo() returns a valid pointer
    // in both cases.
    if (!logo.isNull())
        logo_->setPixmap(logo.scaledToHeight(40, Qt::SmoothTransformation));
    else
        logo_->hide();
    layout->addWidget(logo_, 0, Qt::AlignLeft);

    tabs_ = new QTabWidget(this);
    // _build_calculator reads `tabs_` as the page's parent, so the tab widget must already be
    // assigned here.
    tabs_->addTab(_build_calculator(), QStringLiteral("Calculator"));
    explanation_ = new QTextBrowser(tabs_);
    explanation_->setReadOnly(true);
    explanation_->setHtml(QString::fromUtf8(EXPLANATION_HTML));
    tabs_->addTab(explanation_, QStringLiteral("Explanation"));
    layout->addWidget(tabs_, 1);

    credit_ = new QLabel(QStringLiteral("Developed by Tamsk"), this);
    credit_->setStyleSheet(
        QStringLiteral("color: rgba(0, 0, 0, 0.12); font-size: 9pt; font-style: italic; padding-left: 6px;"));
    // Mouse events over the credit pass to the widget behind it.
    credit_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(credit_, 0, Qt::AlignLeft | Qt::AlignBottom);

    // The spin boxes start at 0 and have sent no change signal yet, so without this call the
    // result labels would stay blank until the first edit.
    recalculate();
}

// The style sheet goes on the page, not on the single boxes, so one string covers all three tiers.
// The boxes are added from left to right in the order in which supply flows down.
QWidget *PyramidCalculatorTab::_build_calculator()
{
    auto *page = new QWidget(tabs_);
    page->setStyleSheet(QString::fromUtf8(BOX_STYLE));
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    row->addWidget(_build_ggp_box(page));
    row->addWidget(_build_gp_box(page));
    row->addWidget(_build_ps_box(page));
    return page;
}

// This is the only tier with a typed sow count; the other two receive theirs from the supply of
// the tier above.
QGroupBox *PyramidCalculatorTab::_build_ggp_box(QWidget *parent)
{
    auto *box = new QGroupBox(QStringLiteral("GGP"), parent);
    const auto [form, results] = tier_forms(box);
    form->addRow(QStringLiteral("Sow Count:"), _make_input(PyramidInput::GgpSows, box));
    form->addRow(QStringLiteral("Replacement Rate (%):"), _make_input(PyramidInput::GgpReplacement, box));
    form->addRow(QStringLiteral("MSY:"), _make_input(PyramidInput::GgpMsy, box));
    form->addRow(QStringLiteral("Selection Rate (%):"), _make_input(PyramidInput::GgpSelection, box));
    results->addRow(highlighted("Annual Replacement Need:", box), _make_output(PyramidOutput::GgpNeed, box));
    results->addRow(QStringLiteral("Annual Female Piglets:"), _make_output(PyramidOutput::GgpFemalePiglets, box));
    results->addRow(QStringLiteral("Supplyable Heads:"), _make_output(PyramidOutput::GgpSupply, box));
    return box;
}

// The sow count is a result here, so it is a label in the lower form and has no input. It passes
// false to leave out the green text, since its caption is already highlighted.
QGroupBox *PyramidCalculatorTab::_build_gp_box(QWidget *parent)
{
    auto *box = new QGroupBox(QStringLiteral("GP"), parent);
    const auto [form, results] = tier_forms(box);
    form->addRow(QStringLiteral("Replacement Rate (%):"), _make_input(PyramidInput::GpReplacement, box));
    form->addRow(QStringLiteral("MSY:"), _make_input(PyramidInput::GpMsy, box));
    form->addRow(QStringLiteral("Selection Rate (%):"), _make_input(PyramidInput::GpSelection, box));
    results->addRow(highlighted("Sow Count:", box), _make_output(PyramidOutput::GpSows, box, false));
    results->addRow(QStringLiteral("Annual Replacement Need:"), _make_output(PyramidOutput::GpNeed, box));
    results->addRow(QStringLiteral("Annual Female Piglets:"), _make_output(PyramidOutput::GpFemalePiglets, box));
    results->addRow(QStringLiteral("Supplyable Heads:"), _make_output(PyramidOutput::GpSupply, box));
    return box;
}

// The last tier supplies no further tier, so it has no selection rate and ends with market pigs
// instead of supplyable heads.
QGroupBox *PyramidCalculatorTab::_build_ps_box(QWidget *parent)
{
    auto *box = new QGroupBox(QStringLiteral("PS"), parent);
    const auto [form, results] = tier_forms(box);
    form->addRow(QStringLiteral("Replacement Rate (%):"), _make_input(PyramidInput::PsReplacement, box));
    form->addRow(QStringLiteral("MSY:"), _make_input(PyramidInput::PsMsy, box));
    results->addRow(highlighted("Sow Count:", box), _make_output(PyramidOutput::PsSows, box, false));
    results->addRow(QStringLiteral("Annual Replacement Need:"), _make_output(PyramidOutput::PsNeed, box));
    results->addRow(QStringLiteral("Annual Female Piglets:"), _make_output(PyramidOutput::PsFemalePiglets, box));
    results->addRow(QStringLiteral("Annual Total Market Pigs:"), _make_output(PyramidOutput::PsMarketPigs, box));
    return box;
}

// Creates the spin box for one input, connects it to recalculate and files it under its
// enumerator. The sow count gets an integer box, all other inputs a double box; _value and
// set_input depend on there being just these two kinds.
QAbstractSpinBox *PyramidCalculatorTab::_make_input(PyramidInput which, QWidget *parent)
{
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    QAbstractSpinBox *spin = nullptr;
    if (which == PyramidInput::GgpSows) {
        auto *box = new QSpinBox(parent);
        // The range is set before connecting and includes the initial 0, so no signal is sent
        // during construction. This matters because recalculate reads every input, and some array
        // entries are still null at this point.
        box->setRange(0, MAX_COUNT);
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, &PyramidCalculatorTab::recalculate);
        spin = box;
    } else {
        // Whatever is not an MSY counts as a percentage limited to 100. A new input that is not a
        // rate has to be added to this condition.
        const bool rate = which != PyramidInput::GgpMsy && which != PyramidInput::GpMsy && which != PyramidInput::PsMsy;
        auto *box = new QDoubleSpinBox(parent);
        // Without decimals the box rounds what it is given, so a rate of 40.6 set from code
        // becomes 41.
        box->setDecimals(0);
        box->setRange(0, rate ? 100 : MAX_COUNT);
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &PyramidCalculatorTab::recalculate);
        spin = box;
    }
    // The locale is fixed so that digit grouping looks the same whatever the system settings:
    // 10000000 appears as 10,000,000.
    spin->setLocale(korean);
    // Room for eight digits and separators; wider when the window has it. The range's own
    // ten digits would push the three tiers past the window's width.
    spin->setMinimumWidth(100);
    spin->setGroupSeparatorShown(true);
    inputs_[static_cast<int>(which)] = spin;
    return spin;
}

// Creates an empty label and files it under its enumerator; recalculate supplies the text later.
// Word wrap is off to keep the number and its unit on one line, and the expanding policy lets the
// label use the width left in its row.
QLabel *PyramidCalculatorTab::_make_output(PyramidOutput which, QWidget *parent, bool green)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(false);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (green)
        label->setStyleSheet(QString::fromUtf8(RESULT_STYLE));
    outputs_[static_cast<int>(which)] = label;
    return label;
}

// The checked cast succeeds only for the integer box. The unchecked cast after it is valid because
// _make_input creates no third kind.
double PyramidCalculatorTab::_value(PyramidInput which) const
{
    const QAbstractSpinBox *spin = input(which);
    if (const auto *box = qobject_cast<const QSpinBox *>(spin))
        return box->value();
    return static_cast<const QDoubleSpinBox *>(spin)->value();
}

// Goes through the same signal as typing, so the results are current on return; setting the value
// already present sends no signal. Values outside the range are clamped by the box. The sow count
// loses its fraction, 12.9 becoming 12, while the double boxes round it to 13. A sow count must
// fit an int before the cast.
void PyramidCalculatorTab::set_input(PyramidInput which, double value)
{
    QAbstractSpinBox *spin = input(which);
    if (auto *box = qobject_cast<QSpinBox *>(spin))
        box->setValue(static_cast<int>(value));
    else
        static_cast<QDoubleSpinBox *>(spin)->setValue(value);
}

// Rates are handed on in percent as shown; compute_pyramid does the division by 100.
PyramidInputs PyramidCalculatorTab::current_inputs() const
{
    PyramidInputs in;
    in.ggp_sows = _value(PyramidInput::GgpSows);
    in.ggp_replacement = _value(PyramidInput::GgpReplacement);
    in.ggp_msy = _value(PyramidInput::GgpMsy);
    in.ggp_selection = _value(PyramidInput::GgpSelection);
    in.gp_replacement = _value(PyramidInput::GpReplacement);
    in.gp_msy = _value(PyramidInput::GpMsy);
    in.gp_selection = _value(PyramidInput::GpSelection);
    in.ps_replacement = _value(PyramidInput::PsReplacement);
    in.ps_msy = _value(PyramidInput::PsMsy);
    return in;
}

// Takes no argument, so spin boxes of both kinds can connect to it. It recomputes everything
// because a change in an upper tier carries down to the ones below.
void PyramidCalculatorTab::recalculate()
{
    const PyramidResults r = compute_pyramid(current_inputs());
    // Pairs every output label with its figure. A new output needs an entry here, or its label
    // stays blank; `ggp_selected` is an intermediate figure and has no label.
    const std::pair<PyramidOutput, double> shown[] = {
        {PyramidOutput::GgpNeed, r.ggp_need},
        {PyramidOutput::GgpFemalePiglets, r.ggp_female_piglets},
        {PyramidOutput::GgpSupply, r.ggp_supply},
        {PyramidOutput::GpSows, r.gp_sows},
        {PyramidOutput::GpNeed, r.gp_need},
        {PyramidOutput::GpFemalePiglets, r.gp_female_piglets},
        {PyramidOutput::GpSupply, r.gp_supply},
        {PyramidOutput::PsSows, r.ps_sows},
        {PyramidOutput::PsNeed, r.ps_need},
        {PyramidOutput::PsFemalePiglets, r.ps_female_piglets},
        {PyramidOutput::PsMarketPigs, r.ps_market_pigs},
    };
    for (const auto &[which, heads] : shown)
        output(which)->setText(heads_text(heads));
}

// Each call recalculates, so the labels pass through partial results until the last one. The final
// figures include a GGP supply of 3,350, GP sows of 6,700, a GP supply of 16,080 and PS sows of
// 28,587.
void PyramidCalculatorTab::fill_snapshot_sample()
{
    set_input(PyramidInput::GgpSows, 1000);
    set_input(PyramidInput::GgpReplacement, 40);
    set_input(PyramidInput::GgpMsy, 25);
    set_input(PyramidInput::GgpSelection, 30);
    set_input(PyramidInput::GpReplacement, 40);
    set_input(PyramidInput::GpMsy, 24);
    set_input(PyramidInput::GpSelection, 20);
    set_input(PyramidInput::PsReplacement, 45);
    set_input(PyramidInput::PsMsy, 26);
}

} // namespace quellin

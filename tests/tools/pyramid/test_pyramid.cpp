/*
 * Checks the calculator tab through its input and output accessors. Nothing has to be pressed:
 * each set_input goes through an input field, which limits and rounds the value, and the results
 * follow at once from the fields as they stand. The other tests cover how the fields show their
 * numbers, the explanation page and whether the tab fits its window.
 */
#include "tools/pyramid/pyramid_calculator_tab.h"
#include "common/theme.h"

#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <gtest/gtest.h>

using namespace quellin;

TEST(PyramidCalculatorTab, RecalculatesOnEveryChange)
{
    PyramidCalculatorTab tab;
    // Count closes the enumeration, so this loop visits each output; one added before it is
    // covered too.
    for (int i = 0; i < static_cast<int>(PyramidOutput::Count); ++i)
        EXPECT_EQ(tab.output(static_cast<PyramidOutput>(i))->text(), QStringLiteral("0 heads"));

    tab.set_input(PyramidInput::GgpSows, 1000);
    tab.set_input(PyramidInput::GgpReplacement, 40);
    tab.set_input(PyramidInput::GgpMsy, 25);
    tab.set_input(PyramidInput::GgpSelection, 30);
    EXPECT_EQ(tab.output(PyramidOutput::GgpNeed)->text(), QStringLiteral("400 heads"));
    EXPECT_EQ(tab.output(PyramidOutput::GgpFemalePiglets)->text(), QStringLiteral("12,500 heads"));
    // 3,750 selected less the 400 that the GGP tier needs itself.
    EXPECT_EQ(tab.output(PyramidOutput::GgpSupply)->text(), QStringLiteral("3,350 heads"));

    tab.set_input(PyramidInput::GpReplacement, 40);
    tab.set_input(PyramidInput::GpMsy, 24);
    tab.set_input(PyramidInput::GpSelection, 20);
    // 3,350 / 40% x 80% = 6,700. The GP rate is the divisor, which is why setting it back to 0
    // further down empties the lower tiers.
    EXPECT_EQ(tab.output(PyramidOutput::GpSows)->text(), QStringLiteral("6,700 heads"));
    EXPECT_EQ(tab.output(PyramidOutput::GpNeed)->text(), QStringLiteral("2,680 heads"));
    EXPECT_EQ(tab.output(PyramidOutput::GpFemalePiglets)->text(), QStringLiteral("80,400 heads"));
    EXPECT_EQ(tab.output(PyramidOutput::GpSupply)->text(), QStringLiteral("16,080 heads"));

    tab.set_input(PyramidInput::PsReplacement, 45);
    tab.set_input(PyramidInput::PsMsy, 26);
    EXPECT_EQ(tab.output(PyramidOutput::PsMarketPigs)->text(), QStringLiteral("743,262 heads"));

    // Back to a GP rate of 0: everything below the GGP drops to zero.
    tab.set_input(PyramidInput::GpReplacement, 0);
    EXPECT_EQ(tab.output(PyramidOutput::GpSows)->text(), QStringLiteral("0 heads"));
    EXPECT_EQ(tab.output(PyramidOutput::PsMarketPigs)->text(), QStringLiteral("0 heads"));
}

TEST(PyramidCalculatorTab, InputsShowGroupedWholeNumbersWithinTheirRanges)
{
    PyramidCalculatorTab tab;
    // Each of the three values is changed on entry: 12,345,678 is held at the upper limit of
    // 10,000,000, 1234.6 is rounded to 1235 and 150 is held at 100.
    tab.set_input(PyramidInput::GgpSows, 12345678);
    tab.set_input(PyramidInput::GgpMsy, 1234.6);
    tab.set_input(PyramidInput::GgpReplacement, 150);
    auto *sows = static_cast<QSpinBox *>(tab.input(PyramidInput::GgpSows));
    EXPECT_EQ(sows->value(), 10000000);
    // The grouping exists only in the text, so the line edit is read as well as value().
    EXPECT_EQ(sows->findChild<QLineEdit *>()->text(), QStringLiteral("10,000,000"));
    EXPECT_EQ(tab.input(PyramidInput::GgpMsy)->findChild<QLineEdit *>()->text(), QStringLiteral("1,235"));
    EXPECT_EQ(tab.current_inputs().ggp_msy, 1235.0);
    EXPECT_EQ(tab.current_inputs().ggp_replacement, 100.0);

    EXPECT_EQ(tab.tabs()->tabText(0), QStringLiteral("Calculator"));
    EXPECT_EQ(tab.tabs()->tabText(1), QStringLiteral("Explanation"));
    EXPECT_TRUE(tab.explanation()->isReadOnly());
    const QString text = tab.explanation()->toPlainText();
    for (const char *line : {"\u2022 Sow Count = (GGP Supplyable Heads / GP Replacement Rate) \u00d7 80%",
                             "\u2022 Annual Total Market Pigs = MSY \u00d7 Sow Count"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
    EXPECT_EQ(tab.credit()->text(), QStringLiteral("Developed by Tamsk"));
    // With this attribute the label lets mouse events through to what lies under it.
    EXPECT_TRUE(tab.credit()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Without a logo of the working folder the built-in one is shown.
    EXPECT_FALSE(tab.logo()->isHidden());
    EXPECT_FALSE(tab.logo()->pixmap(Qt::ReturnByValue).isNull());
}

TEST(PyramidCalculatorTab, FitsItsWindowWidthWithLargeFigures)
{
    // The console opens the calculator 1100 px wide, dressed with the shared theme; the
    // three tiers must fit it, also for a large nucleus whose results run to hundreds of
    // millions of heads.
    PyramidCalculatorTab tab;
    apply_cyber_theme(&tab);
    const std::pair<PyramidInput, double> inputs[] = {
        {PyramidInput::GgpSows, 100000}, {PyramidInput::GgpReplacement, 40}, {PyramidInput::GgpMsy, 30},
        {PyramidInput::GgpSelection, 30}, {PyramidInput::GpReplacement, 40}, {PyramidInput::GpMsy, 26},
        {PyramidInput::GpSelection, 20},  {PyramidInput::PsReplacement, 45},  {PyramidInput::PsMsy, 26}};
    for (const auto &[which, value] : inputs)
        tab.set_input(which, value);
    tab.resize(1100, 500);
    tab.show();
    // The size hint tells how narrow the layout can get; the width check then shows that the
    // window was not widened on show, since a layout can force a window up to its minimum size.
    EXPECT_LE(tab.minimumSizeHint().width(), 1100);
    EXPECT_EQ(tab.width(), 1100);
}

#include "common/fonts.h"
#include "common/theme.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

using namespace quellin;

TEST(Theme, ApplyReplacesTheWidgetsSheetAndMutesFormLabels)
{
    QWidget window;
    window.setStyleSheet(QStringLiteral("QWidget { color: red; }"));
    auto *form = new QFormLayout(&window);
    form->addRow(QStringLiteral("Threshold:"), new QLineEdit(&window));
    apply_cyber_theme(&window);
    EXPECT_EQ(window.styleSheet(), QString::fromUtf8(CYBER_THEME));
    auto *label = qobject_cast<QLabel *>(form->itemAt(0, QFormLayout::LabelRole)->widget());
    ASSERT_NE(label, nullptr);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(QStringLiteral("#8b949e")));
}

TEST(Fonts, WindowsFamiliesFallBackToInstalledFontsWithTheNeededGlyphs)
{
    install_font_fallbacks();
    const QFont mono(QString::fromLatin1(MONO_FAMILY), 10);
    EXPECT_TRUE(QFontInfo(mono).fixedPitch());
    // Hangul in the chart font, box drawing and arrows in the console font.
    EXPECT_TRUE(QFontMetrics(chart_font()).inFont(QChar(0xD55C)));
    for (const char16_t glyph : {u'\u2501', u'\u2554', u'\u25B6', u'\u2713'})
        EXPECT_TRUE(QFontMetrics(mono).inFont(QChar(glyph))) << int(glyph);
}

TEST(Fonts, AxisLabelsUseTheAsciiMinus)
{
    EXPECT_EQ(axis_number_label(-1.25, 1), QStringLiteral("-1.2"));
    EXPECT_EQ(ascii_minus(QStringLiteral("\u22123.5 to \u22121")), QStringLiteral("-3.5 to -1"));
}

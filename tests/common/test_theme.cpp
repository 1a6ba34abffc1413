/*
 * Checks the application's style sheet and its font handling. The theme test applies the sheet to
 * a small form and reads back the resulting label colour. The font tests install the fallbacks
 * first, then ask Qt which characters the fonts cover, and one draws the coloured circles and
 * counts pixels, because a font can claim a character and still draw it without colour.
 */
#include "common/fonts.h"
#include "common/theme.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

using namespace quellin;

TEST(Theme, ApplyReplacesTheWidgetsSheetAndMutesFormLabels)
{
    QWidget window;
    // An existing sheet is set first to show that the theme replaces it and does not add to it.
    window.setStyleSheet(QStringLiteral("QWidget { color: red; }"));
    auto *form = new QFormLayout(&window);
    form->addRow(QStringLiteral("Threshold:"), new QLineEdit(&window));
    apply_cyber_theme(&window);
    EXPECT_EQ(window.styleSheet(), QString::fromUtf8(CYBER_THEME));
    // addRow() made this label itself from the text, so it can only be reached through the layout.
    auto *label = qobject_cast<QLabel *>(form->itemAt(0, QFormLayout::LabelRole)->widget());
    ASSERT_NE(label, nullptr);
    // Style sheet colours reach a widget's palette when it is polished, which happens at the
    // latest on showing.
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

TEST(Fonts, WithoutAnEmojiFontTheValidationMarksBecomeDiscs)
{
    const QString line = QStringLiteral("  \U0001F534 a  \U0001F7E1 b  \U0001F7E2 c \u2713");
    EXPECT_EQ(drawable_marks(line, true), line);
    // Only the three coloured circles are swapped, each for a single plain disc. The check mark is
    // left alone.
    EXPECT_EQ(drawable_marks(line, false), QStringLiteral("  \u25CF a  \u25CF b  \u25CF c \u2713"));
    install_font_fallbacks();
    EXPECT_TRUE(QFontMetrics(QFont(QString::fromLatin1(MONO_FAMILY), 10)).inFont(QChar(0x25CF)));
    EXPECT_TRUE(emoji_font_installed()) << "this machine has the recommended colour emoji font";
}

TEST(Fonts, ValidationMarkersAreDrawnInTheirColoursInTheConsoleFont)
{
    // Task 0 marks its checks with red, yellow and green circles; without a colour-emoji
    // font among the console font's fallbacks they come out as empty boxes.
    install_font_fallbacks();
    const QFont mono(QString::fromLatin1(MONO_FAMILY), 10);
    const QStringList installed = QFontDatabase().families();
    QStringList emoji_families;
    for (const QString &family : QFont::substitutes(QString::fromLatin1(MONO_FAMILY))) {
        const QRawFont raw = QRawFont::fromFont(QFont(family));
        if (installed.contains(family, Qt::CaseInsensitive) && raw.familyName().compare(family, Qt::CaseInsensitive) == 0
            && raw.supportsCharacter(0x1F534u))
            emoji_families << family;
    }
    EXPECT_FALSE(emoji_families.isEmpty()) << QFont::substitutes(QString::fromLatin1(MONO_FAMILY)).join(", ").toStdString();

    struct Marker {
        char32_t code;
        bool red, green; // the strong channels of the drawn circle; blue stays weak
    };
    for (const Marker marker : {Marker{0x1F534u, true, false}, Marker{0x1F7E1u, true, true}, Marker{0x1F7E2u, false, true}}) {
        SCOPED_TRACE(static_cast<unsigned>(marker.code));
        EXPECT_TRUE(QFontMetrics(mono).inFontUcs4(marker.code));
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // The painter has to be gone before the pixels are read, hence the inner block.
            QPainter painter(&image);
            painter.setFont(mono);
            painter.setPen(Qt::black);
            painter.drawText(image.rect(), Qt::AlignCenter, QString::fromUcs4(&marker.code, 1));
        }
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // White paper fails the weak blue test. Black ink passes it but has neither strong
                // red nor strong green, while every marker needs at least one of them. An empty
                // box drawn in the black pen therefore scores nothing.
                const bool red = c.red() > 180, green = c.green() > 150, weak_blue = c.blue() < 110;
                coloured += red == marker.red && green == marker.green && weak_blue;
            }
        }
        EXPECT_GT(coloured, 20);
    }
}

TEST(Fonts, AxisLabelsUseTheAsciiMinus)
{
    // -1.25 lies exactly between two one-digit values and goes to the even digit, giving -1.2.
    EXPECT_EQ(axis_number_label(-1.25, 1), QStringLiteral("-1.2"));
    EXPECT_EQ(ascii_minus(QStringLiteral("\u22123.5 to \u22121")), QStringLiteral("-3.5 to -1"));
}

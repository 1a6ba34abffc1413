/*
 * Checks the about text at two levels. The live dialog's title and label must follow its language
 * box in both directions, and about_html is called directly with and without a contact address.
 * Setting the box's text is enough to trigger the switch, so no click is simulated.
 */
#include "app/about_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

using namespace quellin;

TEST(AboutDialog, LanguageSwitchReplacesTitleAndTextAndComesBack)
{
    // The angle brackets test the escaping: in the label's HTML a raw <desk> would be taken as a
    // tag and not be shown.
    AboutDialog dialog(QStringLiteral("help@example.org <desk>"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Program Information"));
    EXPECT_EQ(dialog.language_box()->currentText(), QStringLiteral("Eng"));
    const QString english = dialog.content_label()->text();
    EXPECT_TRUE(english.contains(QLatin1String("GGP Genetic Evaluation Program")));
    EXPECT_TRUE(english.contains(QLatin1String("help@example.org &lt;desk&gt;")));

    dialog.language_box()->setCurrentText(QStringLiteral("Kor"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("프로그램 정보"));
    const QString korean = dialog.content_label()->text();
    EXPECT_TRUE(korean.contains(QStringLiteral("GGP 유전능력평가 프로그램")));
    EXPECT_TRUE(korean.contains(QStringLiteral("종돈 선발 리스트")));
    // An English heading that is gone shows that the text was replaced, not added to.
    EXPECT_FALSE(korean.contains(QLatin1String("Key Features")));

    dialog.language_box()->setCurrentText(QStringLiteral("Eng"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Program Information"));
    EXPECT_EQ(dialog.content_label()->text(), english);
}

TEST(AboutDialog, ContactLinesOnlyWithAConfiguredAddress)
{
    struct Case {
        AboutLanguage language;
        const char *label, *note;
    };
    const Case cases[] = {
        {AboutLanguage::English, "Contact &amp; Technical Support:", "Please contact the above email"},
        {AboutLanguage::Korean, "문의 및 기술 지원:", "위 이메일로 연락"},
    };
    for (const Case &c : cases) {
        const QString with = about_html(c.language, QStringLiteral("desk@example.org"));
        EXPECT_TRUE(with.contains(QString::fromUtf8(c.label)));
        EXPECT_TRUE(with.contains(QString::fromUtf8(c.note)));
        EXPECT_TRUE(with.contains(QStringLiteral("desk@example.org")));
        // A null string and one of blanks only must both count as no address.
        for (const QString &none : {QString(), QStringLiteral("  ")}) {
            const QString without = about_html(c.language, none);
            EXPECT_FALSE(without.contains(QString::fromUtf8(c.label))) << without.toStdString();
            EXPECT_FALSE(without.contains(QString::fromUtf8(c.note)));
            // Leaving out the contact lines must not cut off the version paragraph.
            EXPECT_TRUE(without.contains(QStringLiteral("Quellin Ver 2.0</span></p>")));
        }
    }
}

#include "app/about_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

using namespace quellin;

TEST(AboutDialog, LanguageSwitchReplacesTitleAndTextAndComesBack)
{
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
    EXPECT_FALSE(korean.contains(QLatin1String("Key Features")));

    dialog.language_box()->setCurrentText(QStringLiteral("Eng"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Program Information"));
    EXPECT_EQ(dialog.content_label()->text(), english);
}

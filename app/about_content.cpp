// Texts of the About dialog in both languages.
#include "app/about_dialog.h"

#include "app/console_format.h"

#include <QStringList>

namespace quellin {

namespace {
// One language's wording for the About page. Instances are filled by position, so a new or moved
// member has to be added at the same place in both tables below. The arrays have fixed sizes: an
// entry left out of an initialiser becomes a null pointer, which about_html would still visit and
// turn into an empty bullet. In `features` the first string of a pair is the name and the second
// its description.
struct AboutTexts {
    const char *subtitle;
    const char *overview_title;
    const char *overview;
    const char *features_title;
    const char *features[6][2];
    const char *tech_title;
    const char *tech[4];
    const char *version_label;
    const char *contact_label;
    const char *note;
};

// These strings are HTML fragments, not plain text, because about_html inserts them without
// escaping. That is why the overview can carry its own bold tags, and why the ampersand in the
// contact label is written as an entity.
const AboutTexts ENGLISH{
    "GGP Genetic Evaluation Program",
    "Overview",
    "<b style=\"color:#c9d1d9;\">Quellin</b> performs <b style=\"color:#c9d1d9;\">genetic evaluation</b> at the "
    "GGP (Great-Grand Parent) level. It allows multi-trait analysis with the "
    "<b style=\"color:#c9d1d9;\">Wombat DF-REML</b> algorithm and automates everything from performance and "
    "reproductive breeding value estimation to the selection index.",
    "Key Features",
    {{"Pedigree Data Management", "Automatic verification and processing of individual and pedigree information"},
     {"Performance Breeding Value Estimation", "Analysis of backfat thickness, days to 90kg, loin eye area"},
     {"Reproductive Breeding Value Estimation", "Evaluation of number born alive (NBA)"},
     {"Novel Trait Analysis", "Evaluation of piglet uniformity (within-litter standard deviation)"},
     {"Selection Index Calculation", "Automatic calculation of breed-specific selection indices"},
     {"Breeding Stock Selection List",
      "Optimal individual selection and report generation based on breeding values"}},
    "Technical Specifications",
    {"Analysis Engine: Wombat DF-REML (Derivative-Free REML)", "Analysis Model: Multi-trait Animal Model",
     "Statistical Processing: R-Portable Integrated Environment",
     "Automated Pipeline: Data Preprocessing \u2192 Breeding Value Estimation \u2192 Selection Index Calculation"},
    "Version:",
    "Contact &amp; Technical Support:",
    "\u203B Please contact the above email if you encounter any problems.",
};

// Has to match ENGLISH entry for entry, since the same code lays out both. The Korean text sits in
// narrow literals, so the bytes must be UTF-8 when u() decodes them.
const AboutTexts KOREAN{
    "GGP 유전능력평가 프로그램",
    "프로그램 개요",
    "<b style=\"color:#c9d1d9;\">Quellin</b>은 GGP(Great-Grand Parent) 수준의 "
    "<b style=\"color:#c9d1d9;\">유전능력평가</b>를 수행하는 프로그램입니다. "
    "<b style=\"color:#c9d1d9;\">Wombat DF-REML</b> 알고리즘으로 다형질 분석이 가능하며, "
    "검정 및 번식 육종가 추정부터 선발지수 산출까지 전 과정을 자동화합니다.",
    "주요 기능",
    {{"혈통 데이터 관리", "개체 및 혈통 정보 자동 검증 및 처리"},
     {"검정 육종가 추정", "등지방두께, 90kg 도달일령, 등심단면적 분석"},
     {"번식 육종가 추정", "총산자수(NBA) 유전능력 평가"},
     {"신규 형질 분석", "자돈 균일성(복내 표준편차) 평가"},
     {"선발지수 산출", "품종별 맞춤형 선발지수 자동 계산"},
     {"종돈 선발 리스트", "육종가 기반 최적 개체 선발 및 보고서 생성"}},
    "기술 사양",
    {"분석 엔진: Wombat DF-REML (Derivative-Free REML)", "분석 모형: 다형질 동물모형(Multi-trait Animal Model)",
     "통계 처리: R-Portable 통합 환경", "자동화 파이프라인: 데이터 전처리 \u2192 육종가 추정 \u2192 선발지수 산출"},
    "버전:",
    "문의 및 기술 지원:",
    "\u203B 문제 발생 시 위 이메일로 연락 주시기 바랍니다.",
};

QString u(const char *text) { return QString::fromUtf8(text); }

// Gives the three section headings one look. The title goes in as markup, so it must already be
// valid HTML.
QString section_title(const char *title)
{
    return QStringLiteral("<p style=\"color:#00d4ff; font-size:11pt; font-weight:bold; margin-top:6px;"
                          " margin-bottom:2px;\">%1</p>")
        .arg(u(title));
}

// A one-cell table: rich-text <hr> ignores colours.
const QString RULE = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\""
                                    " style=\"margin-top:4px; margin-bottom:4px;\"><tr>"
                                    "<td style=\"background-color:#1a3a4a; font-size:1px;\"></td></tr></table>");
} // namespace

// Plain text for the window title bar, unlike about_html. A value other than Korean falls back to
// English, the same rule about_html uses to pick its table.
QString about_title(AboutLanguage language)
{
    return language == AboutLanguage::Korean ? QStringLiteral("프로그램 정보") : QStringLiteral("Program Information");
}

// Builds the page from top to bottom by appending to one string, with the wording taken from the
// chosen table. Only `contact` comes from outside this file, so it alone is escaped; the table
// strings must keep their tags.
QString about_html(AboutLanguage language, const QString &contact)
{
    const AboutTexts &t = language == AboutLanguage::Korean ? KOREAN : ENGLISH;
    QString html;
    html += QStringLiteral("<p style=\"color:#00d4ff; font-family:Consolas,'Courier New',monospace; font-size:14pt;"
                           " font-weight:bold; margin:0;\">Quellin Ver 2.0</p>");
    html += QStringLiteral("<p style=\"color:#c9d1d9; font-size:12pt; font-weight:bold; margin-top:4px;\">%1</p>")
                .arg(u(t.subtitle));
    html += RULE;
    html += section_title(t.overview_title);
    html += QStringLiteral("<p style=\"color:#8b949e; font-size:10pt; margin-top:0px; margin-bottom:0px;\">%1</p>").arg(u(t.overview));
    html += section_title(t.features_title);
    html += QStringLiteral("<ul style=\"color:#8b949e; font-size:10pt; margin-top:0px; margin-bottom:0px; margin-left:0px;\">");
    // Both texts go into a single arg() call, which fills %1 and %2 in one pass. With chained
    // calls, a percent sign and digit inside the name could be taken for the next placeholder.
    for (const auto &feature : t.features)
        html += QStringLiteral("<li><b style=\"color:#b8cc52;\">%1</b> &mdash; %2</li>").arg(u(feature[0]), u(feature[1]));
    html += QStringLiteral("</ul>");
    html += section_title(t.tech_title);
    html += QStringLiteral("<ul style=\"color:#8b949e; font-size:10pt; margin-top:0px; margin-bottom:0px; margin-left:0px;\">");
    for (const char *line : t.tech)
        html += QStringLiteral("<li>%1</li>").arg(u(line));
    html += QStringLiteral("</ul>");
    html += RULE;
    // This paragraph is left open on purpose. The contact lines, when there are any, continue it
    // after a line break instead of starting a paragraph with its own margin.
    html += QStringLiteral("<p style=\"color:#8b949e; font-size:9pt;\">"
                           "Developer: <span style=\"color:#b8cc52;\">Tamsk</span><br/>"
                           "%1 <span style=\"color:#c9d1d9;\">Quellin Ver 2.0</span>")
                .arg(u(t.version_label));
    // Without a configured address there is nothing to contact: no empty line, no note
    // pointing at it.
    if (!contact.trimmed().isEmpty())
        html += QStringLiteral("<br/>%1 <span style=\"color:#00d4ff;\">%2</span><br/><i>%3</i>")
                    .arg(u(t.contact_label), html_escape(contact), u(t.note));
    // Closes the paragraph begun at the developer line, so it must run whether or not a contact
    // was added.
    html += QStringLiteral("</p>");
    return html;
}

} // namespace quellin

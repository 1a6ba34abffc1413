/*
 * Checks the AI center reports against tables built for the tests: number texts, colours and
 * markup of the HTML page, the radar charts, and the texts and page layout of the PDF. The HTML
 * string tests use radar callbacks that return marker words, so no image is drawn. The PDF tests
 * either ask for cell and header texts alone or write a whole report to a temporary folder and
 * read it back through pdftotext or pdftoppm. Tests that need pdftotext or node look for it first,
 * so its absence is reported by name before any report is written.
 */
#include "aic_test_support.h"

#include "tools/ai_center/aic_html_report.h"
#include "tools/ai_center/aic_pdf_report.h"
#include "tools/ai_center/aic_radar.h"
#include "tools/ai_center/aic_table_model.h"
#include "core/number_format.h"
#include "tests/support/chart_texts.h"
#include "tests/support/missing_tool.h"

#include <QFile>
#include <QImage>
#include <QLineF>
#include <map>
#include <memory>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quellin;
using namespace quellin::testing_aic;

TEST(AicHtml, NumberTexts)
{
    // Each pair is the input text and the text shown. Thousands are grouped, at most three
    // decimals are kept and trailing zeros go, so "-1234.5678" becomes "-1,234.568" and "6.0"
    // becomes "6". Texts that are no finite number, including "inf", a dash and the empty text,
    // must come back unchanged.
    const std::pair<const char *, const char *> cases[] = {
        {"12345", "12,345"}, {"0.5", "0.5"}, {"161.64", "161.64"}, {"6.0", "6"}, {"-1234.5678", "-1,234.568"},
        {"1234567", "1,234,567"}, {"abc", "abc"}, {"inf", "inf"}, {"", ""}, {"\u2014", "\u2014"}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(aic_html_number_text(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(AicHtml, ScoreColours)
{
    // Each row is a score with its background and text colour. A missing score has a grey pair of
    // its own. The pair 3.0 and 2.99 pins the lowest bound from both sides: 3.0 still belongs to
    // the orange step, anything just below it turns red.
    const std::tuple<std::optional<double>, const char *, const char *> cases[] = {
        {std::nullopt, "#f5f5f5", "#999"}, {7.0, "#27ae60", "white"}, {6.0, "#6dbe85", "white"},
        {5.5, "#a8d8a0", "#1f2d3d"},      {4.0, "#f0c55e", "#1f2d3d"}, {3.0, "#e8985e", "#1f2d3d"},
        {2.99, "#d45d5d", "white"}};
    for (const auto &[score, bg, fg] : cases) {
        EXPECT_EQ(aic_score_color(score), QLatin1String(bg));
        EXPECT_EQ(aic_text_color(score), QLatin1String(fg));
    }
}

TEST(AicHtml, TableRowsAndRounding)
{
    // Both columns hold 12345, once as an identifier text and once as a number, so one row shows
    // that only the number gets a thousands separator. The second row carries markup in the
    // identifier and a value that needs rounding, 0.12345 to 0.123.
    const Table t({Column::from_texts("Ear_Notch", {"12345", "E<1>"}), Column::from_numbers("Index", {12345.0, 0.12345})});
    // The table id holds a quote, which must be escaped or it would end the attribute early. With
    // highlighting off the rows are striped, and the second row is the first to get the alternate
    // class.
    const QString striped = aic_table_to_html(t, QStringLiteral("r\"x"), false);
    EXPECT_TRUE(striped.startsWith(QStringLiteral("<table id=\"r&quot;x\">")));
    EXPECT_TRUE(striped.contains(QStringLiteral("<td>12345</td><td>12,345</td>"))); // identifiers stay as written
    EXPECT_TRUE(striped.contains(QStringLiteral("<tr class=\"alt-row\"><td>E&lt;1&gt;</td><td>0.123</td>")));
    // Without an id the attribute is left out altogether rather than written empty. With
    // highlighting on, exactly one of the two rows is marked and the striping classes are gone.
    const QString high = aic_table_to_html(t, std::nullopt, true);
    EXPECT_TRUE(high.startsWith(QStringLiteral("<table><thead>")));
    EXPECT_EQ(high.count(QStringLiteral("highlight-row")), 1);
    EXPECT_FALSE(high.contains(QStringLiteral("alt-row")));
}

namespace {

QString report(const Table &m, const std::string &center, const std::vector<std::string> &traits)
{
    // The input keeps a pointer to the caller's table, which is enough here because the report is
    // built before this function returns.
    AicReportInput in;
    in.merged = &m;
    in.centers = aic_centers_of(m);
    in.center = center;
    in.traits = traits;
    in.extras = {"type_A"};
    // The two callbacks return different words, so a test can tell from the page which radar was
    // embedded and whether one was asked for at all.
    in.center_radar = [](const std::string &, const std::vector<std::string> &) { return QStringLiteral("CENTERPNG"); };
    in.all_radar = [](const std::vector<std::string> &, const std::vector<std::string> &) { return QStringLiteral("ALLPNG"); };
    return aic_build_html_report(in);
}

// Order of the centers in the heat map, by their section links.
QString heatmap_order(const QString &html)
{
    // The search starts at the heat map because links to the same sections may stand earlier in
    // the page. Both links must be present: indexOf gives -1 for a missing one, which would
    // compare as coming first.
    const int start = html.indexOf(QStringLiteral("class=\"heatmap\""));
    const int a = html.indexOf(QStringLiteral("href=\"#sec-0\""), start);
    const int b = html.indexOf(QStringLiteral("href=\"#sec-1\""), start);
    return a < b ? QStringLiteral("0,1") : QStringLiteral("1,0");
}

} // namespace

TEST(AicHtml, HeatmapOrderWithAndWithoutIndex)
{
    const Table m = fixture_merged();
    // Scores: A & <B> bf 4.20, loin 10, Index 4.13 (avg 6.11); North 3.87, 2.49, 7.26 (avg 4.54).
    const QString with_index = report(m, AIC_ALL, {"bf_bv", "loin_bv", "Index"});
    // North is section 1 and leads by Index, 7.26 against 4.13, although its average of 4.54 is
    // below 6.11. The order therefore proves that Index outranks the average when it is among the
    // traits.
    EXPECT_EQ(heatmap_order(with_index), QStringLiteral("1,0"));
    EXPECT_TRUE(with_index.contains(QStringLiteral("Centers ranked by Index score.")));
    const QString by_average = report(m, AIC_ALL, {"bf_bv", "loin_bv"});
    // Without Index the other center leads, since both of its remaining scores are higher: 4.20
    // against 3.87 and 10 against 2.49.
    EXPECT_EQ(heatmap_order(by_average), QStringLiteral("0,1"));
    EXPECT_TRUE(by_average.contains(QStringLiteral("Centers ranked by average score.")));
    // The best and lowest lines show scores with one decimal, so 2.49 reads as 2.5, and the center
    // name is escaped here as well.
    EXPECT_TRUE(with_index.contains(QStringLiteral("loin_bv: Best = A &amp; &lt;B&gt; (10.0)")));
    EXPECT_TRUE(with_index.contains(QStringLiteral("loin_bv: Lowest = North (2.5)")));
    EXPECT_TRUE(with_index.contains(QStringLiteral("2 centers &middot; 6 total boars")));
    // Score cards: the score with one decimal, the mean with three.
    EXPECT_TRUE(with_index.contains(QStringLiteral("<div class=\"card card-avg\"><div class=\"trait\">bf_bv</div>"
                                                   "<div class=\"score\">4.2 / 10</div><div class=\"mean\">Mean BV: -0.050</div>")));
    // A whole mean still gets its three decimals.
    EXPECT_TRUE(with_index.contains(QStringLiteral("Mean BV: 155.000")));
}

TEST(AicHtml, MarkupNamesEscapedAndSingleCenterLayout)
{
    const Table m = fixture_merged();
    const QString all = report(m, AIC_ALL, {"Index"});
    // The raw tag must not appear anywhere in the page. The next checks then look for the escaped
    // name in the three places where it is written: heading text, an id and an alt attribute.
    EXPECT_FALSE(all.contains(QStringLiteral("<B>")));
    EXPECT_TRUE(all.contains(QStringLiteral("<h2>A &amp; &lt;B&gt;</h2>")));
    EXPECT_TRUE(all.contains(QStringLiteral("id=\"ranking-A &amp; &lt;B&gt;\"")));
    EXPECT_TRUE(all.contains(QStringLiteral("alt=\"Radar chart for A &amp; &lt;B&gt;\"")));
    EXPECT_TRUE(all.contains(QStringLiteral("data:image/png;base64,ALLPNG")));
    EXPECT_TRUE(all.contains(QStringLiteral("4 boars registered")));

    // A report on a single center drops the overview section, its entry in the chooser and the
    // navigation bar. Section numbers count the centers shown, so North, which is section 1 in the
    // full report, is section 0 here.
    const QString one = report(m, "North", {"Index"});
    EXPECT_FALSE(one.contains(QStringLiteral("id=\"sec-overview\"")));
    EXPECT_FALSE(one.contains(QStringLiteral("value=\"sec-overview\"")));
    EXPECT_TRUE(all.contains(QStringLiteral("id=\"sec-overview\"")));
    EXPECT_FALSE(one.contains(QStringLiteral("nav-bar\"")));
    EXPECT_EQ(one.count(QStringLiteral("<option ")), 2);
    EXPECT_TRUE(one.contains(QStringLiteral("<option value=\"sec-0\">North</option>")));

    // With no traits there is nothing to plot, so the comparison radar must be left out even
    // though its callback is set.
    const QString no_traits = report(m, AIC_ALL, {});
    EXPECT_FALSE(no_traits.contains(QStringLiteral("ALLPNG")));

    // A table that has the needed columns but no rows is refused with an exception instead of
    // giving an empty page.
    const Table empty({Column::from_texts("AI_Center", {}), Column::from_texts("Ear_Notch", {})});
    EXPECT_THROW(report(empty, AIC_ALL, {}), std::runtime_error);
}

TEST(AicRadar, RendersAtStatedSizes)
{
    const Table m = fixture_merged();
    const auto s = aic_compute_center_summary(m, {"bf_bv", "loin_bv", "Index"});
    // The PDF picture keeps its full canvas, so its size can be checked exactly.
    const QImage pdf = aic_render_radar_image(s, AicRadarKind::Pdf, "North");
    EXPECT_EQ(pdf.size(), QSize(1248, 896)); // 7.8 x 5.6 in at 160 dpi
    const QImage html = aic_render_radar_image(s, AicRadarKind::HtmlCenter, "North");
    // The web picture is cropped to its content, so only bounds can be given: the height must
    // shrink, the width may stay at 8 x 170 = 1360. The lower bound of 400 catches a crop that
    // cuts away the chart itself.
    EXPECT_LE(html.width(), 1360);
    EXPECT_LT(html.height(), 1020); // cropped from 8 x 6 in at 170 dpi
    EXPECT_GT(html.width(), 400);
    // The centre polygon is drawn in its blue.
    bool blue = false;
    // Every second pixel in each direction is enough to hit a drawn line or area, and both loops
    // stop at the first match. The comparison is exact, so pixels blended with their surroundings
    // by smoothing do not count.
    for (int y = 0; y < html.height() && !blue; y += 2)
        for (int x = 0; x < html.width() && !blue; x += 2)
            blue = html.pixelColor(x, y) == QColor(QStringLiteral("#2d6cdf"));
    EXPECT_TRUE(blue);
}

TEST(AicRadar, NamesFromTheDataShowExactlyAsWritten)
{
    // A center and a trait whose names hold markup and an ampersand.
    const std::string center = "Tom & Jerry <b>Stud</b>";
    // The summary is filled by hand, without a table. The means, the scores and the overall scores
    // are parallel to the traits, so each list needs three entries in the same order.
    AicCenterSummary s;
    s.traits = {"bf<i>_bv", "Index", "loin_bv"};
    s.centers = {center};
    s.center_means[center] = {1.0, 2.0, 3.0};
    s.center_scores[center] = {4.0, 5.0, 6.0};
    s.overall_scores = {5.0, 5.0, 5.0};
    // All three kinds that show one center must keep the names literal. They share the same
    // wording in the title, but the web kind joins it with a long dash and the others with a
    // hyphen.
    for (const AicRadarKind kind : {AicRadarKind::Dashboard, AicRadarKind::Pdf, AicRadarKind::HtmlCenter}) {
        // The builder returns a bare pointer and the unique_ptr takes ownership, so each chart is
        // gone before the next one is built.
        std::unique_ptr<QtCharts::QChart> chart(aic_build_radar_chart(s, kind, center));
        const QStringList texts = test::drawn_chart_texts(chart.get());
        const QString title = (kind == AicRadarKind::HtmlCenter ? QStringLiteral("AI Center Report \u2014 ")
                                                                 : QStringLiteral("AI Center Report - "))
            + QString::fromStdString(center);
        EXPECT_TRUE(texts.contains(title)) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(texts.contains(QString::fromStdString(center))) << "legend: " << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("bf<i>_bv"))) << "axis: " << texts.join(QLatin1Char('|')).toStdString();
    }
    // The comparison of all centers names each center in its legend.
    std::unique_ptr<QtCharts::QChart> all(aic_build_radar_chart(s, AicRadarKind::HtmlAll, AIC_ALL, {center}));
    // The last argument lists the centers to compare. The single center is enough to show that its
    // name reaches the legend unchanged.
    EXPECT_TRUE(test::drawn_chart_texts(all.get()).contains(QString::fromStdString(center)));
}

TEST(AicRadar, RingNumbersSitOnTheirRings)
{
    // "0" at the centre (not below it), "10" on the outer ring, each number just above its ring.
    const Table m = fixture_merged();
    const auto s = aic_compute_center_summary(m, {"bf_bv", "loin_bv", "Index"});
    std::unique_ptr<QtCharts::QChart> chart(aic_build_radar_chart(s, AicRadarKind::Dashboard, "North"));
    // Called for its effect on the chart, not for its result: the plot area and the boxes of the
    // text items are read only after it.
    test::drawn_chart_texts(chart.get());
    const QRectF area = chart->plotArea();
    // The plot is a circle within a rectangle, so the shorter side sets the radius.
    const double radius = std::min(area.width(), area.height()) / 2.0;
    // Boxes are keyed by the text shown, so the ring numbers can be looked up whatever order the
    // items come in. Other visible simple texts land in the map too and are ignored.
    std::map<QString, QRectF> rings;
    for (QGraphicsItem *item : chart->childItems())
        if (auto *text = dynamic_cast<QGraphicsSimpleTextItem *>(item); text && text->isVisible())
            rings[text->text()] = text->sceneBoundingRect();
    // Each number's bottom left corner (less its 2 px gap) lies on its ring, the rings
    // being evenly spaced circles about the plot's centre from 0 to the plot's radius.
    for (int v = 0; v <= 10; v += 2) {
        // This has to stop the test, because looking up a missing number with operator[] would
        // insert an empty box and the checks below would measure that.
        ASSERT_TRUE(rings.count(QString::number(v))) << v;
        const QRectF box = rings[QString::number(v)];
        const QPointF corner(box.left() - 2.0, box.bottom());
        // The ring for v lies at v tenths of the radius: with a radius of 200 px the number 4
        // belongs 80 px from the centre. For 0 the distance itself must be within 1.5 px, which
        // puts that number at the centre.
        EXPECT_NEAR(QLineF(area.center(), corner).length(), radius * v / 10.0, 1.5) << v;
        // The distance alone would also accept a number on the far side of the circle, so the box
        // must begin at or to the right of the centre.
        EXPECT_GE(box.left(), area.center().x()) << v;
    }
}

TEST(AicPdf, ValuesThatRoundToZeroHaveNoSign)
{
    // Three decimals: -0.0004 and -0.0 round to zero, -0.0006 to -0.001.
    const Table t({Column::from_numbers("D90_bv", {-0.0004, -0.0, -0.0006, 0.0004})});
    // The texts are asked for without writing a PDF, so the rounding can be checked cell by cell.
    const AicPdfTableText text = aic_pdf_table_text(t);
    ASSERT_EQ(text.rows.size(), 4u);
    // The sign goes only where the rounded value is zero. The third value, which rounds to -0.001,
    // shows that other negative numbers keep theirs.
    const QStringList expected = {"0.0", "0.0", "-0.001", "0.0"};
    for (std::size_t r = 0; r < 4; ++r)
        EXPECT_EQ(text.rows[r], QStringList{expected[int(r)]}) << r;
}

TEST(AicPdf, CellTextsReadAsInTheReport)
{
    // Runs of blanks and line breaks inside a cell read as one space; an identifier is
    // never rounded; a missing number leaves the cell empty.
    const Table t({Column::from_texts("AI_Center", {"  Binh\n Duong ", "Ha\tNam"}),
                   Column::from_texts("Ear_Notch", {"1.23456", "7"}), Column::from_numbers("bf_bv", {1.23456, std::nan("")})});
    const AicPdfTableText text = aic_pdf_table_text(t);
    // Long known names are shortened for the narrow PDF columns, while a trait name such as bf_bv
    // passes unchanged.
    EXPECT_EQ(text.headings, (QStringList{"AI_Ctr", "Ear_No", "bf_bv"}));
    ASSERT_EQ(text.rows.size(), 2u);
    // The same digits stand in both columns: as an identifier text they stay 1.23456, as a number
    // they become 1.235.
    EXPECT_EQ(text.rows[0], (QStringList{"Binh Duong", "1.23456", "1.235"}));
    EXPECT_EQ(text.rows[1], (QStringList{"Ha Nam", "7", ""}));
}

TEST(AicPdf, HeaderBreaksAfterUnderscoresOnlyWhenTooWide)
{
    const QString font = aic_register_pdf_font();
    // Few columns leave room for the whole name; many do not, and then the name breaks
    // between its parts, never inside one.
    EXPECT_EQ(aic_pdf_header_lines(QStringLiteral("D90_bv_score"), font, 7.5, 4), QStringList{"D90_bv_score"});
    // The last argument is the number of columns that share the page width. At 40 the name no
    // longer fits on one line, at 4 it did.
    const QStringList narrow = aic_pdf_header_lines(QStringLiteral("D90_bv_score"), font, 7.5, 40);
    EXPECT_GE(narrow.size(), 2) << narrow.join('|').toStdString();
    // Joining the lines without a separator must give back the name, so no character may be lost
    // and no hyphen added at a break.
    EXPECT_EQ(narrow.join(QString()), QStringLiteral("D90_bv_score"));
    // The list holds every run of whole parts short of the full name, so a line that was cut
    // inside a part matches none of them.
    for (const QString &line : narrow)
        EXPECT_TRUE(QStringList({"D90_", "bv_", "score", "D90_bv_", "bv_score"}).contains(line)) << line.toStdString();
    // The text is drawn as it is, never as markup.
    EXPECT_EQ(aic_pdf_header_lines(QStringLiteral("A<&>B"), font, 7.5, 40), QStringList{"A<&>B"});
}

TEST(AicPdf, TextTitlesRenamedColumnsAndRepeatedHeaders)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // Ends the test here when the program is missing, as a failure or, if the developer allowed
    // it, as a skip.
    QUELLIN_REQUIRE_TOOL(!pdftotext.isEmpty(), "pdftotext not installed");
    // One center with many boars spills its ranking over several pages.
    std::vector<std::string> centers, ears;
    std::vector<double> index;
    // The first 80 boars belong to the big center and the last 10 to the small one. Index repeats
    // after 17 rows, so the ranking also holds ties.
    for (int i = 0; i < 90; ++i) {
        centers.push_back(i < 80 ? "Big & <Co>" : "Small");
        ears.push_back("EAR" + std::to_string(1000 + i));
        index.push_back(100 + i % 17);
    }
    const Table m({Column::from_texts("AI_Center", centers), Column::from_texts("Ear_Notch", ears),
                   Column::from_texts("Pedigree_Number", ears), Column::from_numbers("Index", index),
                   Column::from_numbers("AgeMonths", std::vector<double>(90, 12.5))});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.pdf"));
    AicPdfInput in;
    in.merged = &m;
    in.centers = aic_centers_of(m);
    in.center = AIC_ALL;
    in.traits = {"Index"};
    in.font = aic_register_pdf_font();
    // The writer names the center and the file, and the callback draws the picture there. It
    // refers to the local table, which outlives the call that writes the report.
    in.write_radar = [&](const std::string &c, const QString &png) {
        const auto s = aic_compute_center_summary(m, {"Index"});
        aic_render_radar_image(s, AicRadarKind::Pdf, c).save(png);
    };
    aic_write_pdf_report(path, in);
    QProcess p;
    // The layout option keeps the columns of a row on one line, and the final dash sends the text
    // to standard output instead of a file.
    p.start(pdftotext, {QStringLiteral("-layout"), path, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("AI Center Report - Big & <Co>")));
    EXPECT_TRUE(text.contains(QStringLiteral("AI Center Report - Small")));
    EXPECT_TRUE(text.contains(QStringLiteral("Pedi_No")));
    EXPECT_TRUE(text.contains(QStringLiteral("Age(M)")));
    // Boar 79 is the last of the big center, with the ear text EAR1079. Finding it shows that the
    // long ranking was not cut off at a page end.
    EXPECT_TRUE(text.contains(QStringLiteral("EAR1079")));
    EXPECT_FALSE(text.contains(QStringLiteral("Pedigree_Number")));
    // A form feed closes each page in the output, so splitting leaves an empty piece after the
    // last page, which is skipped to keep the count right.
    const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    // At least two pages for the big ranking and one for the small center. The checks below index
    // into the list, so too few pages must stop the test.
    ASSERT_GE(pages.size(), 3);
    // Every page that continues the big ranking starts again with its header row.
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Ear_No")));
    EXPECT_TRUE(pages.last().contains(QStringLiteral("Ear_No")));
    // The radar picture of a center is still on disk under its known path once the report is
    // written.
    EXPECT_EQ(QFile::exists(aic_radar_png_path("Small")), true);
}

TEST(AicPdf, RowsStayWholeOnOnePageAndEveryTextShowsOnce)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    QUELLIN_REQUIRE_TOOL(!pdftotext.isEmpty(), "pdftotext not installed");
    // Pedigree numbers too long for their cell take two lines, so a page break falls
    // between two-line rows; the second center starts on a page of its own.
    const int n = 110;
    std::vector<std::string> centers, ears, pedigrees;
    std::vector<double> index;
    for (int i = 0; i < n; ++i) {
        centers.push_back(i < 100 ? "Wide" : "Next");
        ears.push_back("EAR" + std::to_string(1000 + i));
        // Each number is 50 characters long, for example A1000, forty times x, then Z1000. Its two
        // ends carry different letters, so the first and the second line of the cell can be found
        // separately.
        pedigrees.push_back("A" + std::to_string(1000 + i) + std::string(40, 'x') + "Z" + std::to_string(1000 + i));
        // Index falls by one from row to row, so no two boars tie and the ranking keeps the order
        // in which they were made.
        index.push_back(200 - i);
    }
    const Table m({Column::from_texts("AI_Center", centers), Column::from_texts("Ear_Notch", ears),
                   Column::from_texts("Pedigree_Number", pedigrees), Column::from_numbers("Index", index)});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.pdf"));
    AicPdfInput in;
    in.merged = &m;
    in.centers = aic_centers_of(m);
    in.center = AIC_ALL;
    in.traits = {"Index"};
    in.font = aic_register_pdf_font();
    aic_write_pdf_report(path, in);
    QProcess p;
    p.start(pdftotext, {QStringLiteral("-layout"), path, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 4);
    auto pages_with = [&pages](const QString &word) {
        // The look-ahead refuses a match that is followed by another digit, so an id cannot be
        // found as the start of a longer number. The word goes into the pattern unescaped and must
        // not hold special characters.
        const QRegularExpression re(word + QStringLiteral("(?![0-9])"));
        // A page is listed once per match, not once per page, so a size of 1 means that the text
        // occurs exactly once in the whole document.
        std::vector<int> found;
        for (int k = 0; k < pages.size(); ++k)
            for (auto it = re.globalMatch(pages[k]); it.hasNext(); it.next())
                found.push_back(k);
        return found;
    };
    // The title belongs to the first page of a center and is not repeated on the pages that
    // continue it.
    for (const QString title : {QStringLiteral("AI Center Report - Wide"), QStringLiteral("AI Center Report - Next")})
        EXPECT_EQ(pages_with(title).size(), 1u) << title.toStdString();
    for (int i = 0; i < n; ++i) {
        const QString id = QString::number(1000 + i);
        // Each boar once, and both lines of its pedigree number on the page of its row.
        const std::vector<int> ear = pages_with(QStringLiteral("EAR") + id);
        // The next two checks compare with this list, so they mean something only once the ear
        // number is known to stand on exactly one page.
        ASSERT_EQ(ear.size(), 1u) << id.toStdString();
        // Comparing whole lists checks the page and the count together: a line that was repeated
        // or moved to the next page would differ.
        EXPECT_EQ(pages_with(QStringLiteral("A") + id + QStringLiteral("x")), ear) << id.toStdString();
        EXPECT_EQ(pages_with(QStringLiteral("xZ") + id), ear) << id.toStdString();
    }
    // Every page but the first of a center goes on under the ranking's header.
    for (int k = 0; k < pages.size(); ++k)
        EXPECT_TRUE(pages[k].contains(QStringLiteral("AI Center Report")) || pages[k].trimmed().startsWith(QStringLiteral("Rank")))
            << k;
}

TEST(AicHtmlBrowser, NavigationPrintScopeAndMarkup)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QUELLIN_REQUIRE_TOOL(!node.isEmpty(), "node not installed");
    const Table m = fixture_merged();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.html"));
    AicReportInput in;
    in.merged = &m;
    in.centers = aic_centers_of(m);
    in.center = AIC_ALL;
    in.traits = {"bf_bv", "Index"};
    aic_write_html_report(path, in);
    QProcess p;
    // Error output is merged into the normal output so that the failure message below shows
    // everything the script printed.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(node, {QStringLiteral(QUELLIN_SOURCE_DIR "/tests/tools/ai_center/aic_report_browser.mjs"), path});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAll());
    // Exit code 77 is treated like a missing program, with the script's own output as the reason.
    // It must be tested before the check for 0, which would report it as an ordinary failure.
    QUELLIN_REQUIRE_TOOL(p.exitCode() != 77, out.toStdString());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
}

namespace {

// Width in pixels (at 72 dpi) of the ink of the first page's title line.
int pdf_title_ink_width(const QString &pdf, const QString &dir)
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    QProcess p;
    // Renders the first page alone at 72 dpi, where one pixel is one point. The single-file option
    // gives the fixed name page.png, so a second call in the same folder overwrites the first
    // picture.
    p.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), QStringLiteral("1"),
                       QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                       pdf, dir + QStringLiteral("/page")});
    // A program that cannot be started ends up here as well, and -1 keeps that apart from a page
    // without ink, which gives 0.
    if (!p.waitForFinished(60000))
        return -1;
    const QImage page(dir + QStringLiteral("/page.png"));
    // The bounds start reversed, so the first dark pixel sets both and right stays at -1 when
    // there is none. Pixels of grey 128 or lighter, such as faint edges, are not counted.
    int left = page.width(), right = -1;
    // The title sits in the top 70 px of the landscape page, nothing else does.
    for (int y = 0; y < std::min(70, page.height()); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // Both ends are counted: ink from column 100 to column 299 is 200 pixels wide.
    return right < 0 ? 0 : right - left + 1;
}

} // namespace

TEST(AicPdf, PedigreeNumbersStayWholeAndTitlesKeepEveryCharacter)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    QUELLIN_REQUIRE_TOOL(!pdftotext.isEmpty(), "pdftotext not installed");
    // A ranking of many columns leaves each a narrow share of the page; a pedigree number
    // of 15 characters must still read as one number, and a center named with a pig
    // keeps it in its page title.
    const std::string center = "\xF0\x9F\x90\xB7 Hai Phong";
    std::vector<Column> columns{Column::from_texts("AI_Center", {center, center}),
                                Column::from_texts("Ear_Notch", {"0153-07", "0154-01"}),
                                Column::from_texts("Pedigree_Number", {"YY2407KRD100323", "LL2311KRD200417"})};
    std::vector<std::string> traits;
    // Twelve traits join the three identifying columns. Below, six are passed as traits and six as
    // extras, so that all of them compete for the width.
    for (int i = 0; i < 12; ++i) {
        traits.push_back("trait" + std::to_string(i) + "_bv");
        columns.push_back(Column::from_numbers(traits.back(), {0.5 + i, -0.25 - i}));
    }
    const Table m(std::move(columns));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.pdf"));
    AicPdfInput in;
    in.merged = &m;
    in.centers = aic_centers_of(m);
    in.center = center;
    in.traits = {traits.begin(), traits.begin() + 6};
    in.extras = {traits.begin() + 6, traits.end()};
    in.font = aic_register_pdf_font();
    aic_write_pdf_report(path, in);
    QProcess p;
    // Raw mode gives the text in the order it was drawn, so a number written in one piece also
    // reads as one piece, whatever stands beside it.
    p.start(pdftotext, {QStringLiteral("-raw"), path, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    for (const char *id : {"YY2407KRD100323", "LL2311KRD200417"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(id))) << id << "\n" << text.toStdString();
    // Only the fixed part of the title is looked for in the text; the pictograph is judged by its
    // ink below.
    EXPECT_TRUE(text.contains(QStringLiteral("AI Center Report - "))) << text.toStdString();

    // The pig is drawn: the title is wider than the same title without it by more than the
    // blank after it (a 20 pt pictograph is about 20 px wide at 72 dpi, a blank 6).
    const QString plain_path = dir.filePath(QStringLiteral("plain.pdf"));
    const std::string plain_center = "Hai Phong";
    const int with_pig = pdf_title_ink_width(path, dir.path());
    // The second table replaces only the center column and copies the rest from index 1 on, so the
    // two titles differ in nothing but the pictograph and its blank.
    std::vector<Column> renamed{Column::from_texts("AI_Center", {plain_center, plain_center})};
    for (std::size_t c = 1; c < m.column_count(); ++c)
        renamed.push_back(m.column(c));
    const Table m2(std::move(renamed));
    // The input is reused with its traits, extras and font. Table, centers and chosen center must
    // change together, since the old name does not occur in the new table.
    in.merged = &m2;
    in.centers = aic_centers_of(m2);
    in.center = plain_center;
    aic_write_pdf_report(plain_path, in);
    const int without = pdf_title_ink_width(plain_path, dir.path());
    // Rules out a measurement that failed or found no ink, which would give -1 or 0 and make the
    // difference below look large.
    ASSERT_GT(without, 100);
    // The limit lies between a blank alone, about 6 px, and pictograph plus blank, about 26 px.
    EXPECT_GT(with_pig - without, 12) << with_pig << " vs " << without;
}

TEST(AicTable, ZeroShowsWithoutASignAsInTheReports)
{
    // Means rounded to 3 decimals give -0.0 for a tiny negative mean; the dashboard's table
    // shows it as the reports do.
    const Table t({Column::from_numbers("D90_bv", {-0.0, round_half_even(-0.0004, 3), -0.25, 0.0})});
    // The dashboard's model is filled directly, without a window, and read through its display
    // role.
    AICTableModel model;
    model.set_table(t);
    // Here -0.25 stays as it is: the sign is dropped for zero only, and no zeros are added to
    // reach three decimals.
    const QStringList expected = {"0.0", "0.0", "-0.25", "0.0"};
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(model.data(model.index(r, 0), Qt::DisplayRole).toString(), expected[r]) << r;
    // The same table goes through the PDF texts too, so the two displays cannot drift apart on the
    // signed zero.
    EXPECT_EQ(aic_pdf_table_text(t).rows[0], QStringList{"0.0"});
}

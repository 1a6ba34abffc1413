/*
 * Drives the AI center tab and its widgets without a user, from loading two files to writing the
 * reports and the template. Message boxes, file dialogs, the column choice and the hub question
 * each go through a replaceable handler, which the tests swap for one that records or answers at
 * once. Every setter returns the previous handler, and it has to be put back because the
 * replacements refer to local objects of the test. Most checks then read the tab's widgets, its
 * table models, the recorded boxes or the files written.
 */
#include "aic_test_support.h"

#include "../../support/event_loop_probe.h"
#include "common/file_dialogs.h"
#include "common/message_boxes.h"
#include "core/settings.h"
#include "core/xlsx_reader.h"
#include "tools/ai_center/aic_center_tab.h"
#include "tools/ai_center/aic_check_list_widget.h"
#include "tools/ai_center/aic_column_select_dialog.h"
#include "tools/ai_center/aic_table_model.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quellin;
using namespace quellin::testing_aic;

namespace {

// Records every message box and answers questions with No.
struct Boxes {
    // Requests in the order they were shown, so back() is the latest one.
    std::vector<MessageRequest> seen;
    MessageHandler old;
    Boxes()
    {
        // The handler keeps a pointer to this object, so a Boxes must stay where it was built for
        // as long as it is installed.
        old = set_message_handler([this](const MessageRequest &r) {
            seen.push_back(r);
            return false;
        });
    }
    // Must run before the object is gone, or a later message box would write into a dead list.
    ~Boxes() { set_message_handler(old); }
};

// Replaces everything that would wait for a user while files are loaded. The destructor body
// restores the hub hook and the column runner first; the Boxes member is destroyed after it and
// restores the message handler.
struct Seams {
    Boxes boxes;
    // Counts how often the tab would have offered the upload; the hook that replaces the question
    // does nothing else.
    int hub_questions = 0;
    AICCenterTab::HubHook old_hook;
    AicColumnSelectRunner old_runner;
    Seams()
    {
        old_hook = AICCenterTab::set_hub_hook([this](AICCenterTab &) { ++hub_questions; });
        // Stands in for the column dialog and answers by mode with the column names of the test
        // files: file1 has a center and an ear column, any other mode gets the ear, pedigree and
        // birth columns of the second file.
        old_runner = set_aic_column_select_runner([](const Table &, const QString &mode, QWidget *) {
            if (mode == QLatin1String("file1"))
                return std::optional<AicColumnMap>(AicColumnMap{{"ai_center", "AI_Center"}, {"ear_notch", "Ear_Notch"}});
            return std::optional<AicColumnMap>(
                AicColumnMap{{"ear_notch", "Ear"}, {"pedigree", "Pedigree"}, {"birth_date", "Birth"}});
        });
    }
    ~Seams()
    {
        AICCenterTab::set_hub_hook(old_hook);
        set_aic_column_select_runner(old_runner);
    }
};

QStringList texts(const QList<QCheckBox *> &boxes)
{
    QStringList out;
    for (QCheckBox *b : boxes)
        out << b->text();
    return out;
}

} // namespace

TEST(AicTab, LoadBothFilesBuildsViewSettingsAndAsksOnce)
{
    Seams seams;
    AICCenterTab tab;
    EXPECT_FALSE(tab.pdf_button()->isEnabled());
    tab.load_file(1, data_path("file1.csv"));
    // One file alone gives no merged table, so nothing is asked yet and the refresh button stays
    // off.
    EXPECT_EQ(seams.hub_questions, 0);
    EXPECT_FALSE(tab.refresh_button()->isEnabled());
    tab.load_file(2, data_path("file2.csv"));
    EXPECT_EQ(seams.hub_questions, 1);
    EXPECT_TRUE(tab.html_button()->isEnabled());
    EXPECT_EQ(tab.path_field(2)->text(), data_path("file2.csv"));

    // Three entries: the choice of all centers comes first, then the two centers of the data.
    ASSERT_EQ(tab.center_choice()->count(), 3);
    EXPECT_EQ(tab.center_choice()->itemText(1), QStringLiteral("A & <B>"));
    EXPECT_EQ(texts(tab.trait_list()->boxes()), (QStringList{"bf_bv", "Index", "loin_bv"}));
    EXPECT_EQ(tab.trait_list()->selected(), (QStringList{"bf_bv", "Index", "loin_bv"}));
    // Extras offer the identifying columns and the traits as well, but only type_A, which is
    // neither, starts ticked.
    EXPECT_EQ(texts(tab.extra_list()->boxes()),
              (QStringList{"bf_bv", "Birth", "Ear", "Index", "loin_bv", "Pedigree", "type_A"}));
    EXPECT_EQ(tab.extra_list()->selected(), QStringList{"type_A"});

    // The views show the result and ranking of "All"; numbers keep a point.
    EXPECT_EQ(tab.result_model()->rowCount(), 3);
    EXPECT_EQ(tab.result_model()->index(0, 0).data().toString(), QStringLiteral("Overall Mean"));
    // Row headers count from 1, while the model's own rows count from 0.
    EXPECT_EQ(tab.result_model()->headerData(0, Qt::Vertical).toInt(), 1);
    // The column position depends on the merged table, so it is looked up by name instead of being
    // fixed here.
    const int index_col = static_cast<int>(*tab.ranking_model()->table().find_column("Index"));
    EXPECT_EQ(tab.ranking_model()->index(0, index_col).data().toString(), QStringLiteral("160.0"));

    // Choosing one center refreshes at once.
    tab.center_choice()->setCurrentIndex(2);
    // The ranking now holds the four boars of the chosen center, without a press of the refresh
    // button.
    EXPECT_EQ(tab.ranking_model()->rowCount(), 4);

    // A failed load keeps what was stored.
    tab.load_file(1, data_path("missing.csv"));
    ASSERT_FALSE(seams.boxes.seen.empty());
    EXPECT_EQ(seams.boxes.seen.back().title, QStringLiteral("Error"));
    EXPECT_TRUE(seams.boxes.seen.back().text.startsWith(QStringLiteral("Failed to load File 1:\n")));
    // All six merged rows are still there after the error.
    EXPECT_EQ(tab.data().merged->row_count(), 6u);
}

TEST(AicTab, WithoutAHubHostLoadingSaysSoInsteadOfAsking)
{
    // A question would only end in "host is not set": without a host one muted line says
    // why nothing is offered; with one, the upload is offered once.
    for (const bool host : {false, true}) {
        SCOPED_TRACE(host ? "host configured" : "no host");
        QTemporaryDir config;
        // Points the settings at an empty folder, so the outcome does not depend on the
        // configuration of the machine. It must be set before the host is stored and the tab is
        // built.
        qputenv("QUELLIN_CONFIG_DIR", config.path().toUtf8());
        if (host)
            Settings().set_velmora_api_host(QStringLiteral("hub.example.org"));
        Seams seams;
        AICCenterTab::set_hub_hook({}); // the window's own question; Seams puts the old hook back
        AICCenterTab tab;
        // A label counts as visible only when its window is shown, so without this the checks on
        // the note would fail in both rounds.
        tab.show();
        tab.load_file(1, data_path("file1.csv"));
        tab.load_file(2, data_path("file2.csv"));
        QCoreApplication::processEvents();
        // Cleared before the first ASSERT, which would otherwise leave the test with the variable
        // still set for the tests that follow.
        qunsetenv("QUELLIN_CONFIG_DIR");
        ASSERT_TRUE(tab.data().merged.has_value());
        const QLabel *note = tab.hub_note();
        if (host) {
            // The recorder answers No, so the offer is made once and no upload follows.
            ASSERT_EQ(seams.boxes.seen.size(), 1u);
            EXPECT_EQ(seams.boxes.seen[0].kind, MessageKind::Question);
            EXPECT_FALSE(note->isVisible());
            continue;
        }
        EXPECT_TRUE(seams.boxes.seen.empty());
        ASSERT_TRUE(note->isVisible());
        EXPECT_TRUE(note->text().contains(QStringLiteral("no Velmora API host"))) << note->text().toStdString();
        EXPECT_FALSE(note->text().contains(QLatin1Char('\n')));
        // At most two text lines high, so the note neither wraps into a block nor stretches over
        // free space.
        EXPECT_LE(note->height(), 2 * note->fontMetrics().height());
        EXPECT_EQ(note->palette().color(QPalette::WindowText), QColor(QStringLiteral("#8b949e")));
    }
}

TEST(AicTab, ReportsNeedMergedTableAndWriteFiles)
{
    Seams seams;
    AICCenterTab tab;
    // Without data the export must stop at a message; the handler for file dialogs is not replaced
    // until later.
    tab.export_pdf();
    ASSERT_EQ(seams.boxes.seen.size(), 1u);
    EXPECT_EQ(seams.boxes.seen[0].title, QStringLiteral("Missing"));
    EXPECT_EQ(seams.boxes.seen[0].text, QStringLiteral("Load both files first."));

    tab.fill_snapshot_sample();
    QTemporaryDir dir;
    std::vector<FileDialogRequest> asked;
    const auto old = set_file_dialog_handler([&](const FileDialogRequest &r) {
        // Both exports get the same answer, a name without an ending and with a colon in it. Each
        // adds its own ending and turns the colon into an underscore, giving my_report.html and
        // my_report.pdf.
        asked.push_back(r);
        return FileDialogAnswer{dir.filePath(QStringLiteral("my:report")), QString()};
    });
    tab.export_html();
    tab.export_pdf();
    // Restored before the checks, since the handler refers to local variables and a failing ASSERT
    // would leave the test early.
    set_file_dialog_handler(old);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Save HTML Report"));
    // The suggested name of the web report carries today's date, that of the PDF does not.
    EXPECT_TRUE(asked[0].path.endsWith(QStringLiteral("AI_Center_Report_All_")
                                       + QDate::currentDate().toString(QStringLiteral("yyMMdd")) + QStringLiteral(".html")));
    EXPECT_TRUE(asked[1].path.endsWith(QStringLiteral("AI_Center_Report_All.pdf")));
    EXPECT_EQ(seams.boxes.seen.back().title, QStringLiteral("Done"));
    const QString html_path = dir.filePath(QStringLiteral("my_report.html"));
    const QString pdf_path = dir.filePath(QStringLiteral("my_report.pdf"));
    EXPECT_EQ(seams.boxes.seen.back().text, QStringLiteral("Saved:\n") + pdf_path);
    QFile html(html_path);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QByteArray page = html.readAll();
    EXPECT_TRUE(page.contains("data:image/png;base64,iVBOR")); // real PNG data
    EXPECT_TRUE(QFile(pdf_path).size() > 1000);

    // An unwritable path gives the error box with the failure text.
    const auto bad = set_file_dialog_handler([&](const FileDialogRequest &) {
        // The folders in this path do not exist in the temporary folder, so the file cannot be
        // opened for writing.
        return FileDialogAnswer{dir.filePath(QStringLiteral("no/such/dir/r.html")), QString()};
    });
    tab.export_html();
    // Despite its name the variable holds the handler that was in place before the failing one.
    set_file_dialog_handler(bad);
    EXPECT_EQ(seams.boxes.seen.back().title, QStringLiteral("HTML Error"));
}

TEST(AicCheckList, LimitUnticksAndHints)
{
    Boxes boxes;
    const QStringList items{"a", "b", "c"};
    AICCheckListWidget list(QStringLiteral("T"), items, {"a", "b"}, 2);
    EXPECT_EQ(list.hint_text(), QStringLiteral("Selected: 2 / 2"));
    // The third tick exceeds the limit of 2. The list takes that tick back, shows one message and
    // leaves the earlier two alone.
    list.boxes()[2]->setChecked(true);
    EXPECT_FALSE(list.boxes()[2]->isChecked());
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Limit"));
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Maximum 2 items allowed."));
    EXPECT_EQ(list.selected(), (QStringList{"a", "b"}));

    // Without a limit the hint shows just the count, and replacing the items also replaces the
    // ticks.
    AICCheckListWidget free_list(QStringLiteral("T"), items, {}, std::nullopt);
    free_list.set_items({"x", "y"}, {"x", "y"});
    EXPECT_EQ(free_list.hint_text(), QStringLiteral("Selected: 2"));
}

TEST(AicCheckList, AmpersandInANameIsShownAndReturned)
{
    AICCheckListWidget list(QStringLiteral("T"), {"R&D_bv", "x"}, {"R&D_bv"}, std::nullopt);
    // Qt reads a single ampersand in a button text as a shortcut mark, so it is doubled for
    // display. The selection must still return the name with one, since it is used to find the
    // column.
    EXPECT_EQ(list.boxes()[0]->text(), QStringLiteral("R&&D_bv")); // drawn as "R&D_bv"
    EXPECT_TRUE(QKeySequence::mnemonic(list.boxes()[0]->text()).isEmpty());
    EXPECT_EQ(list.selected(), QStringList{"R&D_bv"});
}

TEST(AicTab, DisabledReportButtonsLookDisabled)
{
    // Until both files are loaded the report buttons do nothing, and they must look it:
    // the green web-report button takes the theme's dark disabled face.
    Seams seams;
    AICCenterTab tab;
    tab.resize(1400, 820);
    tab.show();
    QPushButton *web = tab.html_button();
    ASSERT_FALSE(web->isEnabled());
    // Samples the middle of the button 3 px below its top edge, which is the face above the label,
    // so the text colour does not interfere.
    auto face = [web] {
        const QImage image = web->grab().toImage();
        return image.pixelColor(image.width() / 2, 3).name();
    };
    EXPECT_EQ(face(), QStringLiteral("#0d1117"));
    // Enabling the button by hand proves that the dark face comes from the disabled state and not
    // from a style that never applied.
    web->setEnabled(true);
    EXPECT_EQ(face(), QStringLiteral("#1a8c5e"));
}

TEST(AicColumnSelect, GuessesAndRequiredRoles)
{
    // "Main" contains "ai" and comes last, so it wins the AI center role.
    EXPECT_EQ(aic_guess_columns({"AI_Center", "Ear_Notch", "Main"}, QStringLiteral("file1")),
              (AicColumnMap{{"ai_center", "Main"}, {"ear_notch", "Ear_Notch"}}));
    EXPECT_EQ(aic_guess_columns({"EarTag", "Blood", "Born"}, QStringLiteral("file2")),
              (AicColumnMap{{"ear_notch", "EarTag"}, {"pedigree", "Blood"}, {"birth_date", "Born"}}));

    Boxes boxes;
    // Only "Ear" can be guessed here, so the pedigree and birth date roles are still open when the
    // dialog is confirmed.
    const Table t({Column::from_texts("x", {"1"}), Column::from_texts("Ear", {"2"})});
    AICColumnSelectDialog dialog(t, QStringLiteral("file2"), nullptr);
    // Confirming reports the first open role in one box, and the dialog stays usable for the
    // choices below.
    dialog._on_ok();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Please select Pedigree Number column for File 2."));
    // Entry 0 stands for no choice, so entry 1 is the first column, "x". One column may serve two
    // roles, as the next line shows.
    dialog.combo("pedigree")->setCurrentIndex(1);
    dialog.combo("birth_date")->setCurrentIndex(1);
    dialog._on_ok();
    EXPECT_EQ(dialog.result(), (AicColumnMap{{"ear_notch", "Ear"}, {"pedigree", "x"}, {"birth_date", "x"}}));
}

TEST(AicTemplate, File2Workbook)
{
    Boxes boxes;
    QTemporaryDir dir;
    AICCenterTab tab;
    const auto old = set_file_dialog_handler([&](const FileDialogRequest &r) {
        EXPECT_EQ(r.title, QStringLiteral("Save File 2 Template"));
        // The name has no ending; the tab adds .xlsx, which is the file read back below.
        return FileDialogAnswer{dir.filePath(QStringLiteral("t2")), QString()};
    });
    tab.download_template_2();
    set_file_dialog_handler(old);
    const XlsxSheet s = read_excel_sheet(dir.filePath(QStringLiteral("t2.xlsx")));
    EXPECT_EQ(s.name, QStringLiteral("File2"));
    EXPECT_EQ(s.column_count(), 12);
    // Row 0 holds the headings and row 1 the single sample row. The date is stored as text in
    // year-month-day form, not as a date cell.
    EXPECT_EQ(s.cell(1, 2).text, QStringLiteral("2024-07-15"));
    EXPECT_DOUBLE_EQ(s.cell(1, 8).number, 161.64);
    EXPECT_TRUE(s.style_of(s.cell(0, 0)).bold);
    EXPECT_EQ(s.style_of(s.cell(1, 0)).fill_color, QStringLiteral("EEEEEE"));
    EXPECT_EQ(s.frozen_rows, 1);
    EXPECT_DOUBLE_EQ(s.column_widths.at(11), 18.0);
    EXPECT_EQ(boxes.seen.back().text, QStringLiteral("Template saved."));

    // Read back as an input: cells as read, and the standard traits count as numeric even
    // with a single row.
    const Table t = aic_read_any_table(dir.filePath(QStringLiteral("t2.xlsx")));
    EXPECT_EQ(t.column("Index").kind(), ColumnKind::Number);
    std::vector<std::string> numeric;
    // The last argument is filled with the names of the columns that count as numeric.
    const Table df2 = aic_prepare_file2(t, "Ear_Notch", "Pedigree_Number", "Birth_Date", numeric);
    // The names come back in alphabetical order regardless of case, which puts D90_bv after bf_bv.
    EXPECT_EQ(numeric, (std::vector<std::string>{"bf_bv", "D90_bv", "Index", "loin_bv", "nba_bv", "std_bv"}));
    // The text date of the sheet has become a real date by now.
    EXPECT_EQ(df2.column("Birth_Date").date(0), DateTime::from_ymd(2024, 7, 15));
}

TEST(AicTab, PdfAndWebReportKeepTheWindowTurning)
{
    Seams seams;
    AICCenterTab tab;
    tab.fill_snapshot_sample();
    QTemporaryDir dir;
    const auto old = set_file_dialog_handler(
        [&](const FileDialogRequest &) { return FileDialogAnswer{dir.filePath(QStringLiteral("r")), QString()}; });
    // The probe is set up before the exports so that it watches both of them from the start.
    EventLoopProbe probe(&tab);
    tab.export_html();
    tab.export_pdf();
    set_file_dialog_handler(old);
    QFile html(dir.filePath(QStringLiteral("r.html")));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QByteArray page = html.readAll();
    // The radars drawn before the worker started are in the page: each center's and the overview's.
    EXPECT_EQ(page.count("class=\"center-radar\" src=\"data:image/png;base64,iVBOR"), 4);
    EXPECT_EQ(page.count("class=\"all-radar\" src=\"data:image/png;base64,iVBOR"), 1);
    EXPECT_GT(QFile(dir.filePath(QStringLiteral("r.pdf"))).size(), 1000);
    // Two steps, one for each export. During them the event loop never stalled and no button was
    // found enabled, so a second export could not be started in between.
    EXPECT_EQ(probe.steps(), 2);
    EXPECT_EQ(probe.stalled(), 0);
    EXPECT_EQ(probe.enabled_buttons_seen(), 0);
}

/*
 * Exercises the dialog that assigns a table's columns to the roles of a mode, such as boar or due
 * date. table_with builds the input table, the dialog offers its headings in one combo per role,
 * and the tests read or set those combos. Pressing OK either sends a warning through the message
 * handler or closes the dialog with a mapping from role key to heading. MessageLog stands in for
 * that handler, so it has to exist before OK is pressed, and it puts the earlier handler back when
 * it goes.
 */
#include "common/column_select_dialog.h"
#include "mating/mating_import.h"
#include "common/message_boxes.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

using namespace quellin;

namespace {

// Each cell holds its heading plus the row number, so column "a" reads a0, a1 and so on, and a
// blank heading gives plain numbers. The default of 8 rows is more than the 5 the preview shows,
// which lets a test see the cut.
Table table_with(const std::vector<const char *> &names, int rows = 8)
{
    std::vector<Column> columns;
    for (const char *name : names) {
        Column column(name, ColumnKind::Text);
        for (int r = 0; r < rows; ++r)
            column.append_text(std::string(name) + std::to_string(r));
        columns.push_back(std::move(column));
    }
    return Table(std::move(columns));
}

// Collects messages instead of showing them. The handler captures this, so a log must stay where
// it was built: a copied or moved one would leave the handler pointing at the first object.
struct MessageLog {
    std::vector<MessageRequest> messages;
    MessageHandler previous;
    MessageLog()
    {
        previous = set_message_handler([this](const MessageRequest &m) {
            messages.push_back(m);
            return true;
        });
    }
    // The handler is global, so without this a later test would call into a log that no longer
    // exists.
    ~MessageLog() { set_message_handler(previous); }
};

} // namespace

TEST(ColumnSelectDialog, PreselectsByNameAndUsualHeadingsIgnoringCase)
{
    struct Case {
        const char *mode;
        std::vector<const char *> headings;
        std::vector<std::pair<const char *, const char *>> expected; // key -> current text
    };
    // A role with no matching heading must stay on "(Not Selected)" rather than take a leftover
    // column: "x" is not used for breed, and "sire" and "dam" are not used for the id of a sow.
    const Case cases[] = {
        {"boar_usage",
         {"mating date", "BOAR ID", "Sow ID", "breed"},
         {{"mating", "mating date"}, {"boar", "BOAR ID"}, {"sow", "Sow ID"}, {"breed", "breed"}}},
        // The selection list template's own headings.
        {"selection",
         {"animal_renum", "animal", "end_date", "test_week", "Index"},
         {{"animal", "animal"}, {"index", "Index"}, {"end_date", "end_date"}, {"test_week", "test_week"}}},
        {"pedigree", {"Breed", "Animal Pedi"}, {{"breed", "Breed"}, {"individual", "Animal Pedi"}}},
        // A herd's pedi.csv; the role's own name beats a synonym found earlier.
        {"pedigree",
         {"id", "animal", "sire", "dam", "brd"},
         {{"individual", "animal"}, {"sire", "sire"}, {"dam", "dam"}, {"breed", "brd"}}},
        {"pedigree", {"ANIMAL", "Father", "MOTHER"}, {{"individual", "ANIMAL"}, {"sire", "Father"}, {"dam", "MOTHER"}}},
        {"boar", {"Pedigree_Number", "Ear_Notch", "x"}, {{"id", "Pedigree_Number"}, {"farm_id", "Ear_Notch"}, {"breed", "(Not Selected)"}}},
        {"due",
         {"Sow Pedigree ID", "Semen Pedigree ID", "Due Date", "Breed"},
         {{"sow_ped", "Sow Pedigree ID"}, {"semen_ped", "Semen Pedigree ID"}, {"due_date", "Due Date"},
          {"sow_notch", "(Not Selected)"}}},
        {"sow", {"sire", "dam"}, {{"id", "(Not Selected)"}, {"breed", "(Not Selected)"}}},
    };
    for (const Case &c : cases) {
        ColumnSelectDialog dialog(table_with(c.headings), QString::fromUtf8(c.mode));
        for (const auto &[key, text] : c.expected) {
            QComboBox *combo = dialog.combo(QString::fromUtf8(key));
            // An assertion and not an expectation, because the next line dereferences the combo.
            ASSERT_NE(combo, nullptr) << c.mode << ' ' << key;
            EXPECT_EQ(combo->currentText(), QString::fromUtf8(text)) << c.mode << ' ' << key;
        }
    }
}

TEST(ColumnSelectDialog, TitlesLabelsAndPreview)
{
    ColumnSelectDialog usage(table_with({"a", "b"}), QStringLiteral("boar_usage"));
    EXPECT_EQ(usage.windowTitle(), QStringLiteral("Select Boar Usage Columns"));
    EXPECT_GE(usage.minimumWidth(), 400);
    // The table has 8 rows, so 5 is the limit of the preview and not the size of the data.
    EXPECT_EQ(usage.preview()->model()->rowCount(), 5);
    EXPECT_LE(usage.preview()->maximumHeight(), 150);
    QStringList labels;
    for (QLabel *label : usage.findChildren<QLabel *>())
        labels << label->text();
    // The star is part of the label text of a required role. Breed is optional in this mode and is
    // therefore listed without one.
    for (const char *text : {"Mating Date *", "Boar ID *", "Sow ID *", "Breed", "* = Required"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    // Entry 0 is the placeholder, so the heading at table position i sits at combo index i + 1:
    // "b" is at position 1 and is found at index 2. The index numbers in the tests below count the
    // same way.
    EXPECT_EQ(usage.combo(QStringLiteral("boar"))->itemText(0), QStringLiteral("(Not Selected)"));
    EXPECT_EQ(usage.combo(QStringLiteral("boar"))->itemText(2), QStringLiteral("b"));

    // A mode the dialog does not know gets the sow ID form, with its "id" role, instead of an
    // error.
    ColumnSelectDialog other(table_with({"a"}), QStringLiteral("whatever"));
    EXPECT_EQ(other.windowTitle(), QStringLiteral("Select Sow ID Column"));
    ASSERT_NE(other.combo(QStringLiteral("id")), nullptr);
    ColumnSelectDialog pedigree(table_with({"a"}), QStringLiteral("pedigree"));
    EXPECT_EQ(pedigree.windowTitle(), QStringLiteral("Select Pedigree Columns"));
}

TEST(ColumnSelectDialog, OkReportsTheFirstMissingRequiredRoleAndStaysOpen)
{
    MessageLog log;
    // None of x, y and z resembles a role's name, so every role starts unselected and only the
    // choices made below count.
    ColumnSelectDialog dialog(table_with({"x", "y", "z"}), QStringLiteral("due"));
    dialog.show();
    dialog.combo(QStringLiteral("sow_ped"))->setCurrentIndex(1);
    dialog.combo(QStringLiteral("breed"))->setCurrentIndex(3);
    // Semen and due date are both missing here. Only the semen role is named, in a single message,
    // so the check stops at the first gap.
    dialog._on_ok();
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(log.messages[0].title, QStringLiteral("Error"));
    EXPECT_EQ(log.messages[0].text, QStringLiteral("Please select the Semen Pedigree ID column."));
    EXPECT_TRUE(dialog.isVisible());
    // result() on the dialog is the column mapping and hides the result code of the base class.
    // That is why the code has to be read as QDialog::result() further down.
    EXPECT_TRUE(dialog.result().isEmpty());

    dialog.combo(QStringLiteral("semen_ped"))->setCurrentIndex(1); // one column may serve two roles
    dialog.combo(QStringLiteral("due_date"))->setCurrentIndex(2);
    dialog._on_ok();
    // The count is still the one from the first attempt, so the second OK raised no new warning.
    EXPECT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(dialog.QDialog::result(), QDialog::Accepted);
    const ColumnMapping expected{{QStringLiteral("sow_ped"), QStringLiteral("x")},
                                 {QStringLiteral("semen_ped"), QStringLiteral("x")},
                                 {QStringLiteral("due_date"), QStringLiteral("y")},
                                 {QStringLiteral("breed"), QStringLiteral("z")}};
    EXPECT_EQ(dialog.result(), expected); // optional roles left unassigned have no entry
}

TEST(ColumnSelectDialog, CancelLeavesTheResultEmpty)
{
    // These headings fill all three required roles by preselection, so an OK would have produced a
    // mapping. An empty result therefore shows that cancelling discards even a complete choice.
    ColumnSelectDialog dialog(table_with({"Mating Date", "Boar ID", "Sow ID"}), QStringLiteral("boar_usage"));
    dialog.show();
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("Cancel"))
            button->click();
    }
    EXPECT_EQ(dialog.QDialog::result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.result().isEmpty());
}

TEST(ColumnSelectDialog, BlankHeadingsCanBeChosenForRequiredAndOptionalRoles)
{
    MessageLog log;
    // Blank headings are renamed before the dialog sees them, using their position counted from 1:
    // the first and third columns become "(column 1)" and "(column 3)". Without distinct names the
    // mapping, which stores headings, could not tell the two apart.
    const Table table = make_headings_unique(table_with({"", "Sow", ""}));
    ColumnSelectDialog dialog(table, QStringLiteral("due"));
    dialog.show();
    QComboBox *sow = dialog.combo(QStringLiteral("sow_ped"));
    // Three columns and the placeholder make four entries.
    ASSERT_EQ(sow->count(), 4);
    EXPECT_EQ(sow->itemText(1), QStringLiteral("(column 1)"));
    EXPECT_EQ(sow->itemText(3), QStringLiteral("(column 3)"));
    sow->setCurrentIndex(1);
    dialog.combo(QStringLiteral("semen_ped"))->setCurrentIndex(3);
    dialog.combo(QStringLiteral("due_date"))->setCurrentIndex(2);
    dialog.combo(QStringLiteral("breed"))->setCurrentIndex(3);
    dialog._on_ok();
    // A renamed blank heading counts as a real choice, so no required role is reported as missing.
    EXPECT_TRUE(log.messages.empty());
    ASSERT_EQ(dialog.QDialog::result(), QDialog::Accepted);
    EXPECT_EQ(dialog.result().value(QStringLiteral("sow_ped")), QStringLiteral("(column 1)"));
    EXPECT_EQ(dialog.result().value(QStringLiteral("breed")), QStringLiteral("(column 3)"));
    // The chosen name finds its own column, not the other blank one.
    EXPECT_EQ(table.find_column("(column 3)"), std::optional<std::size_t>(2));
}

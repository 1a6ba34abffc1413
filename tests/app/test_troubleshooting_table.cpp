// The guide's troubleshooting table lists every message the console can show in red or
// amber. The messages are gathered from the program itself: every string literal of the
// console's sources that the console's own classifier colours red or amber, the texts of
// the console's warning boxes, the reasons an upload fails, the failures the stages throw
// (shown after "ERROR: "), and the red text of the "Wrong Password" dialog. A new message in those places fails this test until the table
// has a row for it (the failure names the message and where it is).
#include "app/console_format.h"
#include "app/validation_dialogs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace quellin;

namespace {

const QString SOURCE_DIR = QStringLiteral(QUELLIN_SOURCE_DIR);

// Folders whose lines reach the console: the console itself, the evaluation stages, the
// pedigree pipeline, the solver (its output is shown line by line), the uploads, and the
// worker boundary that prefixes failures with "ERROR: ".
const char *const CONSOLE_SOURCES[] = {"app", "evaluation", "pedigree", "solver", "upload", "core/worker_thread.cpp"};
// Sources whose warning boxes belong to the console (the tool windows have their own).
const char *const CONSOLE_BOX_SOURCES[] = {"app", "upload"};
// Reasons an upload fails, shown after "Error:" or "Connection error:" and in the box.
const char *const UPLOAD_SOURCES[] = {"upload"};
// Failures thrown by the stages; the worker boundary shows them after "ERROR: ".
const char *const STAGE_SOURCES[] = {"evaluation", "pedigree", "solver"};
// Not messages: the classifier's own rule words, and the sample lines of the guide's
// console picture.
const char *const NOT_MESSAGES[] = {"app/console_format.cpp", "app/snapshot.cpp"};

struct Literal {
    QString text;  // unescaped
    QString where; // file:line
    int statement; // index of the statement (text between semicolons) that holds it
    QString before; // the statement's code up to the literal ("if (...) throw" keeps its test out)
};

QString unescape(const QString &body)
{
    QString out;
    for (int i = 0; i < body.size(); ++i) {
        if (body[i] != QLatin1Char('\\') || i + 1 == body.size()) {
            out += body[i];
            continue;
        }
        const QChar c = body[++i];
        if (c == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (c == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (c == QLatin1Char('u') || c == QLatin1Char('U')) {
            const int digits = c == QLatin1Char('u') ? 4 : 8;
            const char32_t code = body.mid(i + 1, digits).toUInt(nullptr, 16);
            out += QString::fromUcs4(&code, 1);
            i += digits;
        } else
            out += c;
    }
    return out;
}

struct Source {
    QList<Literal> literals;
    QStringList statements; // the code of each statement, without its literals and comments
};

// The ordinary string literals of a C++ source, comments, character literals and raw
// strings left out; adjacent pieces stay separate literals.
Source read_source(const QString &path, const QString &name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString src = QString::fromUtf8(file.readAll());
    Source source;
    QList<Literal> &found = source.literals;
    source.statements << QString();
    int line = 1, statement = 0;
    for (int i = 0; i < src.size(); ++i) {
        const QChar c = src[i];
        const QChar before = i > 0 ? src[i - 1] : QChar();
        if (src.mid(i, 2) == QLatin1String("//")) {
            while (i + 1 < src.size() && src[i + 1] != QLatin1Char('\n'))
                ++i;
        } else if (src.mid(i, 2) == QLatin1String("/*")) {
            const int end = src.indexOf(QLatin1String("*/"), i + 2);
            line += src.mid(i, end - i).count(QLatin1Char('\n'));
            i = end + 1;
        } else if (src.mid(i, 2) == QLatin1String("R\"") && !before.isLetterOrNumber() && before != QLatin1Char('_')) {
            const int open = src.indexOf(QLatin1Char('('), i);
            const QString close = QLatin1Char(')') + src.mid(i + 2, open - i - 2) + QLatin1Char('"');
            const int end = src.indexOf(close, open);
            line += src.mid(i, end - i).count(QLatin1Char('\n'));
            i = end + close.size() - 1;
        } else if (c == QLatin1Char('\'')) {
            i += src[i + 1] == QLatin1Char('\\') ? 3 : 2;
        } else if (c == QLatin1Char('"')) {
            int j = i + 1;
            while (src[j] != QLatin1Char('"'))
                j += src[j] == QLatin1Char('\\') ? 2 : 1;
            found.append({unescape(src.mid(i + 1, j - i - 1)), QStringLiteral("%1:%2").arg(name).arg(line), statement,
                          source.statements.last()});
            i = j;
        } else if (c == QLatin1Char(';')) {
            ++statement;
            source.statements << QString();
        } else {
            if (c == QLatin1Char('\n'))
                ++line;
            source.statements.last() += c;
        }
    }
    return source;
}

QStringList sources_under(const char *entry)
{
    const QString path = SOURCE_DIR + QLatin1Char('/') + QString::fromLatin1(entry);
    if (QFileInfo(path).isFile())
        return {path};
    QStringList files;
    QDirIterator it(path, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

QString relative(const QString &path) { return QDir(SOURCE_DIR).relativeFilePath(path); }

bool is_red_or_amber(const QString &text)
{
    const QString colour = console_line_colour(text);
    return colour == QLatin1String(CONSOLE_RED) || colour == QLatin1String(CONSOLE_YELLOW);
}

// A single word ("error", "WARNING") is a rule word or a key, not a message; neither is a
// comment line the solver writes into a file, nor a line of an option's help text.
bool is_message(const QString &text)
{
    const QString t = text.trimmed();
    return t.contains(QLatin1Char(' ')) && !t.startsWith(QLatin1Char('#')) && !t.startsWith(QLatin1String("--"));
}

struct Message {
    QString text;
    QString where;
};

std::vector<Message> console_messages()
{
    std::vector<Message> messages;
    for (const char *entry : CONSOLE_SOURCES)
        for (const QString &file : sources_under(entry)) {
            const QString name = relative(file);
            if (std::find(std::begin(NOT_MESSAGES), std::end(NOT_MESSAGES), name.toStdString()) != std::end(NOT_MESSAGES))
                continue;
            for (const Literal &l : read_source(file, name).literals)
                if (is_red_or_amber(l.text) && is_message(l.text))
                    messages.push_back({l.text, l.where});
        }
    // Every literal of a statement that opens or fills a warning box, the title included.
    static const QRegularExpression box(QStringLiteral("\\b(warning|critical)\\("));
    for (const char *entry : CONSOLE_BOX_SOURCES)
        for (const QString &file : sources_under(entry)) {
            const Source source = read_source(file, relative(file));
            for (const Literal &l : source.literals)
                if (box.match(source.statements.value(l.statement)).hasMatch()
                    && is_message(l.text + QLatin1Char(' ')))
                    messages.push_back({l.text, l.where});
        }
    static const QRegularExpression reason(QStringLiteral("\\bfailure\\(|\\*error ="));
    for (const char *entry : UPLOAD_SOURCES)
        for (const QString &file : sources_under(entry)) {
            const Source source = read_source(file, relative(file));
            for (const Literal &l : source.literals)
                if (reason.match(source.statements.value(l.statement)).hasMatch() && is_message(l.text))
                    messages.push_back({l.text, l.where});
        }
    static const QRegularExpression thrown(QStringLiteral("^\\s*throw\\b|[^\\w]throw\\s"));
    for (const char *entry : STAGE_SOURCES)
        for (const QString &file : sources_under(entry)) {
            const Source source = read_source(file, relative(file));
            for (const Literal &l : source.literals)
                if (thrown.match(l.before).hasMatch() && is_message(l.text))
                    messages.push_back({l.text, l.where});
        }
    WrongPasswordDialog wrong;
    messages.push_back({wrong.windowTitle(), QStringLiteral("WrongPasswordDialog")});
    messages.push_back({wrong.message_label->text(), QStringLiteral("WrongPasswordDialog")});
    return messages;
}

struct Row {
    QString message, cause, fix;
};

// The rows of every three-column table of the page whose heading row starts "| Message |".
std::vector<Row> table_rows(const QString &page)
{
    std::vector<Row> rows;
    bool in_table = false;
    for (const QString &line : page.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char('|'))) {
            in_table = false;
            continue;
        }
        if (line.startsWith(QLatin1String("| Message |"))) {
            in_table = true;
            continue;
        }
        if (!in_table || line.startsWith(QLatin1String("|---")))
            continue;
        QStringList cells = QString(line).replace(QLatin1String("\\|"), QStringLiteral("\x1f")).split(QLatin1Char('|'));
        for (QString &cell : cells)
            cell = cell.replace(QLatin1Char('\x1f'), QLatin1Char('|')).trimmed();
        rows.push_back({cells.value(1), cells.value(2), cells.value(3)});
    }
    return rows;
}

// The fixed pieces of a message: split where a value is filled in (%1, %d, %.1f, %ld) or a
// new line begins, trimmed, without pieces that hold no letter.
QStringList fixed_pieces(const QString &text)
{
    static const QRegularExpression holes(QStringLiteral("%(\\d|[-+ #.\\d]*l?[dsfgezu]+)|\\n"));
    QStringList pieces;
    for (const QString &piece : text.split(holes)) {
        const QString t = piece.trimmed();
        if (t.contains(QRegularExpression(QStringLiteral("\\p{L}"))))
            pieces << t;
    }
    return pieces;
}

// A message is listed when one row's message cell holds each of its fixed pieces.
bool listed(const QString &message, const std::vector<Row> &rows)
{
    const QStringList pieces = fixed_pieces(message);
    for (const Row &row : rows) {
        const QString cell = QString(row.message).remove(QLatin1Char('`'));
        if (std::all_of(pieces.begin(), pieces.end(), [&](const QString &p) { return cell.contains(p); }))
            return true;
    }
    return false;
}

QString troubleshooting_page()
{
    QFile file(SOURCE_DIR + QStringLiteral("/docs/troubleshooting.md"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(TroubleshootingTable, ListsEveryRedOrAmberMessageOfTheConsole)
{
    const std::vector<Row> rows = table_rows(troubleshooting_page());
    const std::vector<Message> messages = console_messages();
    // The gathering itself works: messages of each kind are found.
    ASSERT_GT(messages.size(), 40u);
    for (const char *known : {"WOMBAT ended with exit status", "Connection error:", "Could not connect to Velmora.",
                              "the Velmora API key is not set or not valid",
                              "— running offline validation only.", "WARNING: PCG did not meet its stopping rule"})
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                [&](const Message &m) { return m.text.contains(QString::fromUtf8(known)); }))
            << known;
    QStringList missing;
    for (const Message &m : messages)
        if (!listed(m.text, rows))
            missing << QStringLiteral("%1: \"%2\"").arg(m.where, m.text);
    EXPECT_TRUE(missing.isEmpty()) << "docs/troubleshooting.md lists no row for:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}

TEST(TroubleshootingTable, EveryRowSaysCauseAndWhatToDo)
{
    const std::vector<Row> rows = table_rows(troubleshooting_page());
    ASSERT_GT(rows.size(), 40u);
    for (const Row &row : rows) {
        EXPECT_FALSE(row.message.isEmpty());
        EXPECT_FALSE(row.cause.isEmpty()) << row.message.toStdString();
        EXPECT_FALSE(row.fix.isEmpty()) << row.message.toStdString();
    }
}

TEST(TroubleshootingTable, MatchingNeedsEveryFixedPieceInOneRow)
{
    const std::vector<Row> rows = {{QStringLiteral("`ERROR: WOMBAT ended with exit status N`"), QStringLiteral("c"), QStringLiteral("f")},
                                   {QStringLiteral("\"Upload Failed: Could not connect to Velmora.\""), QStringLiteral("c"), QStringLiteral("f")}};
    EXPECT_TRUE(listed(QStringLiteral("ERROR: WOMBAT ended with exit status %1"), rows));
    EXPECT_TRUE(listed(QStringLiteral("Could not connect to Velmora.\n\n"), rows));
    EXPECT_FALSE(listed(QStringLiteral("ERROR: WOMBAT stopped abnormally"), rows));
    // Pieces in two different rows do not make a listing.
    EXPECT_FALSE(listed(QStringLiteral("Upload Failed %1 exit status"), rows));
    EXPECT_EQ(fixed_pieces(QStringLiteral("  WARNING: %ld parent link(s) set %.1f GiB\n")),
              (QStringList{QStringLiteral("WARNING:"), QStringLiteral("parent link(s) set"), QStringLiteral("GiB")}));
}

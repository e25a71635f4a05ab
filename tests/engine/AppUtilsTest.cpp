/*
 * Checks string helpers, file helpers and message routines by calling them and comparing the
 * results. The file tests work on real files in a TempDir of their own; the message tests catch
 * the raised exception or look at the calls MessageBoxSeam recorded. k16 is fixed at compile time,
 * so where the 16-bit and 32-bit builds differ, one run checks the expectation of its own build.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "AppMsgs.h"
#include "AppUtils.h"
#include "Fixtures.h"
#include "Variant.h"

using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace fs = std::filesystem;

namespace {
constexpr bool k16 = classlib::kIs16Bit;
QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before the next check. An existing file is truncated.
void Touch(const fs::path& p, const std::string& bytes = {}) { std::ofstream(p, std::ios::binary) << bytes; }
}  // namespace

// Asking for more characters than there are returns the whole string. AddBackslash adds a forward
// slash unless one is there already; in the 16-bit build an empty string becomes "/" and a string
// of 255 characters comes back without one.
TEST(AppUtils, SubstringsAndSeparators) {
    EXPECT_EQ(RightStr(QStringLiteral("TMainForm"), 8), QStringLiteral("MainForm"));
    EXPECT_EQ(RightStr(QStringLiteral("ab"), 5), QStringLiteral("ab"));
    EXPECT_EQ(LeftStr(QStringLiteral("abc"), 0), QString());
    EXPECT_EQ(LeftStr(QStringLiteral("abc"), 2), QStringLiteral("ab"));
    EXPECT_EQ(AddBackslash(QString()), k16 ? QStringLiteral("/") : QString());
    EXPECT_EQ(AddBackslash(QStringLiteral("/data")), QStringLiteral("/data/"));
    EXPECT_EQ(AddBackslash(QStringLiteral("/data/")), QStringLiteral("/data/"));
    EXPECT_EQ(AddBackslash(QStringLiteral("C:")), QStringLiteral("C:/"));
    if (k16) {
        const QString full(255, QLatin1Char('d'));
        EXPECT_EQ(AddBackslash(full), full);
    }
}

TEST(AppUtils, SpaceTrimmingKeepsTabs) {
    EXPECT_EQ(TrimSpaces(QStringLiteral("  \tUnique  ")), QStringLiteral("\tUnique"));
    EXPECT_EQ(TrimSpaces(QStringLiteral("   ")), QString());
    EXPECT_EQ(TrimLeadingSpaces(QStringLiteral("  a ")), QStringLiteral("a "));
    EXPECT_EQ(TrimTrailingSpaces(QStringLiteral("  a ")), QStringLiteral("  a"));
    // Only the 32-bit build strips the tab, which decides whether an option word with a tab before
    // it is recognised.
    EXPECT_EQ(TrimOptionWord(QStringLiteral("\tUnique ")), k16 ? QStringLiteral("\tUnique") : QStringLiteral("Unique"));
}

TEST(AppUtils, DeleteFilesByMask) {
    TempDir dir;
    // No match at all counts as success.
    EXPECT_TRUE(DeleteFilesByMask(Q(dir.path() / "ORDERS.X*")));

    // A directory that fits the mask is passed over; the matching files go, whatever their case.
    fs::create_directory(dir.path() / "ORDERS.XDIR");
    Touch(dir.path() / "orders.x01");
    Touch(dir.path() / "ORDERS.X02");
    Touch(dir.path() / "ORDERS.DB");
    EXPECT_TRUE(DeleteFilesByMask(Q(dir.path() / "ORDERS.X*")));
    EXPECT_TRUE(fs::is_directory(dir.path() / "ORDERS.XDIR"));
    EXPECT_FALSE(fs::exists(dir.path() / "orders.x01"));
    EXPECT_FALSE(fs::exists(dir.path() / "ORDERS.X02"));
    EXPECT_TRUE(fs::exists(dir.path() / "ORDERS.DB"));

    // The first file that cannot be deleted ends the routine; the later matches stay.
    for (const char* n : {"T.Y01", "T.Y02", "T.Y03"}) Touch(dir.path() / n);
    // The listing need not follow the order of creation, so it is taken first and its first file
    // is made read-only. On POSIX the directory's permissions govern deletion, so the refusal has
    // to come from the routine itself. Were a later file protected, the ones before it would be
    // gone.
    const auto order = FindFiles(Q(dir.path() / "T.Y*"), faAnyFile);
    ASSERT_EQ(order.size(), 3u);
    const fs::path first = dir.path() / order[0].Name.toStdString();
    ::chmod(first.c_str(), 0444);
    EXPECT_FALSE(DeleteFilesByMask(Q(dir.path() / "T.Y*")));
    for (const auto& e : order) EXPECT_TRUE(fs::exists(dir.path() / e.Name.toStdString())) << e.Name.toStdString();
}

TEST(AppUtils, FileSizeByName) {
    TempDir dir;
    Touch(dir.path() / "empty.txt");
    Touch(dir.path() / "five.txt", "12345");
    // -1 marks a file that was not found and keeps it apart from an empty one, which gives 0.
    EXPECT_EQ(FileSizeByName(Q(dir.path() / "missing.txt")), -1);
    EXPECT_EQ(FileSizeByName(Q(dir.path() / "empty.txt")), 0);
    EXPECT_EQ(FileSizeByName(Q(dir.path() / "FIVE.TXT")), 5);
    EXPECT_EQ(FileSizeByName(Q(dir.path() / "fi*.txt")), 5);
    EXPECT_EQ(FileSizeByName(Q(dir.path())), 0);   // a directory finds its own entry
    EXPECT_EQ(FileSizeByName(QString()), -1);
}

TEST(AppUtils, AppendLineToFile) {
    TempDir dir;
    const fs::path f = dir.path() / "a.log";
    AppendLineToFile(QString(), QStringLiteral("x"));
    AppendLineToFile(Q(f), QString());
    EXPECT_FALSE(fs::exists(f));
    AppendLineToFile(Q(f), QStringLiteral("one"));
    AppendLineToFile(Q(f), QStringLiteral("two"));
    EXPECT_EQ(ReadFileBytes(f), "one\r\ntwo\r\n");
    EXPECT_THROW(AppendLineToFile(Q(dir.path() / "nodir" / "a.log"), QStringLiteral("x")), EInOutError);
}

TEST(Messages, RaisedAsPlainExceptionWithTheirArguments) {
    auto message = [](auto f) {
        try {
            f();
        } catch (const Exception& e) {
            // typeid of the caught reference gives the type actually thrown, so a subclass of
            // Exception would fail here.
            EXPECT_EQ(typeid(e), typeid(Exception));
            return e.Message();
        }
        return QString();
    };
    EXPECT_EQ(message([] { RaiseMsg(msgExpressionParadox, QStringLiteral("ORDERS.DB"), 2); }),
              QStringLiteral("Section ORDERS.DB contains 'Expression' index option incompatible with Paradox tables (index No.2)"));
    EXPECT_EQ(message([] { RaiseMsgPlain(msgIndexCountMismatch); }),
              QStringLiteral("Number of existing indices does not match the configuration file definition"));
    EXPECT_TRUE(message([] { RaiseMsg(msgBadPrimary, QStringLiteral("A.DB")); }).contains(QStringLiteral("definition.\r\nTip: primary")));
}

TEST(Messages, QuestionsUseTheConfirmationBox) {
    // The seam's queue and record outlive a test, so they are cleared before and after. Answers
    // come back in the order they were queued.
    MessageBoxSeam::Reset();
    MessageBoxSeam::QueueAnswer(IDCANCEL);
    MessageBoxSeam::QueueAnswer(IDNO);
    EXPECT_EQ(AskQuestion(msgOverwriteFile, QStringLiteral("/d/x.cfg")), IDCANCEL);
    EXPECT_EQ(AskQuestion(msgSaveFile, QStringLiteral("x.cfg")), IDNO);
    // Bound by reference, so calls.back() further down sees the box shown after this point.
    const auto& calls = MessageBoxSeam::Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Text, QStringLiteral("File /d/x.cfg already exists. Overwrite?"));
    EXPECT_EQ(calls[0].Caption, QStringLiteral("Confirmation"));
    EXPECT_EQ(calls[0].Flags, MB_OKCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(calls[1].Text, QStringLiteral("Save file x.cfg ?"));
    EXPECT_EQ(calls[1].Flags, MB_YESNOCANCEL | MB_ICONQUESTION);

    MessageBoxSeam::QueueAnswer(IDOK);
    AppMessageBox(QString(300, QLatin1Char('t')), QString(300, QLatin1Char('c')), MB_OK);
    EXPECT_EQ(calls.back().Text.size(), 256);
    EXPECT_EQ(calls.back().Caption.size(), 256);
    MessageBoxSeam::Reset();
}

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>

#include <sys/stat.h>

#include "Fixtures.h"
#include "IniFiles.h"
#include "SysUtils.h"
#include "Variant.h"

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The member order matters: path is built from dir, and ini from path, and members are initialised
// in the order they are declared. The file itself does not exist until Write is called or the INI
// object writes, which the tests for missing and new files rely on.
struct IniFixture : ::testing::Test {
    TempDir dir;
    std::string path = (dir.path() / "test.ini").string();
    TIniFile ini{Q(path)};
    void Write(const std::string& bytes) { WriteFileBytes(path, bytes); }
};

}  // namespace

TEST_F(IniFixture, ReadsValuesWithProfileRules) {
    Write("; comment line\r\n"
          "Top=ignored before any section\r\n"
          "[Settings]\r\n"
          "  LogFile =  run.log  \r\n"
          "Quoted=\" keep inner blanks \"\r\n"
          "Empty=\r\n"
          "logfile=second one loses\r\n"
          "\r\n"
          "[settings]\r\n"
          "Extra=in a repeated section\r\n"
          "[Other]\n"
          "Key=lf line end\n");
    const QString s = QStringLiteral("SETTINGS");
    // The key appears twice in the section, and the first one wins whatever its case; blanks
    // around the name and the value are dropped.
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("logFILE"), QStringLiteral("d")), QStringLiteral("run.log"));
    // Quotes are removed after trimming, so they are the way to keep blanks at the ends of a
    // value.
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("Quoted"), {}), QStringLiteral(" keep inner blanks "));
    // A key that is present with nothing after the equals sign counts as found, so the result is
    // empty and not the default.
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("Empty"), QStringLiteral("d")), QString());
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("Missing"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("Top"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("other"), QStringLiteral("key"), {}), QStringLiteral("lf line end"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Nowhere"), QStringLiteral("Key"), QStringLiteral("d")), QStringLiteral("d"));
    // The second [settings] differs only in case, so the name is listed once, in the spelling met
    // first.
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("Settings"), QStringLiteral("Other")}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("other")), QStringList{QStringLiteral("Key")});
}

TEST_F(IniFixture, LongValuesAreCutAtTheBuffer) {
    const std::string longValue(2000, 'v');
    Write("[S]\r\nK=" + longValue + "\r\n");
    // The limits are one less than 256 and 1024, so the value of 2000 characters is cut in either
    // build.
    const qsizetype limit = classlib::kIs16Bit ? 255 : 1023;
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), {}).size(), limit);
}

TEST_F(IniFixture, MissingFileReadsDefaults) {
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 7), 7);
    EXPECT_TRUE(ini.ReadSections().isEmpty());
}

TEST(ProfileInteger, ConvertsOnlyTheAcceptedForms) {
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    // Decimal text must fit a signed 32-bit number, so 2147483648 is refused. Hexadecimal text,
    // after $ or 0x, may fill all 32 bits and is then taken as a signed pattern: $FFFFFFFF gives
    // -1, while $100000000 needs a 33rd bit and is refused. A sign before a hexadecimal number is
    // not accepted.
    const Case cases[] = {
        {"0", true, 0},          {"3", true, 3},
        {"+4", true, 4},         {"-1", true, -1},
        {"  12", true, 12},      {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"$1F", true, 31},
        {"$ff", true, 255},      {"0x3", true, 3},
        {"0X1a", true, 26},      {"$FFFFFFFF", true, -1},
        {"0x80000000", true, INT32_MIN},
        {"$100000000", false, 0}, {"$", false, 0},
        {"0x", false, 0},        {"-$5", false, 0},
        {"5x", false, 0},        {"abc", false, 0},
        {"", false, 0},          {"+", false, 0},
        {"1 2", false, 0},       {"$G", false, 0},
    };
    for (const Case& c : cases) {
        // The start value 99 matches no expected result, so a conversion that reports success
        // without storing a number is noticed. After a refusal the content of v is left unchecked.
        std::int32_t v = 99;
        EXPECT_EQ(ProfileTextToInt(QString::fromLatin1(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST_F(IniFixture, ReadIntegerFallsBackToTheDefault) {
    Write("[S]\r\nA=$10\r\nB=letters\r\nC=\r\n");
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("s"), QStringLiteral("a"), -5), 16);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("B"), -5), -5);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("C"), -5), -5);
    // The text $10 reads as 16, and a nonzero number counts as true; the default is false, so the
    // result must come from the file.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("A"), false));
}

TEST_F(IniFixture, WritesChangeOnlyWhatTheyWrite) {
    const std::string before =
        "; hand-written header\r\n"
        "\r\n"
        "[Settings]\r\n"
        "OperationMode = 2\r\n"
        "Database=/data/\r\n"
        "; a note after the last key\r\n"
        "\r\n"
        "[ORDERS.DB]\r\n"
        "IndicesTotal=1\r\n";
    Write(before);
    ini.WriteString(QStringLiteral("settings"), QStringLiteral("operationmode"), QStringLiteral("0"));
    // Only what follows the equals sign is replaced. The key keeps its spelling and the blank
    // before the sign, while the blank after it goes with the old value, hence "OperationMode =0".
    EXPECT_EQ(ReadFileBytes(path),
              "; hand-written header\r\n\r\n[Settings]\r\nOperationMode =0\r\nDatabase=/data/\r\n"
              "; a note after the last key\r\n\r\n[ORDERS.DB]\r\nIndicesTotal=1\r\n");

    Write(before);
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("LogFile"), QStringLiteral("x.log"));
    // A new key goes directly after the last key of its section, ahead of the trailing comment and
    // the blank line, so it stays clear of the next section.
    EXPECT_EQ(ReadFileBytes(path),
              "; hand-written header\r\n\r\n[Settings]\r\nOperationMode = 2\r\nDatabase=/data/\r\nLogFile=x.log\r\n"
              "; a note after the last key\r\n\r\n[ORDERS.DB]\r\nIndicesTotal=1\r\n");

    Write(before);
    ini.WriteString(QStringLiteral("CUST.DBF"), QStringLiteral("IndicesTotal"), QStringLiteral("2"));
    // A section not found is added at the end of the file, set off by a blank line.
    EXPECT_EQ(ReadFileBytes(path), before + "\r\n[CUST.DBF]\r\nIndicesTotal=2\r\n");

    // A last line without its line end, and a file using LF only.
    Write("[A]\nK=1");
    ini.WriteString(QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("2"));
    // The unfinished last line is closed first, or the new key would run into K=1. Both line ends
    // are LF because the file already uses that.
    EXPECT_EQ(ReadFileBytes(path), "[A]\nK=1\nL=2\n");
}

TEST_F(IniFixture, WriteStringsEqualsWritingKeysOneByOne) {
    Write("[T]\r\nName1=old\r\n");
    ini.WriteStrings(QStringLiteral("T"), {{QStringLiteral("IndicesTotal"), QStringLiteral("1")},
                                          {QStringLiteral("name1"), QStringLiteral("new")},
                                          {QStringLiteral("Fields1"), QStringLiteral("A;B")},
                                          {QStringLiteral("fields1"), QStringLiteral("C")}});
    // Name1 is replaced in place and keeps its spelling, and new keys follow in the order given.
    // The later fields1 finds the Fields1 added a moment before, so its value C replaces A;B and
    // no second line appears.
    EXPECT_EQ(ReadFileBytes(path), "[T]\r\nName1=new\r\nIndicesTotal=1\r\nFields1=C\r\n");
}

TEST_F(IniFixture, NewFileIsCreated) {
    ini.WriteInteger(QStringLiteral("Settings"), QStringLiteral("OperationMode"), 3);
    // In a new file the section starts at the very first byte, with no blank line ahead of it, and
    // lines end in CR LF.
    EXPECT_EQ(ReadFileBytes(path), "[Settings]\r\nOperationMode=3\r\n");
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Settings"), QStringLiteral("OperationMode"), 0), 3);
}

TEST(IniFileWrite, RefusedWriteRaisesUnableToWrite) {
    TempDir dir;
    // The parent directory is never created, so the file cannot be opened for writing.
    const QString path = Q((dir.path() / "missing" / "x.ini").string());
    TIniFile ini(path);
    try {
        ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to write to ") + path);
    }
    EXPECT_THROW(TIniFile(QString()).WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V")), Exception);
}

TEST_F(IniFixture, ReadsSeeChangesMadeBehindTheirBack) {
    Write("[S]\r\nK=1\r\n");
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 0), 1);
    Write("[S]\r\nK=22\r\n");
    // The same object must return the new value, so nothing remembered from the first read may be
    // used.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 0), 22);
}

TEST_F(IniFixture, NonUtf8FileKeepsItsBytes) {
    Write("[S]\r\nName=Caf\xE9\r\n");
    // The byte E9 followed by a line end is not valid UTF-8, so the file is read as single-byte
    // text.
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Name"), {}), QStringLiteral("Caf\u00E9"));
    ini.WriteString(QStringLiteral("S"), QStringLiteral("Other"), QStringLiteral("\u00FC"));
    // The new value is stored as the single byte FC to match; writing it as UTF-8 would leave two
    // encodings in one file.
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nName=Caf\xE9\r\nOther=\xFC\r\n");
}

// A FIFO would block the first read for ever, a device or a huge file would fill memory: each is
// refused before a byte is read, and a write leaves it as it is.
TEST(IniFileRefusal, WhatIsNoProfileIsRefusedUntouched) {
    TempDir dir;
    const std::string fifo = (dir.path() / "fifo.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = (dir.path() / "huge.ini").string();
    WriteFileBytes(huge, "[S]\r\nK=1\r\n");
    std::filesystem::resize_file(huge, kMaxProfileSize + 1);
    const struct {
        std::string path;
        QString message;
    } cases[] = {
        {fifo, Q(fifo) + QStringLiteral(" is not a regular file")},
        {"/dev/zero", QStringLiteral("/dev/zero is not a regular file")},
        {huge, Q(huge) + QStringLiteral(" is larger than 64 MB")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TIniFile ini(Q(c.path));
        try {
            (void)ini.ReadSections();
            ADD_FAILURE() << "read";
        } catch (const EProfileRefused& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_THROW(CheckProfileFile(Q(c.path)), EProfileRefused);
        EXPECT_THROW(ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2")), EProfileRefused);
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(std::filesystem::file_size(huge), std::uintmax_t(kMaxProfileSize + 1));

    // the largest file allowed passes; a missing one and a directory are still read as before
    std::filesystem::resize_file(huge, kMaxProfileSize);
    EXPECT_NO_THROW(CheckProfileFile(Q(huge)));
    for (const std::string& p : {(dir.path() / "none.ini").string(), dir.str()}) {
        EXPECT_NO_THROW(CheckProfileFile(Q(p)));
        EXPECT_EQ(TIniFile(Q(p)).ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 7), 7);
    }
}

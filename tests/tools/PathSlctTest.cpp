// The directory picker: where it opens, what OK, Cancel and Enter give, the table list, and a
// drive that is not ready.
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

#include "Application.h"
#include "PathSlct.h"
#include "SysUtils.h"
#include "ToolsFixture.h"
#include "ui_PathSelectDlg.h"

namespace {

// Opens the modal directory picker through SelectPath and checks what it shows, what it returns
// and where it leaves the process's current directory. Select queues a callback before the dialog
// runs; the callback works on the global PathSelectDlg and its controls, then cancels the dialog
// if it is still open. SetUp builds a small tree with data/sub and other and makes its root,
// Home(), the current directory. Messages of exceptions that reach the application handler collect
// in errors_, so a test can tell a silent refusal from a reported one.
class PathSlctTest : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        SetApplicationOnException([this](QObject*, const Exception& e) { errors_.push_back(e.Message()); });
        std::filesystem::create_directories(dir_.path() / "data" / "sub");
        std::filesystem::create_directories(dir_.path() / "other");
        // Symbolic links are resolved here because the dialog's paths and QDir::currentPath() are
        // compared with this text; a temporary directory behind a link would not match otherwise.
        // The directories must exist by now, as canonicalPath() gives an empty string for a
        // missing path.
        Home() = Canonical(Dir());
        QDir::setCurrent(Home());
    }
    void TearDown() override {
        // Clears the hook whether or not the test set one, so that a made-up drive list cannot
        // reach the next test.
        SetDriveListHook({});
        ToolsTest::TearDown();
    }
    // One string shared by the whole process; SetUp assigns through the reference. It has no
    // trailing separator, so tests append "/data" to it but plain "data" to Dir().
    static QString& Home() {
        static QString home;
        return home;
    }
    static QString Canonical(const QString& p) { return QDir(p).canonicalPath(); }

    // SelectPath on path with act run inside the dialog (which then cancels unless act closed it).
    bool Select(QString& path, const std::function<void(TPathSelectDlg&, Ui::PathSelectDlg&)>& act) {
        // Queued first because SelectPath does not return until the dialog has ended. Capturing by
        // reference works since the callback runs inside that call.
        WhenModal([&] {
            // A fatal assertion leaves just this lambda, which is enough to keep the next line
            // from dereferencing null.
            ASSERT_NE(PathSelectDlg, nullptr);
            act(*PathSelectDlg, *PathSelectDlg->Controls());
            // The global is tested again because act may have ended the dialog. One that is still
            // visible must be cancelled, or SelectPath would keep waiting.
            if (PathSelectDlg && PathSelectDlg->isVisible())
                PathSelectDlg->Controls()->CancelButton->click();
        });
        return SelectPath(path);
    }
    static void Enter(Ui::PathSelectDlg& ui, const QString& text) {
        // Setting the text moves nothing by itself; the Return key applies it.
        ui.SelectedDir->setText(text);
        QTest::keyClick(ui.SelectedDir, Qt::Key_Return);
    }

    std::vector<QString> errors_;
};

TEST_F(PathSlctTest, OpensAtTheGivenDirectoryOrElseTheCurrentOne) {
    struct Case {
        QString given, shown;
    };
    // An empty path and a missing directory both fall back to Home(). With Home() as /t, the third
    // case opens at /t/data, shown without the slash it was given.
    for (const Case& c : {Case{QString(), Home()}, Case{Dir() + QStringLiteral("nowhere"), Home()},
                          Case{Dir() + QStringLiteral("data/"), Home() + QStringLiteral("/data")}}) {
        SCOPED_TRACE(c.given.toStdString());
        QString path = c.given;
        Select(path, [&](TPathSelectDlg& d, Ui::PathSelectDlg& ui) {
            EXPECT_EQ(d.Directory(), c.shown);
            EXPECT_EQ(ui.SelectedDir->text(), c.shown);
        });
        // Select cancelled the dialog, so the caller's text survives even where it names nothing
        // or ends in a slash.
        EXPECT_EQ(path, c.given);
    }
}

TEST_F(PathSlctTest, OkGivesTheListsDirectoryWithASeparator) {
    QString path = Dir() + QStringLiteral("data");
    EXPECT_TRUE(Select(path, [](TPathSelectDlg&, Ui::PathSelectDlg& ui) {
        ui.SelectedDir->setText(QStringLiteral("/"));  // typed, not applied with Enter
        ui.OkButton->click();
    }));
    // The answer is where the list stands, not the "/" typed into the field, and it gains a final
    // separator.
    EXPECT_EQ(path, Home() + QStringLiteral("/data/"));

    path = QStringLiteral("/");
    EXPECT_TRUE(Select(path, [](TPathSelectDlg&, Ui::PathSelectDlg& ui) { ui.OkButton->click(); }));
    // The root already ends in a separator; appending another would give "//".
    EXPECT_EQ(path, QStringLiteral("/"));
}

TEST_F(PathSlctTest, CancelKeepsTheTextButTheCurrentDirectoryStaysWhereTheListWas) {
    QString path = QStringLiteral("unchanged");
    EXPECT_FALSE(Select(path, [&](TPathSelectDlg&, Ui::PathSelectDlg& ui) {
        // Enter moves the list and the process's current directory with it. The Cancel click that
        // follows in Select does not move either back.
        Enter(ui, Home() + QStringLiteral("/other"));
    }));
    EXPECT_EQ(path, QStringLiteral("unchanged"));
    EXPECT_EQ(QDir::currentPath(), Home() + QStringLiteral("/other"));
}

TEST_F(PathSlctTest, EnterMovesToAnExistingPathAndIgnoresOthers) {
    QString path = Dir();
    Select(path, [&](TPathSelectDlg& d, Ui::PathSelectDlg& ui) {
        Enter(ui, QStringLiteral("data"));  // relative to the directory shown
        EXPECT_EQ(d.Directory(), Home() + QStringLiteral("/data"));
        EXPECT_EQ(ui.SelectedDir->text(), Home() + QStringLiteral("/data"));
        // Taken from Home()/data: into sub, up twice to Home(), then other. The field is rewritten
        // without the dots and the last slash.
        Enter(ui, QStringLiteral("sub/../../other/"));
        EXPECT_EQ(ui.SelectedDir->text(), Home() + QStringLiteral("/other"));
        // A path that does not exist leaves the list in place and the typed text in the field for
        // correction, with no exception reported.
        Enter(ui, QStringLiteral("no/such/dir"));
        EXPECT_EQ(d.Directory(), Home() + QStringLiteral("/other"));
        EXPECT_EQ(ui.SelectedDir->text(), QStringLiteral("no/such/dir"));
        EXPECT_TRUE(d.isVisible());  // Enter never ends the dialog
    });
    EXPECT_TRUE(errors_.empty());
}

TEST_F(PathSlctTest, ListsShowTheSubdirectoriesAndOnlyTheTables) {
    // Case does not matter, and the last extension decides: d.db.bak is no table although it
    // contains ".db".
    for (const char* name : {"a.DB", "b.dbf", "c.Dbf", "notes.txt", "d.db.bak", "e.mdx"})
        Write(std::string("data/") + name, "x");
    // A directory with a table's extension belongs in the tree and must stay out of the file list.
    std::filesystem::create_directories(dir_.path() / "data" / "dir.db");
    QString path = Dir() + QStringLiteral("data");
    Select(path, [](TPathSelectDlg&, Ui::PathSelectDlg& ui) {
        QStringList files;
        for (int i = 0; i < ui.FileListBox->count(); ++i)
            files << ui.FileListBox->item(i)->text();
        EXPECT_EQ(files, (QStringList{QStringLiteral("a.DB"), QStringLiteral("b.dbf"), QStringLiteral("c.Dbf")}));
        QStringList dirs;
        for (QTreeWidgetItemIterator it(ui.DirectoryListBox); *it; ++it)
            dirs << (*it)->text(0);
        // The iterator visits parents before children, so the path down to data comes first and
        // its subdirectories last. Counting from the end keeps the test independent of how deep
        // the temporary directory lies.
        EXPECT_EQ(dirs.last(), QStringLiteral("sub"));
        EXPECT_EQ(dirs.at(dirs.size() - 2), QStringLiteral("dir.db"));
        EXPECT_EQ(dirs.at(dirs.size() - 3), QStringLiteral("data"));
        EXPECT_EQ(dirs.first(), QStringLiteral("/"));
    });
}

TEST_F(PathSlctTest, ARelativePathOnAnotherDriveIsTakenFromTheDirectoryShownBefore) {
    std::filesystem::create_directories(dir_.path() / "m" / "vol" / "d");
    const QString volume = Home() + QStringLiteral("/m/vol");
    // The volume counts as a drive of its own although its path also lies under "/", so the picker
    // has to choose the more specific entry.
    SetDriveListHook([volume] { return QStringList{QStringLiteral("/"), volume}; });
    const QString target = volume + QStringLiteral("/d");
    // Opening: relative to the process's current directory, where the list starts.
    QString path = QStringLiteral("m/vol/d");
    Select(path, [&](TPathSelectDlg& d, Ui::PathSelectDlg&) {
        EXPECT_EQ(d.Drive(), volume);
        EXPECT_EQ(d.Directory(), target);
    });
    // Enter: relative to the directory shown, although the drive list moves first.
    QDir::setCurrent(Home());
    path = Dir() + QStringLiteral("other");
    Select(path, [&](TPathSelectDlg& d, Ui::PathSelectDlg& ui) {
        // From Home()/other this leads to Home()/m/vol/d. Resolved after the move to the volume,
        // it would become Home()/m/m/vol/d, which does not exist.
        Enter(ui, QStringLiteral("../m/vol/d"));
        EXPECT_EQ(d.Drive(), volume);
        EXPECT_EQ(d.Directory(), target);
        EXPECT_EQ(ui.SelectedDir->text(), target);
    });
    EXPECT_TRUE(errors_.empty());
}

TEST_F(PathSlctTest, ADriveThatIsNotReadyIsRefusedAndTheCurrentDriveShowsAgain) {
    SetDriveListHook([] { return QStringList{QStringLiteral("/"), QStringLiteral("/no-such-volume")}; });
    QString path = Dir();
    Select(path, [&](TPathSelectDlg& d, Ui::PathSelectDlg& ui) {
        ui.DriveComboBox->setCurrentIndex(1);
        // QComboBox sends activated for a user's choice but not for setCurrentIndex, so the test
        // emits it by hand.
        emit ui.DriveComboBox->activated(1);
        // After the refusal the combo box goes back to the drive still in use, and the directory
        // has not moved.
        EXPECT_EQ(ui.DriveComboBox->currentIndex(), 0);
        EXPECT_EQ(d.Drive(), QStringLiteral("/"));
        EXPECT_EQ(d.Directory(), Home());
    });
    EXPECT_EQ(errors_, std::vector<QString>{QStringLiteral("Drive /no-such-volume: not ready")});
}

}  // namespace

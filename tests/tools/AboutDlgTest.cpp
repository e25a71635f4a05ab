// The about box: the memory figures' arithmetic, filled before the box shows and kept live.
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "AboutDlg.h"
#include "Forms.h"
#include "InstallTools.h"
#include "ToolWindows.h"
#include "ToolsFixture.h"
#include "Variant.h"
#include "ui_AboutBox.h"

namespace {

class AboutDlgTest : public ToolsTest {
protected:
    void TearDown() override {
        // The last test's hook captures a local variable by reference and must not outlive that
        // test.
        SetMemoryStatusHook({});
        ToolsTest::TearDown();
    }
};

TEST_F(AboutDlgTest, MemoryFiguresInWholeKilobytes) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Bytes are divided by 1024 and rounded down: 2047 gives 1 and 4294967295 gives 4194303. The
    // last value no longer fits in 32 bits.
    for (const Case& c : {Case{1023, "0 KB"}, Case{2047, "1 KB"}, Case{4294967295ull, "4194303 KB"},
                          Case{3ull << 30, "3145728 KB"}, Case{64ull << 30, "67108864 KB"}}) {
        SCOPED_TRACE(c.bytes);
        const TMemoryTexts t = MemoryTexts({37, c.bytes, c.bytes});
        EXPECT_EQ(t.Utilization, QStringLiteral("37%"));
        EXPECT_EQ(t.TotalPhys, QString::fromLatin1(c.text));
        EXPECT_EQ(t.AvailPhys, QString::fromLatin1(c.text));
    }
}

TEST_F(AboutDlgTest, ShowsTheProgramsOwnIconWhichEveryWindowCarries) {
    const QImage own = QIcon(QStringLiteral(":/Ordalo.png")).pixmap(32, 32).toImage();
    // Two null images compare equal, so without this check a missing resource could pass the
    // comparisons below.
    ASSERT_FALSE(own.isNull());
    TAboutBox box;
    const QImage shown = box.Controls()->ProgramIcon->pixmap().toImage();
    EXPECT_EQ(shown.convertToFormat(own.format()), own);
    // A widget without an icon of its own returns the application's.
    QWidget window;
    EXPECT_EQ(window.windowIcon().pixmap(32, 32).toImage().convertToFormat(own.format()), own);
}

TEST_F(AboutDlgTest, TheMachinesOwnFiguresAreSound) {
    const TMemoryStatus s = GlobalMemoryStatus();
    EXPECT_GT(s.TotalPhys, 0u);
    EXPECT_LE(s.AvailPhys, s.TotalPhys);
    EXPECT_LE(s.MemoryLoad, 100u);
}

TEST_F(AboutDlgTest, FiguresShowBeforeTheBoxAndFollowTheMachine) {
    if (classlib::kIs16Bit)
        GTEST_SKIP() << "the 16-bit box shows other figures";
    TMemoryStatus status{37, 2048ull * 1024, 1024ull * 1024};
    SetMemoryStatusHook([&] { return status; });
    InstallToolWindows();
    QString shown, later, caption;
    // Set up before About(), which returns only once the box has closed.
    WhenModal([&] {
        ASSERT_NE(AboutBox, nullptr);
        Ui::AboutBox* ui = AboutBox->Controls();
        shown = ui->MemoryUtilization->text() + QLatin1Char('|') + ui->MemoryTotalPhys->text() + QLatin1Char('|') +
                ui->MemoryAvailPhys->text();
        caption = AboutBox->windowTitle();
        // The hook reads status by reference, so the box's next timer reading gets the new
        // figures; qWait keeps events running for one interval plus 200 ms.
        status.AvailPhys = 512ull * 1024;
        status.MemoryLoad = 75;
        QTest::qWait(TAboutBox::kTimerInterval + 200);
        later = ui->MemoryUtilization->text() + QLatin1Char('|') + ui->MemoryAvailPhys->text();
        ui->OkButton->click();
    });
    EXPECT_EQ(ToolWindows.About(), mrOk);
    EXPECT_EQ(shown, QStringLiteral("37%|2048 KB|1024 KB"));
    EXPECT_EQ(later, QStringLiteral("75%|512 KB"));
    EXPECT_EQ(caption, QStringLiteral("About ") + QString::fromLatin1(classlib::kAppTitle));
    FlushEvents();
    EXPECT_EQ(AboutBox, nullptr);  // released
}

}  // namespace

// The engine failing to start: the run ends with the session's message and leaves the window idle.

#include <QDir>

#include "Fixtures.h"
#include "ParaUnit.h"
#include "RecordingView.h"
#include "RunSettings.h"
#include "SysUtils.h"

// Arms a start failure with code 0x2C08, calls RunProcessing against a recording view and checks
// both the exception text, which carries the code as $2C08, and the view's counters afterwards.
TEST(SessionStart, FailureEndsTheRunWithTheEnginesCode) {
    testsupport::TempDir tmp;
    testsupport::WriteFileBytes(tmp.path() / "T.DB", "");
    RecordingView view;
    MainForm = &view;
    view.dir = QString::fromStdString(tmp.str());
    view.mode = 1;
    dbe::Engine::FailNextStartForTesting(0x2C08);
    try {
        RunProcessing();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("An error occurred while attempting to initialize the Borland Database "
                                              "Engine (error $2C08)"));
    }
    EXPECT_FALSE(view.processing);
    EXPECT_EQ(view.processingOff, 1);
    EXPECT_EQ(view.progressEvents, 0);
    // MainForm points at the local view, so it is cleared before that view is destroyed.
    MainForm = nullptr;
}

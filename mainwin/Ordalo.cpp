// The program block: the application, the main window, the message loop.
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include "Application.h"
#include "DBTables.h"
#include "InstallTools.h"
#include "Main.h"
#include "StartUp.h"
#include "SysUtils.h"
#include "Variant.h"

namespace {

// The offscreen platform warns about window hints it cannot pass on; an unattended run's output
// should hold only what matters.
void QuietOffscreenMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

bool DisplayAvailable() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    const char* title = classlib::kAppTitle;
    // Without a desktop only a batch run can work: it runs on the offscreen platform. Whether the
    // configuration file asks for one is known only after start-up has read it.
    const bool headless = !DisplayAvailable();
    if (headless) {
        if (argc < 2 || argv[1][0] == '\0') {
            std::fprintf(stderr,
                         "%s: no display available (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                         "The main window needs a desktop; for an unattended run name a configuration "
                         "file whose OperationMode is 1 to 4.\n",
                         title);
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(QuietOffscreenMessages);
        SetUnattendedOnly(true);
    }
    try {
        TApplication app(argc, argv);
        SetApplicationTitle(QString::fromLatin1(title));
        InstallToolWindows();
        // The 16-bit class library starts the database engine with the application: a program
        // whose engine cannot start ends here, before its window shows, with exit code 1.
        if constexpr (classlib::kIs16Bit)
            Session.Open();
        auto* form = new TMainForm;
        form->show();
        app.exec();
        delete MainWindow;
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s: %s.\n", title, e.Message().toLocal8Bit().constData());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s.\n", title, e.what());
        return 1;
    }
}

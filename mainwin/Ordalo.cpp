// The program block: the application, the main window, the message loop.
#include <QGuiApplication>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include "Application.h"
#include "DBTables.h"
#include "InstallTools.h"
#include "Main.h"
#include "RunSettings.h"
#include "StartUp.h"
#include "SysUtils.h"
#include "Variant.h"

namespace {

// Whether a batch run or nobody to answer makes Qt's own warnings mere noise (cron mails every
// line of it); before the application exists only the environment can tell.
bool g_quietQt = false;

void QuietQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // The program's own errors are written straight to stderr; only Qt speaks through here.
    const bool quiet = g_quietQt || UnattendedOnly() || RunSettings.BatchMode;
    if (quiet && type != QtCriticalMsg && type != QtFatalMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

bool WindowlessPlatform(const QString& name) {
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

QString PlatformFromEnvironment() {
    return qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(':'), 0, 0).trimmed();
}

bool DisplayAvailable() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    const char* title = classlib::kAppTitle;
    // Without a desktop only a batch run can work: it runs on the offscreen platform. Whether the
    // configuration file asks for one is known only after start-up has read it.
    const bool noDisplay = PlatformFromEnvironment().isEmpty() && !DisplayAvailable();
    if (noDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_quietQt = WindowlessPlatform(PlatformFromEnvironment());
    qInstallMessageHandler(QuietQtMessages);
    try {
        TApplication app(argc, argv);
        // The platform may also come from the command line; what counts is the one Qt started.
        const QString platform = QGuiApplication::platformName();
        if (noDisplay || WindowlessPlatform(platform)) {
            SetUnattendedOnly(true);
            const QStringList params = QCoreApplication::arguments().mid(1);
            if (params.isEmpty() || params.front().isEmpty()) {
                if (noDisplay)
                    std::fprintf(stderr, "%s: no display available (neither DISPLAY nor WAYLAND_DISPLAY is set).\n",
                                 title);
                else
                    std::fprintf(stderr, "%s: no display available (the %s platform shows no window).\n", title,
                                 qPrintable(platform));
                std::fprintf(stderr,
                             "The main window needs a desktop; for an unattended run name a configuration "
                             "file whose OperationMode is 1 to 4.\n");
                return 1;
            }
        }
        g_quietQt = false;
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

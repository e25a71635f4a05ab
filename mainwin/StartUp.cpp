/*
 * Works out the program directory and the command-line configuration, fills the main window's path
 * fields and starts a batch run when the configuration asks for one. The directory, the parameters
 * and the run itself can each be replaced through the variables below, which the functions here
 * consult at every call.
 */
#include "StartUp.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

#include "AppMsgs.h"
#include "AppUtils.h"
#include "Application.h"
#include "CfgFile.h"
#include "Help.h"
#include "IniFiles.h"
#include "IniSettings.h"
#include "Main.h"
#include "ParaUnit.h"
#include "RunSettings.h"
#include "SysUtils.h"
#include "Variant.h"

namespace {

QString g_programDir;
// Unset means the real command line; a list that is set but empty stands for a call without
// parameters.
std::optional<QStringList> g_params;
std::function<void()> g_runHook;

const QString kTitle = QString::fromLatin1(classlib::kAppTitle);

}  // namespace

QString ProgramDir() {
    return AddBackslash(g_programDir.isEmpty() ? QCoreApplication::applicationDirPath() : g_programDir);
}

void SetProgramDir(const QString& dir) { g_programDir = dir; }

QStringList CommandLineParams() {
    if (g_params)
        return *g_params;
    return QCoreApplication::arguments().mid(1);
}

void SetCommandLineParams(const QStringList& params) { g_params = params; }
void ResetCommandLineParams() { g_params.reset(); }

QString GetCmdLineConfig(const QString& defaultName) {
    const QStringList params = CommandLineParams();
    const QString param = params.isEmpty() ? QString() : params.front();
    if (param.isEmpty())
        return QString();
    const QString full = ExpandFileName(param);
    // dir ends in a separator, so it equals full just when the parameter names a directory alone,
    // and the default file name is then appended. Otherwise the last part of the parameter is
    // taken as the file name.
    const QString dir = LimitPath(AddBackslash(ExtractFilePath(full)));
    if (!DirectoryExists(dir))
        RaiseMsg(msgBadCmdLineCfg, dir);
    if (full == dir)
        return dir + defaultName;
    return full;
}

void DoRunProcessing() {
    if (g_runHook)
        g_runHook();
    else
        RunProcessing();
}

void SetRunProcessingHook(std::function<void()> hook) { g_runHook = std::move(hook); }

void StartUp() {
    TMainForm& form = *MainWindow;
    SetApplicationTitle(kTitle);
    form.setWindowTitle(kTitle);
    classlib::SetHelpFile(ProgramDir() + QStringLiteral("Ordalo.HLP"));

    try {
        ReadIniSettings();
    } catch (const EProfileRefused& e) {
        // never read, so its settings stay the defaults; the user should still learn why
        std::fprintf(stderr, "%s: %s.\n", classlib::kAppTitle, qPrintable(e.Message()));
    } catch (...) {
        // a missing or damaged program INI never stops the start
    }

    // The directory field comes first because the next two lines read it back as the front of
    // their paths, relying on the separator that ProgramDir() adds.
    form.SetDirEditText(ProgramDir());
    form.SetCfgEditText(form.DirEditText() + kTitle + QStringLiteral(".CFG"));
    form.SetLogEditText(form.DirEditText() + kTitle + QStringLiteral(".LOG"));

    // This call stands outside the try block, so a bad directory on the command line raises out of
    // StartUp(). With no parameter the defaults set above stay in the fields.
    RunSettings.CfgFileName = LimitPath(GetCmdLineConfig(kTitle + QStringLiteral(".CFG")));
    if (RunSettings.CfgFileName.isEmpty())
        return;

    ReadConfigSettings();
    form.SetDirEditText(RunSettings.DatabaseDir);
    form.SetCfgEditText(RunSettings.CfgFileName);
    form.SetLogEditText(RunSettings.LogFileName);

    // An operation mode other than 0 makes this a batch run, which ends in Halt(0) and not in the
    // waiting main window.
    RunSettings.BatchMode = RunSettings.OperationMode != 0;
    if (RunSettings.BatchMode) {
        DoRunProcessing();
        Halt(0);
    }
}

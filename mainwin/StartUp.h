#pragma once
// Start-up once the main window shows: title and help file, the program INI, the default paths,
// then the configuration file named on the command line, which may start a batch run.

#include <QString>
#include <QStringList>

#include <functional>

// The program's directory with its trailing separator. Tests set another one.
QString ProgramDir();
void SetProgramDir(const QString& dir);  // empty: the running program's directory

// The command-line parameters after the program name. Tests set others.
QStringList CommandLineParams();
void SetCommandLineParams(const QStringList& params);
void ResetCommandLineParams();

// The full path of the configuration file named by the first parameter; empty without one.
// Raises message 16397 with the directory when the parameter's directory does not exist.
QString GetCmdLineConfig(const QString& defaultName);

void StartUp();

// The run. Tests replace it (an empty function restores the engine's run).
void DoRunProcessing();
void SetRunProcessingHook(std::function<void()> hook);

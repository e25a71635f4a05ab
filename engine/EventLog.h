#pragma once
// The event log: one time-stamped line per event, appended to RunSettings.LogFileName.

#include <QString>

#include <array>

inline const std::array<QString, 8> StageNames = {
    QStringLiteral("Analyzing"), QStringLiteral("Checking"), QStringLiteral("Fixing"),
    QStringLiteral("Packing"),   QStringLiteral("Complete"), QStringLiteral("Ok"),
    QStringLiteral("Fixed"),     QStringLiteral("Packed")};

// By the new logging state: [0] off (with a CR LF of its own, which leaves an empty line), [1] on.
inline const std::array<QString, 2> LogSwitchTexts = {QStringLiteral("Stop logging\r\n"),
                                                      QStringLiteral("Start logging")};

// "ddddd hh:mm:ss " of now.
QString LogTimeStamp();

// Writes the stamp and text when the main window's log check box is checked or ForceLog is set;
// every failure is swallowed.
void LogEvent(const QString& text);

// The stage word, for stages 0 to 3 followed by " table " and the table's name.
void LogStage(const QString& tableName, int stage);

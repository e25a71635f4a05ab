/*
 * Appends time-stamped lines to the log file. Stage events are first turned into text and then
 * take the same path as free text, so one switch and one error handler cover both.
 */
#include "EventLog.h"

#include "AppUtils.h"
#include "DateTime.h"
#include "RunSettings.h"
#include "RunView.h"

QString LogTimeStamp() { return FormatDateTime(QStringLiteral("ddddd hh:mm:ss "), Now()); }

void LogEvent(const QString& text) {
    try {
        if (!(MainForm && MainForm->LogEventsChecked()) && !RunSettings.ForceLog) return;
        AppendLineToFile(RunSettings.LogFileName, LimitText(LogTimeStamp() + text));
    } catch (...) {
        // A log that cannot be written is skipped; the run goes on.
    }
}

void LogStage(const QString& tableName, int stage) {
    if (stage < 0 || stage >= int(StageNames.size())) return;
    QString text = StageNames[std::size_t(stage)];
    // Stage 2 for A.DB gives "Fixing table A.DB"; stage 5 gives just "Ok".
    if (stage <= 3) text += QStringLiteral(" table ") + tableName;
    LogEvent(text);
}

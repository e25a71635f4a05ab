#pragma once
// The help engine: a help window of the program's own that shows the help text built into the
// program. It answers the three help commands the program gives: contents, one topic, quit.

#include <QString>

#include "Forms.h"

class QWidget;

namespace classlib {

// Topic numbers the help text knows. 0 is the contents page.
inline constexpr int kHelpContents = 0;
inline constexpr int kHelpSettingsArea = 2;

// The help file the application names (shown in the help window's caption; the text itself is
// built in, so a missing file does not matter).
void SetHelpFile(const QString& fileName);
QString HelpFile();

// Makes this engine the one that answers the application's help command (HELP_CONTENTS,
// HELP_CONTEXT with a topic number, HELP_QUIT).
void InstallHelpEngine();
bool HelpCommand(int command, long data);

// What the help window shows: -1 when it is closed, else the topic number (0 = contents).
int HelpTopicShown();
QWidget* HelpWindow();  // null until the first help command that shows something

}  // namespace classlib

#pragma once
// The help engine: a help window of the program's own that shows the help text built into the
// program. It answers the three help commands the program gives: contents, one topic, quit.

#include <QString>

class QWidget;

namespace classlib {

inline constexpr int HELP_CONTEXT = 1;   // data: the topic number
inline constexpr int HELP_QUIT = 2;      // close the help window
inline constexpr int HELP_CONTENTS = 3;  // data unused

// Topic numbers the help text knows. 0 is the contents page.
inline constexpr int kHelpContents = 0;
inline constexpr int kHelpSettingsArea = 2;

// The help file the application names (shown in the help window's caption; the text itself is
// built in, so a missing file does not matter).
void SetHelpFile(const QString& fileName);
QString HelpFile();

// The application's help command. Returns true when the command was understood.
bool HelpCommand(int command, int data);
inline bool HelpContext(int topic) { return HelpCommand(HELP_CONTEXT, topic); }

// What the help window shows: -1 when it is closed, else the topic number (0 = contents).
int HelpTopicShown();
QWidget* HelpWindow();  // null until the first help command that shows something

}  // namespace classlib

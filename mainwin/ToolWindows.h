#pragma once
// Where the main window meets the tool windows (editor and log viewer, directory picker, schedule
// dialog, about box). Each opener shows its window and returns its modal result; until a tool
// window exists its opener shows nothing and answers mrCancel. Tests replace the openers.

#include <QString>

#include <functional>

// The editor's dialog parameters, set before it opens.
extern QString EditFileName;
extern bool EditingConfig;

struct TToolWindows {
    std::function<int()> EditText;      // the editor on EditFileName
    std::function<int()> SetTime;       // the start-schedule dialog (fills the run settings)
    std::function<int()> About;         // the about box
    // The directory picker, starting at path; true with the chosen path on OK.
    std::function<bool(QString& path)> SelectPath;
};

extern TToolWindows ToolWindows;

/*
 * Fills four opener slots of ToolWindows with lambdas that forward to the dialogs' entry
 * functions; no window is created here.
 */
#include "InstallTools.h"

#include "AboutDlg.h"
#include "EditText.h"
#include "PathSlct.h"
#include "Settime.h"
#include "ToolWindows.h"

void InstallToolWindows() {
    ToolWindows.EditText = [] { return ShowEditTextForm(); };
    ToolWindows.SetTime = [] { return ShowSetTimeForm(); };
    ToolWindows.About = [] { return ShowAboutBox(); };
    ToolWindows.SelectPath = [](QString& path) { return SelectPath(path); };
}

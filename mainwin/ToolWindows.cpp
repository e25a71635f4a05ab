/*
 * Holds the editor's parameters and the openers' initial answers, all meaning cancelled.
 */
#include "ToolWindows.h"

#include "Forms.h"

QString EditFileName;
bool EditingConfig = false;

TToolWindows ToolWindows = {
    [] { return mrCancel; },
    [] { return mrCancel; },
    [] { return mrCancel; },
    [](QString&) { return false; },
};

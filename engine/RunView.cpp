/*
 * Defines the links between run and window: the window pointer and the progress buffer.
 */
#include "RunView.h"

// Null until a window is set; LogEvent tests for that, while the run itself relies on it being
// set.
TRunView* MainForm = nullptr;

dbe::ProgressInfo ProgressInfo = {};

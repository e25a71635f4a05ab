#include "RunView.h"

TRunView* MainForm = nullptr;

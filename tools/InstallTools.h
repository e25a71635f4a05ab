#pragma once
// Puts the tool windows behind the main window's openers.
void InstallToolWindows();

#pragma once
// The program INI's [Settings] (the main window's last choices) and [Start] (the start schedule).

// Applies [Settings] to the main window and [Start] to the run settings. Raises message 16384
// naming the key when Time, Date or DayOfWeek cannot be read; what was read before stays applied.
void ReadIniSettings();

// Writes the seven keys of [Settings] and [Start]. Raises message 16389 naming the first key that
// could not be written.
void WriteIniSettings();

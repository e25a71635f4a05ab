#pragma once
// The run settings: one record for the program's life.

#include <QString>

#include <cstdint>
#include <type_traits>

#include "DateTime.h"
#include "Variant.h"

// ItemCount is 16 bits wide in the 16-bit build and wraps there without a check.
using TItemCount = std::conditional_t<classlib::kIs16Bit, std::int16_t, std::int32_t>;

struct TRunSettings {
    QString DatabaseDir;     // a non-empty value ends in the separator
    QString CfgFileName;
    QString LogFileName;
    QString IniFileName;
    int OperationMode = 0;   // 0 scan, 1 check, 2 check and rebuild corrupt, 3 rebuild all, 4 pack
    bool BatchMode = false;
    bool ForceLog = false;
    TItemCount ItemCount = 0;
    int StartMode = 0;       // 0 once, 1 daily, 2 weekly
    TDateTime StartTime = 0; // a time of day in whole minutes
    TDateTime StartDate = 0; // whole days; 0 means no schedule was read or set
    int StartDayOfWeek = 0;  // 0 Sunday to 6 Saturday, -1 none
};

extern TRunSettings RunSettings;

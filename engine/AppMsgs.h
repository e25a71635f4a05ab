#pragma once
// The program's messages: string-table ids, raising them as Exception, asking the questions.

#include <QString>

#include "SysUtils.h"

enum : int {
    msgIniParamInvalid = 16384,    // "Parameter %s in initialization file %s is invalid"
    msgCfgParamInvalid = 16385,    // "Parameter %s in configuration file %s is invalid"
    msgNoFilesInDir = 16386,
    msgDirNotExist = 16387,
    msgSectionsReadError = 16388,
    msgIniWriteError = 16389,
    msgNoTableEntries = 16390,
    msgBadIndicesTotal = 16391,
    msgBadPrimary = 16392,
    msgBadOption = 16393,
    msgExpressionParadox = 16394,
    msgPrimaryDBase = 16395,
    msgReadOnlyFile = 16396,
    msgBadCmdLineCfg = 16397,
    msgCfgNotExist = 16398,
    msgLogNotExist = 16399,
    msgFileTooBig = 16400,
    msgNoTableExt = 16401,
    msgMdxByteError = 16402,
    msgIndexCountMismatch = 16403,  // raised unformatted
    msgIndexMismatch = 16404,
    msgPackError = 16405,
    msgOverwriteFile = 16413,       // questions
    msgSaveFile = 16414,
    msgDeleteFile = 16415,
    msgCommentFirst = 16416,        // the configuration file's comment block
    msgCommentLast = 16440,
    strMonthJanuary = 65488,        // English long month names, January to December
    strShortDaySun = 65504,         // English short day names, Sun to Sat
    strLongDaySunday = 65511,       // English long day names, Sunday to Saturday
};

// The text of id formatted with args, as an Exception.
template <class... Args>
Exception MsgError(int id, const Args&... args) {
    return Exception(Format(LoadStr(id), args...));
}

template <class... Args>
[[noreturn]] void RaiseMsg(int id, const Args&... args) {
    throw MsgError(id, args...);
}

// The text of id unformatted (message 16403).
[[noreturn]] void RaiseMsgPlain(int id);

// Asks question id (16413, 16414 or 16415) about arg under "Confirmation" with the question icon:
// OK and Cancel for 16413 and 16415, Yes, No and Cancel for 16414. The id of the button pressed.
int AskQuestion(int id, const QString& arg);

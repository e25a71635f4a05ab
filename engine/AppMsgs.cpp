/*
 * Looks up message texts by id and either throws them as they are or asks them as questions.
 */
#include "AppMsgs.h"

#include "AppUtils.h"

void RaiseMsgPlain(int id) { throw Exception(LoadStr(id)); }

int AskQuestion(int id, const QString& arg) {
    const unsigned buttons = id == msgSaveFile ? MB_YESNOCANCEL : MB_OKCANCEL;
    return AppMessageBox(Format(LoadStr(id), arg), QStringLiteral("Confirmation"), buttons | MB_ICONQUESTION);
}

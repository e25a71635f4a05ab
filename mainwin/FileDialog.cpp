#include "FileDialog.h"

#include <QFileInfo>

#include "Dialogs.h"
#include "SysUtils.h"

void TFileDialog::accept() {
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
        const QFileInfo info(files.front());
        if (!info.isDir() && !DirectoryExists(info.absolutePath())) {
            ApplicationMessageBox(info.absolutePath() + QStringLiteral("\nThe directory does not exist."), windowTitle(),
                                  MB_OK | MB_ICONWARNING);
            return;
        }
    }
    QFileDialog::accept();
}

QStringList NameFilters(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i];
        // "*.*" stands for every file, with an extension or without
        text.replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
        result << text;
    }
    return result;
}

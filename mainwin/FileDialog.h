#pragma once
// The file dialogs of the main window and the editor: names a file that need not exist yet, but
// never one in a directory that does not exist (the dialog then stays open with a warning).

#include <QFileDialog>
#include <QStringList>

class TFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void accept() override;
};

// A filter written "Text|pattern|Text|pattern", as file-dialog name filters.
QStringList NameFilters(const QString& filter);

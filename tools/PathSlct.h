#pragma once
// The directory picker "Select directory": a drive list, a directory list that shows the current
// directory as a tree of its parents with its subdirectories, the tables of that directory, and a
// path field. Opened only through SelectPath; the path goes in and out through SelectedPath.
//
// The directory list moves by making the shown directory the process's current directory, which
// stays the last one shown after the dialog closes. The drives here are the mounted volumes.

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

namespace Ui {
class PathSelectDlg;
}

// Set by SelectPath before the window is created; written by OK and by Enter in the path field.
extern QString SelectedPath;

class TPathSelectDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPathSelectDlg(QWidget* owner = nullptr);
    ~TPathSelectDlg() override;

    void FormShow();
    void OkButtonClick();
    // index: the drive list item the user picked, not yet applied.
    void DriveComboBoxClick(int index);
    void DirectoryListBoxChange();
    // Returns true when the key was swallowed.
    bool SelectedDirKeyPress(QChar key);

    // The directory list's directory: a full path without a trailing separator, except the root.
    QString Directory() const;
    // Moves the directory list (and the file list) there; false when it is no directory.
    bool SetDirectory(const QString& path);
    // The drive list's drive: the volume root of the selected item, empty when none.
    QString Drive() const;
    void SetDrive(const QString& root);

    Ui::PathSelectDlg* Controls() const { return ui_.get(); }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillDirectoryList();
    void FillFileList();
    int DriveIndexOf(const QString& path) const;

    std::unique_ptr<Ui::PathSelectDlg> ui_;
    QString directory_;
    int appliedDrive_ = -1;
    bool shown_ = false;
};

// Holds the window while it is open.
extern TPathSelectDlg* PathSelectDlg;

// Shows the picker at path; on OK path becomes the chosen directory with a trailing separator and
// the result is true, otherwise path keeps its value.
bool SelectPath(QString& path);

// The volume roots the drive list offers; tests replace them (an empty function restores them).
void SetDriveListHook(std::function<QStringList()> hook);

#pragma once
// The text editor window with two roles: the configuration file's editor, or the log file's view
// (no New, the memo in the window's colour and font, opened scrolled to the end). Both save with a
// ".BAK" backup of the previous version, save under another name and print.

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "SavePosForm.h"
#include "Variant.h"

namespace Ui {
class EditTextForm;
}
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPrinter;
class TEditMemo;

// The window's parameters, set by the main window before it opens (defined with the main
// window's openers).
extern QString EditFileName;   // the file shown; empty while the text is untitled
extern bool EditingConfig;     // true: configuration editor; false: log view

// A file dialog as the editor prepares it; the answer is the chosen path, or nothing when it was
// cancelled.
struct TFileDialogRequest {
    bool Save = false;
    QString Title;
    QString DefaultExt;
    QString Filter;       // "Text|pattern|Text|pattern"
    QString FileName;     // the name part of EditFileName
    QString InitialDir;   // the directory part, with its separator; empty for none
};
using TFileDialogHook = std::function<std::optional<QString>(const TFileDialogRequest&)>;
// The print dialog: false when cancelled; it may set up the printer.
using TPrintDialogHook = std::function<bool(QPrinter&)>;
// Tests answer the dialogs (an empty function shows them again).
void SetFileDialogHook(TFileDialogHook hook);
void SetPrintDialogHook(TPrintDialogHook hook);

// (column, line), both counted from 1.
struct TTextPos {
    int Column = 0;
    int Line = 0;
    bool operator==(const TTextPos&) const = default;
};

class TEditTextForm : public TSavePosSizeForm {
    Q_OBJECT
public:
    static constexpr int kOuterWidth = classlib::kIs16Bit ? 591 : 505;
    static constexpr int kOuterHeight = classlib::kIs16Bit ? 404 : 390;
    static constexpr int kMinWidth = 360;
    static constexpr int kMinHeight = 120;
    static constexpr int kMemoMargin = 2;

    static const std::array<QString, 2> ModifiedTexts;    // by modified state
    static const std::array<QString, 2> InsertModeTexts;  // by typing mode, true = insert

    explicit TEditTextForm(QWidget* owner = nullptr);
    ~TEditTextForm() override;

    // Handlers.
    void FormShow();
    void FormActivate();
    void NewFileItemClick();
    void OpenFileItemClick();
    void SaveFileItemClick();
    void SaveFileAsItemClick();
    void PrintFileItemClick();
    void CloseItemClick();
    void EditMenuClick();
    void MenuItemClick(QAction* item);
    void EditMemoChange();
    void EditMemoKeyUp();
    void EditMemoMouseEvent(Qt::MouseButton button);
    void EditMemoMouseMove();
    void FormResize();

    // Operations.
    bool QuerySave();
    static void BackupFile(const QString& path);
    static QString BackupName(const QString& path);
    void ShowModified(bool modified);
    void ShowInsertMode(bool insert);
    void GetSelectionPos(TTextPos& start, TTextPos& end) const;
    void ShowCaretPos(const TTextPos& start, const TTextPos& end);
    void SetMemoMargins();

    // Controls, for tests.
    Ui::EditTextForm* Controls() const { return ui_.get(); }
    TEditMemo* Memo() const;
    QString PanelText(int panel) const;
    QMenu* FileMenu() const { return fileMenu_; }
    QMenu* EditMenu() const { return editMenu_; }
    QAction* Item(const char* name) const;

protected:
    void FormClose(TCloseAction& action) override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void BuildMenu();
    void LoadText(const QString& path);
    QString SaveText() const;
    std::optional<QString> RunFileDialog(bool save) const;

    std::unique_ptr<Ui::EditTextForm> ui_;
    QMenuBar* menuBar_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* editMenu_ = nullptr;
    std::array<QLabel*, 3> panels_{};
    bool shown_ = false;
    bool savingAndClosing_ = false;  // inside CloseItemClick: the close event is ours
    bool latin1_ = false;  // the file was not UTF-8: it is written back as it came

    bool FModified = false;
    bool FInsertMode = false;
    TTextPos FStartPos;
    TTextPos FEndPos;
};

extern TEditTextForm* EditTextForm;

// Opens the editor on EditFileName; its modal result.
int ShowEditTextForm();

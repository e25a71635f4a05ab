/*
 * Edits a text file or shows a log in one window, with EditingConfig choosing between the two.
 * LoadText brings text in with plain line feeds and remembers whether the bytes were UTF-8;
 * SaveFileItemClick sends it out with CR LF breaks after moving the old file to a backup name. The
 * document's own modified flag decides whether there is unsaved work, and QuerySave consults it
 * before the text is replaced or the form closes. An empty EditFileName means an untitled text and
 * turns Save into Save As. The memo's signals drive three status panels, whose last shown state is
 * kept in members so that unchanged values are skipped.
 */
#include "EditText.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTextBlock>

#include <cerrno>

#include "AppMsgs.h"
#include "AppUtils.h"
#include "Application.h"
#include "Dialogs.h"
#include "EditMemo.h"
#include "FileDialog.h"
#include "Main.h"
#include "SysUtils.h"
#include "Tools16.h"
#include "TypingMode.h"
#include "ui_EditTextForm.h"

TEditTextForm* EditTextForm = nullptr;

// Both arrays are indexed by a bool, so the text for false has to come first.
const std::array<QString, 2> TEditTextForm::ModifiedTexts = {QString(), QStringLiteral("Modified")};
const std::array<QString, 2> TEditTextForm::InsertModeTexts = {QStringLiteral("Overwrite"),
                                                               QStringLiteral("Insert")};

namespace {

// Appears in the title bar alone. EditFileName stays empty for such a text, and that is what the
// save code tests.
const QString kUntitled = QStringLiteral("-=New=-");

TFileDialogHook& FileDialogHook() {
    static TFileDialogHook hook;
    return hook;
}

TPrintDialogHook& PrintDialogHook() {
    static TPrintDialogHook hook;
    return hook;
}

// Menu item tags: -1 marks what the log view hides; 0 to 4 choose the edit command.
enum : int { tagLogHidden = -1, tagUndo = 0, tagCut = 1, tagCopy = 2, tagPaste = 3, tagSelectAll = 4 };

// The lines of a text as a string list holds them: a final line break ends the last line and
// starts no new one.
QStringList TextLines(const QString& text) {
    // Splitting an empty string would give one empty line, so the empty text is handled apart.
    // "a\nb\n" yields "a" and "b", while "a\n\n" yields "a" and an empty line.
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    return lines;
}

// A file's text: UTF-8 when it is valid UTF-8, else one character per byte.
QString ReadTextFile(const QString& path, bool& latin1) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(Format(QStringLiteral("Cannot open file %s. %s"), path, file.errorString()), EIO);
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got and does not report a failure itself, so the file's error
    // state is checked before the bytes are used.
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(Format(QStringLiteral("Cannot read file %s. %s"), path, file.errorString()), EIO);
    QStringDecoder probe(QStringDecoder::Utf8);
    QString text = probe(bytes);
    // The caller gets the outcome through latin1, because the save has to choose the same encoding
    // again. Latin-1 maps every byte to one character, so this fallback cannot fail.
    latin1 = probe.hasError();
    if (latin1)
        text = QString::fromLatin1(bytes);
    // The memo works with single line feeds; SaveText puts the carriage returns back.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Before a save in the 16-bit build: a file without write permission is refused with a warning.
bool CheckReadOnly(const QString& path) {
    // True means the save was refused, false that it may go on. A path that does not exist yet
    // counts as writable here.
    if (!QFile::exists(path) || (QFile::permissions(path) & QFileDevice::WriteOwner))
        return false;
    AppMessageBox(Format(LoadStr(msgReadOnlyFile), ExtractFileName(path)), QStringLiteral("Warning"),
                  MB_ICONWARNING | MB_OK);
    return true;
}

// The 16-bit select-all request leaves the caret where the view is: the text does not scroll.
void SelectAllInPlace(QPlainTextEdit* c) {
    // Both scroll values are read before selectAll and put back after it, so whatever the
    // selection does to the view is undone.
    QScrollBar* h = c->horizontalScrollBar();
    QScrollBar* v = c->verticalScrollBar();
    const int x = h->value(), y = v->value();
    c->selectAll();
    h->setValue(x);
    v->setValue(y);
}

}  // namespace

// An empty function brings the real dialog back, since the callers test the hook before using it.
void SetFileDialogHook(TFileDialogHook hook) { FileDialogHook() = std::move(hook); }
void SetPrintDialogHook(TPrintDialogHook hook) { PrintDialogHook() = std::move(hook); }

TEditTextForm::TEditTextForm(QWidget* owner) : TSavePosSizeForm(owner), ui_(std::make_unique<Ui::EditTextForm>()) {
    // The substitutions are registered before setupUi and before the fonts below are made, so that
    // these family names resolve to the replacements where the named fonts are not installed.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Fixedsys"), QStringLiteral("DejaVu Sans Mono"));
    ui_->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    QFont fixed(QStringLiteral("Fixedsys"));
    fixed.setPixelSize(11);
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    // The memo gets its own font because it would otherwise take over the window's proportional
    // one. FormCreate goes back to the window font for the log view.
    Memo()->setFont(fixed);
    Memo()->viewport()->setCursor(Qt::IBeamCursor);

    menuBar_ = new QMenuBar(this);
    layout()->setMenuBar(menuBar_);
    BuildMenu();

    // Both branches fill panels_, which the rest of the form uses by index: 0 for the caret
    // position, 1 for the modified mark, 2 for the insert mode. This has to happen before
    // FormCreate writes to them.
    if constexpr (classlib::kIs16Bit) {
        panels_ = BuildEditStatusLine16(this);
    } else {
        ui_->StatusBar->setFixedHeight(19);
        const std::array<int, 3> widths = {65, 65, 50};
        for (std::size_t i = 0; i < panels_.size(); ++i) {
            panels_[i] = new QLabel(ui_->StatusBar);
            panels_[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
            panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            // the last panel runs on to the bar's right end
            const bool last = i + 1 == panels_.size();
            if (last)
                panels_[i]->setMinimumWidth(widths[i]);
            else
                panels_[i]->setFixedWidth(widths[i]);
            ui_->StatusBar->addWidget(panels_[i], last ? 1 : 0);
        }
    }

    // Two signals lead to the same handler. textChanged alone would miss a change of the flag
    // without an edit, such as setModified after a save. The handler reads the flag afresh, so
    // being called twice does no harm.
    connect(Memo(), &QPlainTextEdit::textChanged, this, [this] { Guarded(this, [this] { EditMemoChange(); }); });
    connect(Memo(), &QPlainTextEdit::modificationChanged, this,
            [this] { Guarded(this, [this] { EditMemoChange(); }); });
    connect(Memo(), &TEditMemo::KeyEvent, this, [this] { Guarded(this, [this] { EditMemoKeyUp(); }); });
    connect(Memo(), &TEditMemo::MouseEvent, this,
            [this](Qt::MouseButton b) { Guarded(this, [&] { EditMemoMouseEvent(b); }); });
    connect(Memo(), &TEditMemo::MouseMove, this, [this] { Guarded(this, [this] { EditMemoMouseMove(); }); });

    SetOuterSize(kOuterWidth, kOuterHeight);
    Memo()->document()->setModified(false);  // setting the memo's look is no edit
    Memo()->setFocus();
    Loaded();
    FormCreate();
    PlaceForm();
}

TEditTextForm::~TEditTextForm() {
    // The global may already refer to another form, so it is cleared only when it points to this
    // one.
    if (EditTextForm == this)
        EditTextForm = nullptr;
}

TEditMemo* TEditTextForm::Memo() const { return ui_->EditMemo; }

// The at call checks the index: a negative panel becomes a huge size_t and throws
// std::out_of_range, as does one past the end.
QString TEditTextForm::PanelText(int panel) const { return panels_.at(std::size_t(panel))->text(); }

// Looks the action up by the object name given in BuildMenu and returns null for an unknown name.
// EditMenuClick uses the result untested, so the names in both places have to agree.
QAction* TEditTextForm::Item(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }

// The local add function creates an action, its optional shortcut and its handler from one TItem,
// so a new menu entry needs one more line below.
void TEditTextForm::BuildMenu() {
    struct TItem {
        const char* name;
        const char* caption;
        QKeySequence shortcut;
        int tag;
        void (TEditTextForm::*click)();
    };
    auto add = [this](QMenu* menu, const TItem& it) {
        QAction* a = menu->addAction(QString::fromLatin1(it.caption));
        a->setObjectName(QString::fromLatin1(it.name));
        a->setProperty("Tag", it.tag);
        // The part after the tab is only shown beside the caption. The action itself gets no
        // shortcut, as a second owner of the same keys would make them ambiguous.
        if (!it.shortcut.isEmpty()) {
            // The shortcut is the window's, so that Edit shortcuts pass through the menu's enabling.
            a->setText(a->text() + QLatin1Char('\t') + it.shortcut.toString(QKeySequence::NativeText));
            auto* sc = new QShortcut(it.shortcut, this);
            // The comparison is made while the item is being added, so editMenu_ has to be
            // assigned before the first Edit item.
            const bool editItem = menu == editMenu_;
            connect(sc, &QShortcut::activated, this, [this, a, editItem] {
                Guarded(this, [&] {
                    // A shortcut does not open the menu, so aboutToShow has not refreshed the
                    // enabled states. Without this call the test below would see the state from
                    // the last time the menu was opened.
                    if (editItem)
                        EditMenuClick();
                    if (a->isEnabled() && a->isVisible())
                        a->trigger();
                });
            });
        }
        // An item with a method of its own calls it directly; one without goes to MenuItemClick,
        // which chooses by tag.
        if (it.click)
            connect(a, &QAction::triggered, this, [this, c = it.click] { Guarded(this, [&] { (this->*c)(); }); });
        else
            connect(a, &QAction::triggered, this, [this, a] { Guarded(this, [&] { MenuItemClick(a); }); });
        return a;
    };
    fileMenu_ = menuBar_->addMenu(QStringLiteral("&File"));
    fileMenu_->setObjectName(QStringLiteral("FileMenu"));
    // This tag makes FormCreate hide the item in the log view. The 0 on the other File items
    // equals tagUndo but has no such effect, since they carry their own methods and do not reach
    // MenuItemClick.
    add(fileMenu_, {"NewItem", "&New", {}, tagLogHidden, &TEditTextForm::NewFileItemClick});
    add(fileMenu_, {"OpenItem", "&Open", QKeySequence(Qt::CTRL | Qt::Key_O), 0, &TEditTextForm::OpenFileItemClick});
    fileMenu_->addSeparator();
    add(fileMenu_, {"SaveItem", "&Save", QKeySequence(Qt::CTRL | Qt::Key_S), 0, &TEditTextForm::SaveFileItemClick});
    add(fileMenu_, {"SaveAsItem", "Save &As...", {}, 0, &TEditTextForm::SaveFileAsItemClick});
    fileMenu_->addSeparator();
    add(fileMenu_, {"PrintItem", "&Print...", {}, 0, &TEditTextForm::PrintFileItemClick});
    add(fileMenu_, {"CloseItem", "E&xit", {}, 0, &TEditTextForm::CloseItemClick});

    editMenu_ = menuBar_->addMenu(QStringLiteral("&Edit"));
    editMenu_->setObjectName(QStringLiteral("EditMenu"));
    connect(editMenu_, &QMenu::aboutToShow, this, [this] { Guarded(this, [this] { EditMenuClick(); }); });
    add(editMenu_, {"UndoItem", "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), tagUndo, nullptr});
    editMenu_->addSeparator();
    add(editMenu_, {"CutItem", "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X), tagCut, nullptr});
    add(editMenu_, {"CopyItem", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), tagCopy, nullptr});
    add(editMenu_, {"PasteItem", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V), tagPaste, nullptr});
    editMenu_->addSeparator();
    add(editMenu_, {"SelectAllItem", "&Select all", QKeySequence(Qt::CTRL | Qt::Key_A), tagSelectAll, nullptr});
}

void TEditTextForm::FormCreate() {
    setMinimumSize(kMinWidth, kMinHeight);
    // The text is written directly, because ShowModified does nothing while the state equals
    // FModified and would leave the panel empty.
    panels_[1]->setText(ModifiedTexts[FModified]);
    panels_[2]->setText(InsertModeTexts[GetInsertMode()]);
    if (!EditingConfig) {
        // the log view: the memo in the panel's colour and the window's font
        QPalette palette = Memo()->palette();
        palette.setColor(QPalette::Base, ui_->MemoPanel->palette().color(QPalette::Window));
        Memo()->setPalette(palette);
        Memo()->setFont(font());
        for (QAction* a : findChildren<QAction*>())
            if (a->property("Tag").toInt() == tagLogHidden)
                a->setVisible(false);
    }
}

void TEditTextForm::showEvent(QShowEvent* event) {
    TSavePosSizeForm::showEvent(event);
    // the smallest outer size, now that the frame is known
    const QSize frame = frameGeometry().size() - size();
    setMinimumSize(std::max(kMinWidth - frame.width(), 0), std::max(kMinHeight - frame.height(), 0));
    // FormShow loads the file, so it runs on the first show alone. Running it again after a hide
    // would replace the text being edited.
    if (!shown_) {
        shown_ = true;
        Guarded(this, [this] { FormShow(); });
    }
}

bool TEditTextForm::event(QEvent* e) {
    // The insert mode is read again on activation, as it comes from GetInsertMode and not from
    // this form's own state.
    if (e->type() == QEvent::WindowActivate)
        Guarded(this, [this] { FormActivate(); });
    return TSavePosSizeForm::event(e);
}

void TEditTextForm::resizeEvent(QResizeEvent* event) {
    TSavePosSizeForm::resizeEvent(event);
    FormResize();
}

void TEditTextForm::closeEvent(QCloseEvent* event) {
    // CloseItemClick is already at work and this close comes from it, so the event goes through to
    // the base class.
    if (savingAndClosing_) {
        TSavePosSizeForm::closeEvent(event);
        return;
    }
    // Closed through the frame: a close cannot start again from inside its own close event, so
    // the road through SaveAndClose is taken once this event is done.
    event->ignore();
    // The form is the context object of the queued call, so Qt drops the call if the form is
    // destroyed before it runs.
    QMetaObject::invokeMethod(this, [this] { Guarded(this, [this] { CloseItemClick(); }); }, Qt::QueuedConnection);
}

void TEditTextForm::LoadText(const QString& path) {
    bool latin1 = false;
    // The file is read into a local first. If that throws, the memo, its modified flag and latin1_
    // are still untouched, and OpenFileItemClick relies on this.
    const QString text = ReadTextFile(path, latin1);
    latin1_ = latin1;
    Memo()->setPlainText(text);
    Memo()->document()->setModified(false);
}

void TEditTextForm::FormShow() {
    // With no file to load the form starts untitled. The memo is unmodified at this point in a
    // normal first show, so NewFileItemClick asks no question.
    if (!FileExists(EditFileName)) {
        NewFileItemClick();
        SetMemoMargins();
        return;
    }
    setWindowTitle(EditFileName);
    try {
        LoadText(EditFileName);
    } catch (...) {
        // a file that cannot be read leaves an untitled empty text, not a name without its text
        NewFileItemClick();
        SetMemoMargins();
        throw;
    }
    ShowModified(false);
    TEditMemo* memo = Memo();
    const int n = int(TextLines(memo->toPlainText()).size());
    QTextCursor cursor(memo->document());
    // The caret goes to the top for editing, and in the 16-bit build also for a log of fewer than
    // ten lines, so the subtraction of 8 below leaves at least 2.
    if (EditingConfig || (classlib::kIs16Bit && n < 10)) {
        memo->setTextCursor(cursor);
        ShowCaretPos({1, 1}, {1, 1});
    } else {
        // the log view opens at its end: 32-bit as far down as the memo scrolls with the caret on
        // the last line, 16-bit with the last eight lines in view and the caret on the first of them
        const int line = classlib::kIs16Bit ? n - 8 : n - 1;
        if (line > 0)
            cursor.setPosition(memo->document()->findBlockByNumber(line).position());
        memo->setTextCursor(cursor);
        QScrollBar* bar = memo->verticalScrollBar();
        if (classlib::kIs16Bit && line > 0) {
            // the view scrolls past the text's end as far as it takes to bring the line to the top
            const auto reach = [bar, line] {
                if (bar->maximum() < line)
                    bar->setMaximum(line);
            };
            // A new layout sets the bar's range again, so the larger maximum is renewed on that
            // signal. setMaximum emits it once more from inside the handler, but by then the
            // maximum equals line and the recursion ends.
            connect(bar, &QScrollBar::rangeChanged, memo, reach);
            reach();
        }
        bar->setValue(classlib::kIs16Bit ? line : bar->maximum());
        TTextPos start, end;
        GetSelectionPos(start, end);
        ShowCaretPos(start, end);
    }
    SetMemoMargins();
}

void TEditTextForm::FormActivate() { ShowInsertMode(GetInsertMode()); }

void TEditTextForm::FormClose(TCloseAction& action) {
    // The close goes ahead only when QuerySave agrees. On a refusal the action is set before
    // Abort, so it holds even if Abort does not return.
    if (QuerySave()) {
        action = caFree;
        return;
    }
    action = caNone;
    Abort();
}

// True means the caller may discard the text: nothing was changed, the user declined to save, or
// the save went through. Cancel gives false.
bool TEditTextForm::QuerySave() {
    if (!Memo()->document()->isModified())
        return true;
    const int answer = AskQuestion(msgSaveFile, EditFileName);
    if (answer == IDCANCEL)
        return false;
    if (answer != IDYES)
        return true;
    SaveFileItemClick();
    // The flag is tested again because saving an untitled text opens a dialog that can be
    // cancelled; the text is then still modified and the caller must stop.
    return !Memo()->document()->isModified();
}

void TEditTextForm::NewFileItemClick() {
    // The question names EditFileName and a Yes saves under it, so this comes before the name is
    // cleared.
    if (!QuerySave())
        return;
    Memo()->clear();
    Memo()->document()->setModified(false);
    // A new text has no earlier encoding to keep and is saved as UTF-8.
    latin1_ = false;
    ShowModified(false);
    ShowCaretPos({1, 1}, {1, 1});
    EditFileName.clear();
    setWindowTitle(kUntitled);
}

std::optional<QString> TEditTextForm::RunFileDialog(bool save) const {
    TFileDialogRequest request;
    // Index 1 holds the dialog's title, extension and filter for editing, index 0 those for the
    // log view.
    const std::size_t k = EditingConfig ? 1 : 0;
    request.Save = save;
    request.Title = FileDlgTitles[k];
    request.DefaultExt = FileDlgExts[k];
    request.Filter = FileDlgFilters[k];
    request.FileName = ExtractFileName(EditFileName);
    request.InitialDir = ExtractFilePath(EditFileName);
    // The hook gets the same request that the dialog is set up from, and an empty optional from it
    // means cancelled, just as below.
    if (FileDialogHook())
        return FileDialogHook()(request);

    // The method is const but the dialog needs a non-const parent, hence the cast.
    TFileDialog dialog(const_cast<TEditTextForm*>(this), request.Title);
    dialog.setObjectName(save ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(request.DefaultExt);
    dialog.setNameFilters(NameFilters(request.Filter));
    if (!request.InitialDir.isEmpty())
        dialog.setDirectory(request.InitialDir);
    dialog.selectFile(request.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

void TEditTextForm::OpenFileItemClick() {
    // Unsaved work is dealt with before the dialog opens, so a Cancel there leaves the present
    // text in place.
    if (!QuerySave())
        return;
    const std::optional<QString> path = RunFileDialog(false);
    if (!path)
        return;
    const QString name = LimitPath(*path);
    LoadText(name);  // a file that cannot be read leaves the name and the text as they were
    EditFileName = name;
    setWindowTitle(EditFileName);
    Memo()->setTextCursor(QTextCursor(Memo()->document()));
    ShowModified(false);
    ShowCaretPos({1, 1}, {1, 1});
}

void TEditTextForm::SaveFileAsItemClick() {
    const std::optional<QString> path = RunFileDialog(true);
    if (!path)
        return;
    // The name is set first because SaveFileItemClick writes to EditFileName and would come
    // straight back here if it were empty.
    EditFileName = LimitPath(*path);
    setWindowTitle(EditFileName);
    SaveFileItemClick();
}

// The extension is replaced, not appended: "notes.txt" becomes "notes.BAK".
QString TEditTextForm::BackupName(const QString& path) { return ChangeFileExt(path, QStringLiteral(".BAK")); }

void TEditTextForm::BackupFile(const QString& path) {
    const QString backup = BackupName(path);
    if (backup == path)
        return;  // a ".BAK" file is its own backup: it stays until the new text replaces it
    // QFile::rename refuses to overwrite an existing file, so the previous backup has to go first.
    // One generation is kept.
    QFile::remove(backup);
    QFile::rename(path, backup);
}

// Each line gets a CR LF, the last one too, so "a\nb" is saved as "a\r\nb\r\n". An empty text
// stays empty.
QString TEditTextForm::SaveText() const {
    QString out;
    for (const QString& line : TextLines(Memo()->toPlainText()))
        out += line + QStringLiteral("\r\n");
    return out;
}

void TEditTextForm::SaveFileItemClick() {
    if (EditFileName.isEmpty()) {
        SaveFileAsItemClick();
        return;
    }
    // A refused file leads to Save As, which calls this method again with the new name. That goes
    // round until a writable name is chosen or the dialog is cancelled.
    if (classlib::kIs16Bit && CheckReadOnly(EditFileName)) {
        SaveFileAsItemClick();
        return;
    }
    BackupFile(EditFileName);
    const QString text = SaveText();
    // A file read as single bytes is written back the same way unless the text no longer fits.
    bool fitsLatin1 = latin1_;
    // One character above 255 switches the whole file to UTF-8: "é" is 233 and keeps single bytes,
    // "€" is 8364 and does not. latin1_ itself is unchanged, so the next save decides anew. If it
    // is false the loop does not run at all.
    for (qsizetype i = 0; fitsLatin1 && i < text.size(); ++i)
        fitsLatin1 = text[i].unicode() < 256;
    CreateFileWithBytes(EditFileName, fitsLatin1 ? text.toLatin1() : text.toUtf8());
    // The flag is cleared after the write, so an exception on the way leaves the text marked as
    // unsaved and QuerySave will ask again.
    Memo()->document()->setModified(false);
    ShowModified(false);
}

void TEditTextForm::PrintFileItemClick() {
    QPrinter printer;
    if (PrintDialogHook()) {
        // False from the hook means the same as a cancelled dialog: nothing is printed.
        if (!PrintDialogHook()(printer))
            return;
    } else {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    QPainter painter;
    if (!painter.begin(&printer))
        throw EInOutError(EIO);
    QFont::insertSubstitution(QStringLiteral("Courier"), QStringLiteral("Liberation Mono"));
    QFont font(QStringLiteral("Courier"));
    font.setPointSize(10);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    painter.setFont(font);
    // The metrics are taken for the printer and not for the screen, so that they are in the same
    // units as the page rectangle.
    const QFontMetrics metrics(painter.font(), &printer);
    const QRect page = painter.window();
    const int lineHeight = metrics.lineSpacing();
    int y = 0;
    auto printLine = [&](const QString& text) {
        // With a line height of 40 and a page height of 100, lines go at 0 and 40; the third would
        // reach 120 and starts a new page. The y > 0 test lets a line be printed even on a page
        // lower than one line, instead of leaving a blank page first.
        if (y > 0 && y + lineHeight > page.height()) {
            if (!printer.newPage())
                throw EInOutError(EIO);
            y = 0;
        }
        // drawText takes the baseline, so the ascent is added to the top of the line.
        painter.drawText(0, y + metrics.ascent(), text);
        y += lineHeight;
    };
    for (const QString& line : TextLines(Memo()->toPlainText())) {
        // a line longer than the page goes on in the next line
        qsizetype from = 0;
        // The body runs once even for an empty line, which keeps blank lines on paper.
        do {
            qsizetype to = from;
            // The first character is taken whatever its width, so from advances and the loop ends
            // even on a very narrow page. If 80 characters fit, a line of 200 is printed as 80, 80
            // and 40.
            while (to < line.size() && (to == from || metrics.horizontalAdvance(line.mid(from, to - from + 1)) <= page.width()))
                ++to;
            printLine(line.mid(from, to - from));
            from = to;
        } while (from < line.size());
    }
    if (!painter.end())
        throw EInOutError(EIO);
}

void TEditTextForm::CloseItemClick() {
    // While this is set closeEvent lets the close through. Without it the event would be ignored
    // and another CloseItemClick queued, again and again.
    savingAndClosing_ = true;
    try {
        SaveAndClose();
    } catch (...) {
        // After a close that was broken off the flag must not stay set, or the next close through
        // the frame would skip SaveAndClose and its question.
        savingAndClosing_ = false;
        throw;
    }
    savingAndClosing_ = false;
}

void TEditTextForm::EditMenuClick() {
    // The commands apply to the active edit control. If that is no QPlainTextEdit, c is null and
    // the four items below are disabled; Select all keeps its state.
    auto* c = qobject_cast<QPlainTextEdit*>(ActiveEditControl());
    const bool selected = c && c->textCursor().hasSelection();
    Item("CopyItem")->setEnabled(selected);
    Item("CutItem")->setEnabled(selected);
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    Item("PasteItem")->setEnabled(c && clip && clip->hasText());
    Item("UndoItem")->setEnabled(c && c->document()->isUndoAvailable());
}

void TEditTextForm::MenuItemClick(QAction* item) {
    auto* c = qobject_cast<QPlainTextEdit*>(ActiveEditControl());
    // Select all can be triggered without a suitable control, as EditMenuClick does not disable
    // it, so the null test is needed here.
    if (!c)
        return;
    switch (item->property("Tag").toInt()) {
    case tagSelectAll:
        if constexpr (classlib::kIs16Bit)
            SelectAllInPlace(c);
        else
            c->selectAll();
        break;
    case tagUndo: c->undo(); break;
    case tagCut: c->cut(); break;
    case tagCopy: c->copy(); break;
    case tagPaste: c->paste(); break;
    default: break;
    }
}

void TEditTextForm::EditMemoChange() { ShowModified(Memo()->document()->isModified()); }

void TEditTextForm::EditMemoKeyUp() {
    // The key may have changed the insert mode as well as the caret, so both panels are brought up
    // to date.
    ShowInsertMode(GetInsertMode());
    TTextPos start, end;
    GetSelectionPos(start, end);
    ShowCaretPos(start, end);
}

void TEditTextForm::EditMemoMouseEvent(Qt::MouseButton button) {
    if (button != Qt::LeftButton)
        return;
    EditMemoMouseMove();
}

void TEditTextForm::EditMemoMouseMove() {
    TTextPos start, end;
    GetSelectionPos(start, end);
    ShowCaretPos(start, end);
}

void TEditTextForm::FormResize() { SetMemoMargins(); }

void TEditTextForm::ShowModified(bool modified) {
    // The panel's text and FModified change together, so an equal state means the text is right
    // already. Typing calls this for each change and usually stops here.
    if (modified == FModified)
        return;
    FModified = modified;
    panels_[1]->setText(ModifiedTexts[modified]);
}

void TEditTextForm::ShowInsertMode(bool insert) {
    if (insert == FInsertMode)
        return;
    FInsertMode = insert;
    panels_[2]->setText(InsertModeTexts[insert]);
}

void TEditTextForm::GetSelectionPos(TTextPos& start, TTextPos& end) const {
    const QTextCursor cursor = Memo()->textCursor();
    const QTextDocument* doc = Memo()->document();
    auto at = [doc](int offset) {
        const QTextBlock block = doc->findBlock(offset);
        return TTextPos{offset - block.position() + 1, block.blockNumber() + 1};
    };
    start = at(cursor.selectionStart());
    end = at(cursor.selectionEnd());
}

void TEditTextForm::ShowCaretPos(const TTextPos& start, const TTextPos& end) {
    const TTextPos* shown = nullptr;
    if (!(start == FStartPos)) {
        FStartPos = start;
        shown = &start;
    } else if (!(end == FEndPos)) {
        FEndPos = end;
        shown = &end;
    }
    if (shown)
        panels_[0]->setText(Format(QStringLiteral("%4d:%5d"), shown->Line, shown->Column));
}

void TEditTextForm::SetMemoMargins() {
    QTextDocument* doc = Memo()->document();
    // This runs on each resize, so it stops early once the margin is set.
    if (doc->documentMargin() == kMemoMargin)
        return;
    // the document counts a new margin as an edit; it is none
    const bool modified = doc->isModified();
    {
        // The blocked signals keep textChanged and modificationChanged from reaching the form
        // while the flag is put back to its former value.
        const QSignalBlocker quiet(doc);
        doc->setDocumentMargin(kMemoMargin);
        doc->setModified(modified);
    }
    // The view hears nothing from the document while its signals are blocked, so the repaint is
    // asked for here.
    Memo()->viewport()->update();
}

int ShowEditTextForm() { return ShowModalForm<TEditTextForm>(EditTextForm); }

/*
 * Collects small helpers for text, paths, files, message boxes and open windows. The trimming
 * functions pass their result through LimitText, so the 16-bit limit is applied in one place and
 * vanishes from the 32-bit build at compile time. The file helpers work on the entries FindFiles
 * returns for a name or mask. CloseOtherForms differs from the rest: it reports through its
 * argument and by exception, and it can stop halfway with some forms already closed.
 */
#include "AppUtils.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>


QString LeftStr(const QString& text, std::uint16_t count) { return text.left(count); }

QString RightStr(const QString& text, std::uint16_t count) { return text.right(count); }

QString AddBackslash(const QString& text) {
    if constexpr (classlib::kIs16Bit) {
        if (text.endsWith(kPathDelim)) return text;
        return (text + kPathDelim).left(255);
    } else {
        if (text.isEmpty() || text.endsWith(kPathDelim)) return text;
        return text + kPathDelim;
    }
}

QString TrimTrailingSpaces(const QString& text) {
    qsizetype e = text.size();
    while (e > 0 && text[e - 1] == QLatin1Char(' ')) --e;
    return LimitText(text.left(e));
}

QString TrimLeadingSpaces(const QString& text) {
    qsizetype b = 0;
    while (b < text.size() && text[b] == QLatin1Char(' ')) ++b;
    return LimitText(text.mid(b));
}

QString TrimSpaces(const QString& text) { return TrimLeadingSpaces(TrimTrailingSpaces(text)); }

QString TrimOptionWord(const QString& text) {
    if constexpr (classlib::kIs16Bit)
        return TrimSpaces(text);
    else
        return Trim(text);
}

QString LimitPath(const QString& path) {
    if constexpr (classlib::kIs16Bit) return path.left(79);
    return path;
}

QString LimitText(const QString& text) {
    if constexpr (classlib::kIs16Bit) return text.left(255);
    return text;
}

bool DeleteFilesByMask(const QString& mask) {
    const QString dir = ExtractFilePath(mask);
    for (const TSearchRec& rec : FindFiles(mask, faAnyFile)) {
        if (rec.Attr & (faDirectory | faVolumeID)) continue;
        // The entry is joined to the directory of the mask again; without it the name would be
        // looked up in the current directory.
        if (!DeleteFile(dir + rec.Name)) return false;
    }
    return true;
}

std::int32_t FileSizeByName(const QString& fileName) {
    const QString full = ExpandFileName(fileName);
    const std::vector<TSearchRec> found = FindFiles(full, faAnyFile);
    if (found.empty()) return -1;
    // The size passes through an unsigned 32-bit value, so 3 GiB (3221225472) comes back as
    // -1073741824.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(found.front().Size));
}

void AppendLineToFile(const QString& fileName, const QString& line) {
    if (fileName.isEmpty() || line.isEmpty()) return;
    TErrorModeGuard errorMode;
    AppendBytesToFile(fileName, line.toUtf8() + "\r\n");
}

int AppMessageBox(const QString& text, const QString& caption, unsigned flags) {
    // The buffers of the original hold 256 characters each; longer texts are cut.
    return ApplicationMessageBox(text.left(256), caption.left(256), flags);
}

QWidget* ActiveEditControl() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return nullptr;
    // qobject_cast also accepts derived classes, so a specialised edit control counts too.
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
        qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w))
        return w;
    return nullptr;
}

void CloseOtherForms(TCloseAction& action) {
    // With any other action the form is not being released, so the remaining forms and the help
    // engine are left alone.
    if (action != caFree) return;
    // The forms in creation order, taken once before the walk.
    QList<QPointer<QWidget>> forms;
    // The window list supplies the order, and each window is matched to its widget by handle.
    // QPointer turns null when a widget is deleted, which can happen to a later entry while an
    // earlier one closes.
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWindow* win : QGuiApplication::topLevelWindows())
        for (QWidget* w : tops)
            if (w->windowHandle() == win) forms << w;
    for (qsizetype i = forms.size() - 1; i >= 0; --i) {
        QWidget* form = forms[i];
        if (!form || form == ApplicationMainForm() || !form->isVisible()) continue;
        const Qt::WindowType type = form->windowType();
        // These are transient windows, not forms the user has to close.
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) continue;
        try {
            // A disabled form counts as one that refuses, just like a form whose close() returns
            // false.
            if (!form->isEnabled()) throw EAbort();
            form->activateWindow();
            form->setFocus(Qt::OtherFocusReason);
            if (!form->close()) throw EAbort();
        } catch (...) {
            // Whatever was thrown is replaced by EAbort, so callers have a single exception to
            // expect. Forms closed before this point stay closed.
            action = caNone;
            throw EAbort();
        }
    }
    ApplicationHelpCommand(HELP_QUIT, 0);
}

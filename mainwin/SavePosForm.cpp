/*
 * Restores a window's place from the program INI and writes it back when the window turns compact
 * or closes through SaveAndClose() or its frame. The base LoadPosition() takes left and top off
 * the front of the stored text and leaves the rest in FPosStr, where the size form finds width and
 * height. Close() and the window's own close event both run CloseSteps(), and ordinaryClose_ keeps
 * one close from running them twice. Sizes are stored with the frame, so pendingOuter_ holds a
 * size until the frame is known.
 */
#include "SavePosForm.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "AppUtils.h"
#include "Application.h"
#include "IniFiles.h"
#include "RunSettings.h"
#include "SysUtils.h"

namespace {

const QString kSection = QStringLiteral("WindowPos");

QSize ScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(0, 0);
}

}  // namespace

int PositionTextToInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    int base = 10;
    if (i < text.size() && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    }
    std::int64_t value = 0;
    const qsizetype firstDigit = i;
    for (; i < text.size(); ++i) {
        const int digit = QChar(text[i]).isDigit() && text[i].unicode() < 128
                              ? text[i].unicode() - '0'
                          : base == 16 && text[i].toLower() >= QLatin1Char('a') &&
                                  text[i].toLower() <= QLatin1Char('f')
                              ? text[i].toLower().unicode() - 'a' + 10
                              : -1;
        if (digit < 0)
            break;
        value = value * base + digit;
        // Stopping here leaves i on the current digit, so wellFormed comes out false and the text
        // is refused. It also keeps value within 64 bits however long the text is.
        if (value > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
            break;
    }
    const bool wellFormed = i == text.size() && i > firstDigit;
    // A decimal number may reach 2147483647, or 2147483648 after a minus sign; a hexadecimal one
    // may fill all 32 bits.
    const std::int64_t limit = base == 16 ? std::numeric_limits<std::uint32_t>::max()
                                          : std::int64_t(std::numeric_limits<std::int32_t>::max()) +
                                                (negative ? 1 : 0);
    if (!wellFormed || value > limit)
        throw EConvertError(Format(QStringLiteral("'%s' is not a valid integer value"), text));
    // Hexadecimal digits are read as a 32-bit pattern, so "$FFFFFFFF" becomes -1.
    if (base == 16)
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return static_cast<int>(negative ? -value : value);
}

TSavePosForm::TSavePosForm(QWidget* owner) : QDialog(owner) { FPosStr.clear(); }

TSavePosForm::~TSavePosForm() = default;

// metaObject() is virtual, so the key follows the derived form's class; renaming that class makes
// it look under another key.
QString TSavePosForm::PositionKey() const {
    const QString name = QString::fromLatin1(metaObject()->className());
    return RightStr(name, static_cast<std::uint16_t>(std::max<qsizetype>(name.size() - 1, 0)));
}

int TSavePosForm::OuterWidth() const { return frameGeometry().width(); }
int TSavePosForm::OuterHeight() const { return frameGeometry().height(); }

void TSavePosForm::SetOuterSize(int width, int height) {
    // resize() takes the size without the frame: 400 x 300 outside with a frame of 8 x 30 gives
    // 392 x 270 inside.
    const QSize frame = frameGeometry().size() - size();
    resize(width - frame.width(), height - frame.height());
    // Before the window manager has framed the window its frame is unknown: the size is taken
    // again, less the frame, once the frame is there.
    pendingOuter_ = frame.isNull() ? QSize(width, height) : QSize();
}

bool TSavePosForm::event(QEvent* e) {
    const bool result = QDialog::event(e);
    if (pendingOuter_.isValid() && isVisible() &&
        (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show ||
         e->type() == QEvent::Expose || e->type() == QEvent::UpdateRequest)) {
        const QSize frame = frameGeometry().size() - size();
        if (!frame.isNull()) {
            const QSize outer = pendingOuter_;
            // Cleared before resize(), whose own resize event comes back into this method and
            // would otherwise find the size still pending.
            pendingOuter_ = QSize();
            resize(outer - frame);
        }
    }
    return result;
}

void TSavePosForm::SetClientHeight(int height) {
    // With equal minimum and maximum heights resize() would be held to the old height, so the
    // fixed height itself has to change.
    if (minimumHeight() == maximumHeight())
        setFixedHeight(height);
    else
        resize(width(), height);
}

void TSavePosForm::Loaded() { move(0, 0); }

void TSavePosForm::PlaceForm() {
    const QSize screen = ScreenSize();
    bool keep = false;
    try {
        if (LoadPosition()) {
            // The window has already been moved, and in the size form resized, so the test reads
            // its real geometry. On a screen 1920 wide a window 600 wide may have its left edge
            // from -5 to 1325, since 1325 + 600 - 5 = 1920.
            const int left = x(), top = y();
            keep = left + OuterWidth() - kScreenTolerance <= screen.width() &&
                   top + OuterHeight() - kScreenTolerance <= screen.height() &&
                   left >= -kScreenTolerance && top >= -kScreenTolerance;
        }
    } catch (...) {
        keep = false;  // a damaged value only leads to the centred window
    }
    // This also undoes a half-applied position. The lower bound of 0 keeps the top left corner
    // visible when the window is larger than the screen.
    if (!keep)
        move(std::max((screen.width() - OuterWidth()) / 2, 0),
             std::max((screen.height() - OuterHeight()) / 2, 0));
}

bool TSavePosForm::LoadPosition() {
    TIniFile ini(RunSettings.IniFileName);
    FPosStr = ini.ReadString(kSection, PositionKey(), QString());
    if (FPosStr.isEmpty())
        return false;
    // The text is consumed from the front: "120,80,640,480" gives left 120 and top 80 and leaves
    // "640,480" in FPosStr, while "120,80" leaves it empty. Text without a comma counts as no
    // position.
    qsizetype comma = FPosStr.indexOf(QLatin1Char(','));
    if (comma < 0) {
        FPosStr.clear();
        return false;
    }
    move(PositionTextToInt(FPosStr.left(comma)), y());
    FPosStr.remove(0, comma + 1);
    comma = FPosStr.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        move(x(), PositionTextToInt(FPosStr.left(comma)));
        FPosStr.remove(0, comma + 1);
    } else {
        move(x(), PositionTextToInt(FPosStr));
        FPosStr.clear();
    }
    return true;
}

void TSavePosForm::SavePosition() {
    // A window nobody saw keeps the place the user last gave it.
    if (UnattendedOnly())
        return;
    TIniFile ini(RunSettings.IniFileName);
    ini.WriteString(kSection, PositionKey(), QStringLiteral("%1,%2").arg(x()).arg(y()));
}

void TSavePosForm::SetCompact(bool on) {
    if (on == compact_)
        return;
    compact_ = on;
    // The place is saved before the window shrinks, so the size form stores its full height. Going
    // back returns to the last saved place, wherever the strip was dragged meanwhile, and the full
    // height is set last because LoadPosition() may resize the window. With nothing stored the
    // window stays where it is.
    if (on) {
        SavePosition();
        SetClientHeight(kCompactClientHeight);
    } else {
        LoadPosition();
        SetClientHeight(kFullClientHeight);
    }
}

void TSavePosForm::SaveAndClose() {
    SavePosition();
    Close();
}

bool TSavePosForm::CloseSteps() {
    if (!CloseQuery())
        return false;
    // FormClose() receives the action by reference and may change it; caNone calls the close off.
    TCloseAction action = caHide;
    FormClose(action);
    if (action == caNone)
        return false;
    if (action == caFree)
        setAttribute(Qt::WA_DeleteOnClose);
    return true;
}

bool TSavePosForm::Close() {
    if (!CloseSteps())
        return false;
    // Tells closeEvent() that the close steps have already run. QDialog::close() delivers that
    // event before it returns, so the flag is needed just for this call.
    ordinaryClose_ = true;
    const bool closed = QDialog::close();
    ordinaryClose_ = false;
    return closed;
}

void TSavePosForm::closeEvent(QCloseEvent* event) {
    if (ordinaryClose_) {
        event->accept();
        return;
    }
    // Closed through the frame (close box, system menu, Alt+F4): as SaveAndClose, the position
    // first; the window closes with this very event.
    event->ignore();
    // The event stays ignored unless SavePosition() completes and CloseSteps() agrees. A refused
    // close leaves the window open, but its position has been written by then.
    Guarded(this, [&] {
        SavePosition();
        if (CloseSteps())
            event->accept();
    });
}

void TSavePosForm::keyPressEvent(QKeyEvent* event) {
    // Escape does not close these windows.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // QDialog's own handler would turn this key into reject(), which closes the window here.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

// This is QWidget's close(), not Close(): ordinaryClose_ is unset, so closeEvent() saves the
// position and runs the close steps.
void TSavePosForm::reject() { close(); }

TSavePosSizeForm::TSavePosSizeForm(QWidget* owner) : TSavePosForm(owner) {}

bool TSavePosSizeForm::LoadPosition() {
    if (!TSavePosForm::LoadPosition())
        return false;
    const qsizetype comma = FPosStr.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        const int width = PositionTextToInt(FPosStr.left(comma));
        // The width is applied before the height is converted, so a damaged height raises with the
        // new width already set.
        SetOuterSize(width, OuterHeight());
        SetOuterSize(width, PositionTextToInt(FPosStr.mid(comma + 1)));
    }
    return true;
}

void TSavePosSizeForm::SavePosition() {
    if (UnattendedOnly())
        return;
    TIniFile ini(RunSettings.IniFileName);
    // Section and field order must match what both LoadPosition() methods read.
    ini.WriteString(QStringLiteral("WindowPos"), PositionKey(),
                    QStringLiteral("%1,%2,%3,%4").arg(x()).arg(y()).arg(OuterWidth()).arg(OuterHeight()));
}

/*
 * Shows message boxes described by a flags word and translates between its styles and ids and
 * those of QMessageBox. Each call is recorded first, then answered by the first source that
 * applies: a queued answer, the installed handler, or a real box. The queue, the handler and the
 * record are shared by the whole program.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <deque>

namespace {

// A static inside a function is built at its first use, so a box raised while other globals are
// still being set up finds it ready.
std::deque<int>& Answers() {
    static std::deque<int> answers;
    return answers;
}

std::function<int(const QString&, const QString&, unsigned)>& UnansweredHandler() {
    static std::function<int(const QString&, const QString&, unsigned)> handler;
    return handler;
}

std::vector<TMessageBoxCall>& Record() {
    static std::vector<TMessageBoxCall> calls;
    return calls;
}

struct ButtonSpec {
    QMessageBox::StandardButton button;
    int id;
};

std::vector<ButtonSpec> ButtonsFor(unsigned flags) {
    // The low four bits choose the buttons and the next four the icon. Flags 0x123 give Yes, No
    // and Cancel with the question icon, and 0x100 makes the second button, No, the default.
    switch (flags & 0x0F) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconFor(unsigned flags) {
    switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace

int ApplicationMessageBox(const QString& text, const QString& caption, unsigned flags) {
    Record().push_back(TMessageBoxCall{text, caption, flags});
    if (!Answers().empty()) {
        const int id = Answers().front();
        Answers().pop_front();
        return id;
    }
    if (UnansweredHandler())
        return UnansweredHandler()(text, caption, flags);
    QMessageBox box(IconFor(flags), caption, text, QMessageBox::NoButton, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    const std::vector<ButtonSpec> specs = ButtonsFor(flags);
    // Runs parallel to specs: the same index gives a button and its id, which the loops below rely
    // on. The box owns the buttons.
    std::vector<QPushButton*> buttons;
    for (const ButtonSpec& s : specs) buttons.push_back(box.addButton(s.button));
    const std::size_t def = (flags & MB_DEFBUTTON3) ? 2 : (flags & MB_DEFBUTTON2) ? 1 : 0;
    // A default beyond the last button, such as MB_DEFBUTTON2 on a box with OK alone, is passed
    // over and QMessageBox chooses.
    if (def < buttons.size()) box.setDefaultButton(buttons[def]);
    // Escape answers Cancel where there is one, else the only button.
    for (std::size_t i = 0; i < specs.size(); ++i)
        if (specs[i].id == IDCANCEL || specs.size() == 1) box.setEscapeButton(buttons[i]);
    box.exec();
    for (std::size_t i = 0; i < specs.size(); ++i)
        if (box.clickedButton() == buttons[i]) return specs[i].id;
    // Reached when the box ended without a click on one of its buttons.
    return specs.size() == 1 ? specs[0].id : IDCANCEL;
}

void SetUnansweredBoxHandler(std::function<int(const QString&, const QString&, unsigned)> handler) {
    UnansweredHandler() = std::move(handler);
}

namespace MessageBoxSeam {
void QueueAnswer(int id) { Answers().push_back(id); }
// An installed unanswered-box handler stays in place.
void Reset() {
    Answers().clear();
    Record().clear();
}
// This is the live record, not a copy: the next box may move its entries, and Reset() empties it.
const std::vector<TMessageBoxCall>& Calls() { return Record(); }
int PendingAnswers() { return int(Answers().size()); }
}  // namespace MessageBoxSeam

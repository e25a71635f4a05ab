/*
 * Reshapes finished dialogs for the 16-bit build and supplies the figures and texts for its about
 * box. The layout functions find controls by object name, then move or hide them and add new ones
 * as children of the same form. GetFreeSpace and GetFreeSystemResources take their figure from a
 * hook when one is set and from the system otherwise; FreeMemoryText and FreeResourcesText turn
 * such figures into display text.
 */
#include "Tools16.h"

#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QStatusBar>

#include <clocale>
#include <langinfo.h>
#include <locale.h>
#include <sys/resource.h>

#include "AboutDlg.h"
#include "SpinButton.h"

namespace {

// Searches nested children too and gives null when no widget has the name; Place then does
// nothing.
QWidget* Control(QWidget* form, const char* name) { return form->findChild<QWidget*>(QString::fromLatin1(name)); }

void Place(QWidget* form, const char* name, int left, int top, int width, int height) {
    if (QWidget* w = Control(form, name))
        w->setGeometry(left, top, width, height);
}

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, const QRect& bounds) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(bounds);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

// Returns a reference, so the setter assigns straight into the static. An empty function brings
// back the system's own figure.
std::function<std::uint64_t()>& FreeSpaceHook() {
    static std::function<std::uint64_t()> hook;
    return hook;
}

std::function<int()>& FreeResourcesHook() {
    static std::function<int()> hook;
    return hook;
}

}  // namespace

// Needs a child named StatusBar and a box layout on the form, as neither is tested for null. The
// bar is hidden rather than deleted, since its place in the layout tells where the panel goes. The
// labels come back in the order position, modified, insert mode.
std::array<QLabel*, 3> BuildEditStatusLine16(QWidget* form) {
    QWidget* bar = Control(form, "StatusBar");
    bar->hide();
    auto* panel = new QFrame(form);
    panel->setObjectName(QStringLiteral("StatusPanel"));
    panel->setFrameShape(QFrame::NoFrame);
    panel->setFixedHeight(15);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    static const char* const kBevels[] = {"Bevel1", "Bevel2", "Bevel3"};
    static const char* const kLabels[] = {"LabelEditPos", "LabelModified", "LabelInsMode"};
    std::array<QLabel*, 3> labels{};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        auto* box = new QFrame(panel);
        box->setObjectName(QString::fromLatin1(kBevels[i]));
        box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        box->setLineWidth(1);
        // The first two boxes are fixed at 65 pixels; the third has the stretch and takes the rest
        // of the row.
        if (i < 2)
            box->setFixedWidth(65);
        row->addWidget(box, i < 2 ? 0 : 1);
        // the label 3 pixels in from the box's left edge and 1 from its top (the frame is one)
        auto* inner = new QHBoxLayout(box);
        inner->setContentsMargins(2, 0, 1, 0);
        labels[i] = new QLabel(box);
        labels[i]->setObjectName(QString::fromLatin1(kLabels[i]));
        labels[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        labels[i]->setFixedHeight(13);
        inner->addWidget(labels[i], 1, Qt::AlignTop);
    }
    auto* layout = qobject_cast<QBoxLayout*>(form->layout());
    layout->insertWidget(layout->indexOf(bar) + 1, panel);
    return labels;
}

TAboutFigures16 BuildAboutBox16(QDialog* box) {
    box->setFixedSize(326, 233);
    for (const char* name : {"MemUtilLabel", "MemoryUtilization", "MemTotalLabel", "MemoryTotalPhys", "MemPhysLabel",
                             "MemoryAvailPhys"})
        if (QWidget* w = Control(box, name))
            w->hide();
    NewLabel(box, "Version", QStringLiteral("16bit beta release 0.95, May 20, 1996"), QRect(52, 58, 208, 13));
    Place(box, "Bevel1", 52, 78, 209, 2);
    // Values start at 188, six pixels behind the captions, which end at 52 + 130 = 182.
    constexpr int kCaptionLeft = 52, kValueLeft = kCaptionLeft + 136;
    NewLabel(box, "Label1", QStringLiteral("Free Physical Memory:"), QRect(kCaptionLeft, 90, 130, 13));
    NewLabel(box, "Label2", QStringLiteral("System Resources:"), QRect(kCaptionLeft, 109, 130, 13));
    TAboutFigures16 figures;
    // Both value labels start empty; the caller gets them back to fill in.
    figures.Memory = NewLabel(box, "Memory", QString(), QRect(kValueLeft, 90, 100, 13));
    figures.SysRes = NewLabel(box, "SysRes", QString(), QRect(kValueLeft, 109, 100, 13));
    Place(box, "OkButton", 242, 199, 74, 24);
    return figures;
}

void SetFreeSpaceHook(std::function<std::uint64_t()> hook) { FreeSpaceHook() = std::move(hook); }
void SetFreeResourcesHook(std::function<int()> hook) { FreeResourcesHook() = std::move(hook); }

std::uint64_t GetFreeSpace() {
    if (FreeSpaceHook())
        return FreeSpaceHook()();
    return GlobalMemoryStatus().AvailPhys;
}

// The percentage of the process's file handle limit that is still unused. With a limit of 1024 and
// 100 handles listed, 99 count as used and 925 * 100 / 1024 gives 90.
int GetFreeSystemResources() {
    if (FreeResourcesHook())
        return FreeResourcesHook()();
    rlimit limit{};
    // Without a usable limit everything counts as free; the test for 0 also keeps the division
    // below from dividing by zero.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur == 0)
        return 100;
    // the listing holds one handle of its own while it reads the directory
    const auto open = std::uint64_t(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
    const std::uint64_t used = open > 0 ? open - 1 : 0;
    const std::uint64_t total = limit.rlim_cur;
    // The soft limit can be lowered beneath the number already open; the unsigned subtraction
    // would then wrap to a huge value.
    return used >= total ? 0 : int((total - used) * 100 / total);
}

QString FreeMemoryText(std::uint64_t bytes, const QString& thousandSeparator) {
    // Rounds to the nearest KB, so 1536 bytes give 2. Testing the remainder avoids adding 512 to
    // bytes, which could overflow.
    const std::uint64_t kb = bytes / 1024 + (bytes % 1024 >= 512 ? 1 : 0);
    QString digits = QString::number(kb);
    // Works from the right, so an insertion does not shift the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567. Three digits or fewer get none.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, thousandSeparator);
    return digits + QStringLiteral(" KB");
}

// Worked out once and then kept. The empty name picks the locale from the user's environment, in
// an object of its own, so the process's locale stays unchanged. If that fails the separator is
// empty and the digits run together.
QString ThousandSeparator() {
    static const QString separator = [] {
        locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
        if (!loc)
            return QString();
        // Copied into a QString before freelocale, which may invalidate the text it came from.
        const QString sep = QString::fromLocal8Bit(::nl_langinfo_l(THOUSEP, loc));
        ::freelocale(loc);
        return sep;
    }();
    return separator;
}

QString FreeResourcesText(int percent) { return QString::number(percent) + QStringLiteral("% free"); }

// The new button is a sibling in the old one's place, with a fixed size of 15 by 20. The old
// control is hidden and disabled but not deleted, so the form's pointer to it stays valid.
TSpinButton* ReplaceUpDown16(QWidget* replaced, QWidget* field, const char* name) {
    auto* spin = new TSpinButton(replaced->parentWidget());
    spin->setObjectName(QString::fromLatin1(name));
    spin->setGeometry(replaced->x(), replaced->y(), 15, 20);
    spin->SetFocusControl(field);
    replaced->hide();
    replaced->setEnabled(false);
    return spin;
}

void FrameDateButton16(QWidget* dateButton) {
    auto* bevel = new QFrame(dateButton->parentWidget());
    bevel->setObjectName(QStringLiteral("Bevel2"));
    bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bevel->setLineWidth(1);
    // One pixel outside the button on the left and top; the button is then cut to 15 by 18, which
    // leaves the frame's line visible all round.
    bevel->setGeometry(dateButton->x() - 1, dateButton->y() - 1, 17, 20);
    dateButton->setGeometry(bevel->x() + 1, bevel->y() + 1, 15, 18);
    // The frame was created later and would otherwise lie over the button and take its clicks.
    dateButton->raise();
}

void ApplyPathSelectLayout16(QDialog* dialog) {
    dialog->setFixedSize(376, 241);
    Place(dialog, "DirLabel", 10, 10, 52, 13);
    Place(dialog, "SelectedDir", 67, 6, 300, 21);
    Place(dialog, "DirectoryListBox", 6, 32, 182, 170);
    Place(dialog, "FileListBox", 189, 32, 181, 170);
    Place(dialog, "DriveLabel", 10, 213, 30, 13);
    Place(dialog, "DriveComboBox", 44, 209, 138, 21);
    Place(dialog, "OkButton", 210, 209, 76, 24);
    Place(dialog, "CancelButton", 291, 209, 76, 24);
    // StrongFocus lets the path field be reached by Tab as well as by a click, which its place in
    // the order below depends on.
    if (QWidget* field = Control(dialog, "SelectedDir"))
        field->setFocusPolicy(Qt::StrongFocus);
    const char* const order[] = {"OkButton", "CancelButton", "DriveComboBox", "SelectedDir", "DirectoryListBox",
                                 "FileListBox"};
    // setTabOrder links two widgets at a time, so the six names need five calls, made from first
    // to last to build one chain.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(Control(dialog, order[i]), Control(dialog, order[i + 1]));
}

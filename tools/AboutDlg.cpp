/*
 * Shows a modal about box with memory figures that are refreshed when it opens and then by a timer
 * that starts in the constructor. In the 32-bit build GlobalMemoryStatus takes the numbers from
 * the hook or from /proc/meminfo, MemoryTexts turns them into strings, and FormShow puts these
 * into the labels. The 16-bit build fills two labels of its own instead, which have to be built
 * before the first FormShow.
 */
#include "AboutDlg.h"

#include <QApplication>
#include <QFile>
#include <QStyle>

#include "AppUtils.h"
#include "FormFont.h"
#include "Application.h"
#include "SysUtils.h"
#include "Tools16.h"
#include "Variant.h"
#include "ui_AboutBox.h"

TAboutBox* AboutBox = nullptr;

namespace {

// The static lives inside the function, so it is constructed on first use, whatever the order in
// which other globals are set up.
std::function<TMemoryStatus()>& MemoryHook() {
    static std::function<TMemoryStatus()> hook;
    return hook;
}

// A "Name:   value kB" line of /proc/meminfo, in bytes; 0 when the line is missing.
std::uint64_t MemInfoBytes(const QByteArray& text, const char* name) {
    // The colon is part of the key, so a longer name that merely begins with this one does not
    // match.
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(key))
            continue;
        // The padding shrinks to single spaces, which leaves the number first and the unit second:
        // "MemTotal:    2048 kB" gives "2048" and "kB", hence 2097152 bytes.
        const QList<QByteArray> parts = line.mid(key.size()).simplified().split(' ');
        bool ok = false;
        const std::uint64_t value = parts.value(0).toULongLong(&ok);
        if (!ok)
            return 0;
        return parts.value(1) == "kB" ? value * 1024 : value;
    }
    return 0;
}

}  // namespace

void SetMemoryStatusHook(std::function<TMemoryStatus()> hook) { MemoryHook() = std::move(hook); }

TMemoryStatus GlobalMemoryStatus() {
    if (MemoryHook())
        return MemoryHook()();
    TMemoryStatus status;
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return status;
    const QByteArray text = file.readAll();
    status.TotalPhys = MemInfoBytes(text, "MemTotal");
    status.AvailPhys = MemInfoBytes(text, "MemAvailable");
    if (status.AvailPhys == 0)  // kernels before 3.14
        status.AvailPhys = MemInfoBytes(text, "MemFree");
    // The test avoids a division by zero when the total is unknown. The min keeps the unsigned
    // subtraction from wrapping should more be available than the total. With 1000 total and 250
    // available the load is 75.
    if (status.TotalPhys > 0)
        status.MemoryLoad = static_cast<std::uint32_t>(
            (status.TotalPhys - std::min(status.AvailPhys, status.TotalPhys)) * 100 / status.TotalPhys);
    return status;
}

TMemoryTexts MemoryTexts(const TMemoryStatus& status) {
    const auto kb = [](std::uint64_t bytes) {
        return Format(QStringLiteral("%d KB"), static_cast<std::int64_t>(bytes / 1024));
    };
    return {Format(QStringLiteral("%d%%"), static_cast<std::int64_t>(status.MemoryLoad)), kb(status.TotalPhys),
            kb(status.AvailPhys)};
}

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::AboutBox>()) {
    ui_->setupUi(this);
    UseFormFont(this);
    FitLabels({ui_->MemUtilLabel, ui_->MemTotalLabel, ui_->MemPhysLabel});
    setFixedSize(size());
    if constexpr (classlib::kIs16Bit)
        figures16_ = BuildAboutBox16(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("About ") + QString::fromLatin1(classlib::kAppTitle));
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    ui_->ProgramIcon->setPixmap(icon.pixmap(32, 32));
    // only the OK button takes the focus
    for (QWidget* w : findChildren<QWidget*>())
        if (w != ui_->OkButton)
            w->setFocusPolicy(Qt::NoFocus);
    connect(ui_->OkButton, &QPushButton::clicked, this, [this] { done(mrOk); });
    timer_.setInterval(kTimerInterval);
    connect(&timer_, &QTimer::timeout, this, [this] { Guarded(this, [this] { FormShow(); }); });
    timer_.start();
}

TAboutBox::~TAboutBox() {
    // The global pointer is cleared by the instance it refers to; another instance going away
    // leaves it alone.
    if (AboutBox == this)
        AboutBox = nullptr;
}

void TAboutBox::showEvent(QShowEvent* event) {
    // The labels are filled before the base class handles the show, without waiting for the first
    // timer tick.
    Guarded(this, [this] { FormShow(); });
    QDialog::showEvent(event);
}

void TAboutBox::FormShow() {
    if constexpr (classlib::kIs16Bit) {
        figures16_.Memory->setText(FreeMemoryText(GetFreeSpace(), ThousandSeparator()));
        figures16_.SysRes->setText(FreeResourcesText(GetFreeSystemResources()));
        for (QLabel* label : {figures16_.Memory, figures16_.SysRes})
            label->adjustSize();
        return;
    }
    const TMemoryTexts texts = MemoryTexts(GlobalMemoryStatus());
    for (auto [label, text] : {std::pair{ui_->MemoryUtilization, texts.Utilization},
                               std::pair{ui_->MemoryTotalPhys, texts.TotalPhys},
                               std::pair{ui_->MemoryAvailPhys, texts.AvailPhys}}) {
        label->setText(text);
        label->adjustSize();
    }
}

int ShowAboutBox() { return ShowModalForm<TAboutBox>(AboutBox); }

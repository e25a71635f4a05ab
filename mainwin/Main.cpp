#include "Main.h"

#include "Gauge95.h"
#include "MainWindow16.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QRadioButton>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AppMsgs.h"
#include "AppUtils.h"
#include "Application.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "EventLog.h"
#include "FileDialog.h"
#include "Help.h"
#include "IniSettings.h"
#include "ParaUnit.h"
#include "RunSettings.h"
#include "StartUp.h"
#include "ToolWindows.h"
#include "TypingMode.h"
#include "Variant.h"
#include "ui_MainForm.h"

TMainForm* MainWindow = nullptr;

const std::array<QString, 2> FileDlgExts = {QStringLiteral("LOG"), QStringLiteral("CFG")};
const std::array<QString, 2> FileDlgFilters = {
    QStringLiteral("Log files (*.log)|*.log|All files (*.*)|*.*"),
    QStringLiteral("Configuration files (*.cfg)|*.cfg|All files (*.*)|*.*")};
const std::array<QString, 2> FileDlgTitles = {QStringLiteral("Select log file"),
                                              QStringLiteral("Select configuration file")};

const std::array<QString, 3> StartModeNames = {QStringLiteral("once"), QStringLiteral("daily"),
                                               QStringLiteral("weekly")};

namespace {

const QString kTitle = QString::fromLatin1(classlib::kAppTitle);

// The picture of the browse buttons: a small tree of yellow folders.
QIcon FolderTreeIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QColor face(255, 204, 0), edge(128, 96, 0);
    auto folder = [&](int x, int y) {
        p.setPen(edge);
        p.setBrush(face);
        p.drawRect(x, y + 1, 7, 4);
        p.drawLine(x, y, x + 3, y);
    };
    folder(1, 0);
    p.setPen(Qt::black);
    p.drawLine(3, 6, 3, 13);
    p.drawLine(3, 8, 6, 8);
    p.drawLine(3, 13, 6, 13);
    folder(7, 6);
    folder(7, 10);
    return QIcon(pixmap);
}

}  // namespace

// The order matters: setupUi creates the controls that the later steps use, and the handlers are
// connected last, so nothing set during construction can run one of them.
TMainForm::TMainForm(QWidget* owner) : TMainFormBase(owner), ui_(std::make_unique<Ui::MainForm>()) {
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    ui_->setupUi(this);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(310, kFullClientHeight);
    // In the 32-bit build gauge16_ stays null. The progress methods test this pointer to choose
    // between the two displays.
    if constexpr (classlib::kIs16Bit) gauge16_ = ApplyMainWindowLayout16(this);

    radioItems_ = new QButtonGroup(this);
    const std::array<QRadioButton*, 5> items = {ui_->RadioItem0, ui_->RadioItem1, ui_->RadioItem2,
                                                ui_->RadioItem3, ui_->RadioItem4};
    // The items share the group's client area evenly, one column, as the radio group lays them out.
    auto* column = new QVBoxLayout(ui_->RadioGroup);
    column->setContentsMargins(8, 0, 8, 2);
    column->setSpacing(0);
    // The button id is the operation mode itself, 0 to 4, so checkedId gives the mode directly. It
    // gives -1 while no item is selected.
    for (int i = 0; i < int(items.size()); ++i) {
        radioItems_->addButton(items[std::size_t(i)], i);
        column->addWidget(items[std::size_t(i)], 1);
    }
    // The status lines stand left of Cancel; a little tighter than the rest, the longest schedule
    // text ("... every Wednesday") still ends before the button.
    for (QLabel* line : {ui_->InfoText, ui_->BDEText}) {
        QFont tight = line->font();
        tight.setLetterSpacing(QFont::PercentageSpacing, 92);
        line->setFont(tight);
    }
    // Labels size themselves to their text from their designed corner.
    for (QLabel* label : findChildren<QLabel*>())
        label->adjustSize();

    const QIcon folders = FolderTreeIcon();
    for (QToolButton* b : {ui_->DataPathButton, ui_->CfgFileButton, ui_->LogFileButton}) {
        b->setIcon(folders);
        b->setIconSize(QSize(16, 16));
    }

    timer_.setInterval(kTimerInterval);
    Loaded();
    FormCreate();
    PlaceForm();
    ConnectHandlers();
}

// Each global pointer is cleared only if it still points to this window, so destroying an older
// window leaves a newer one's entry alone.
TMainForm::~TMainForm() {
    if (MainWindow == this)
        MainWindow = nullptr;
    if (::MainForm == this)
        ::MainForm = nullptr;
}

// Publishes the window and installs the hooks. The INI name is set here because ReadIniSettings
// and WriteIniSettings take it from RunSettings; the file lies in the program's directory and
// bears the application title.
void TMainForm::FormCreate() {
    MainWindow = this;
    ::MainForm = this;
    SetApplicationMainForm(this);
    SetApplicationOnMessage([this](QObject* r, QEvent* e, bool& handled) { AppMessage(r, e, handled); });
    SetApplicationOnException([this](QObject* s, const Exception& e) { AppException(s, e); });
    classlib::InstallHelpEngine();
    RunSettings.IniFileName =
        LimitPath(ProgramDir() + QString::fromLatin1(classlib::kAppTitle) + QStringLiteral(".INI"));
}

void TMainForm::ConnectHandlers() {
    // Wraps a handler without arguments for the clicked signal. The two loops below do the same
    // for handlers shared by several buttons and pass the button along, as the handler tells by it
    // which file is meant.
    auto on = [this](QAbstractButton* button, auto handler) {
        connect(button, &QAbstractButton::clicked, this, [this, handler] { Guarded(this, [&] { (this->*handler)(); }); });
    };
    on(ui_->StartButton, &TMainForm::StartButtonClick);
    on(ui_->CancelButton, &TMainForm::CancelButtonClick);
    on(ui_->StartLaterButton, &TMainForm::StartLaterButtonClick);
    on(ui_->DataPathButton, &TMainForm::DataPathButtonClick);
    on(ui_->DeleteLogButton, &TMainForm::DeleteLogButtonClick);
    on(ui_->HelpButton, &TMainForm::HelpButtonClick);
    on(ui_->AboutButton, &TMainForm::AboutButtonClick);
    on(ui_->ExitButton, &TMainForm::ExitButtonClick);
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(ui_->CfgFileButton),
                               static_cast<QAbstractButton*>(ui_->LogFileButton)})
        connect(b, &QAbstractButton::clicked, this, [this, b] { Guarded(this, [&] { FileButtonClick(b); }); });
    for (QAbstractButton* b : {ui_->EditCfgButton, ui_->ViewLogButton})
        connect(b, &QAbstractButton::clicked, this, [this, b] { Guarded(this, [&] { EditButtonClick(b); }); });
    // A change of selection toggles two items, the old one off and the new one on. Only the second
    // runs the handler, so it runs once and sees the new mode.
    connect(radioItems_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            Guarded(this, [&] { RadioGroupClick(); });
    });
    connect(&timer_, &QTimer::timeout, this, [this] { Guarded(this, [&] { TimerTimer(); }); });

    // F1 asks for the help topic of the control with the focus, or of the nearest parent that has one.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] {
        // A control without the HelpContext property gives 0, which sends the search on to its
        // parent. The search ends at this window, and then no help opens.
        for (QWidget* w = QApplication::focusWidget(); w && w != this; w = w->parentWidget()) {
            const int topic = w->property("HelpContext").toInt();
            if (topic > 0) {
                ApplicationHelpCommand(HELP_CONTEXT, topic);
                return;
            }
        }
    });
}

// --- TRunView ---

QString TMainForm::InfoText() const { return ui_->InfoText->text(); }
void TMainForm::SetInfoText(const QString& text) {
    ui_->InfoText->setText(text);
    ui_->InfoText->adjustSize();
}
QString TMainForm::BDEText() const { return ui_->BDEText->text(); }
void TMainForm::SetBDEText(const QString& text) {
    ui_->BDEText->setText(text);
    ui_->BDEText->adjustSize();
}

// The progress bar keeps the common control's rules: a step past the maximum starts over, other
// moves stop at the ends.
// The 16-bit gauge drops a step that would pass its maximum.
void TMainForm::GaugeSetMax(int max) {
    // The bar's own maximum is kept at least one above its minimum, because QProgressBar shows a
    // busy animation when both are 0. gaugeMax_ keeps the value asked for: with a minimum of 0 and
    // max 0, the bar gets 1 while GaugeMax returns 0.
    if (gauge16_) return gauge16_->SetMaxValue(max);
    QProgressBar* g = ui_->Gauge;
    g->setMaximum(std::max(max, g->minimum() + 1));
    gaugeMax_ = max;
    gaugePos_ = std::clamp(gaugePos_, g->minimum(), std::max(max, g->minimum()));
    g->setValue(gaugePos_);
}
void TMainForm::GaugeStep() {
    if (gauge16_) return gauge16_->AddProgress(1);
    const int min = ui_->Gauge->minimum();
    // An empty range does not move, which also keeps the remainder below from dividing by zero.
    // With range 0 to 100, a step from 100 gives 101, and 101 % 100 puts the bar at 1, not 0.
    if (gaugeMax_ > min) {
        gaugePos_ += 1;
        if (gaugePos_ > gaugeMax_)
            gaugePos_ = (gaugePos_ - min) % (gaugeMax_ - min) + min;
    }
    ui_->Gauge->setValue(gaugePos_);
}
void TMainForm::GaugeStepBy(int n) {
    if (gauge16_) return gauge16_->AddProgress(n);
    // Unlike GaugeStep, this does not start over: with maximum 100, a step of 10 from 95 stops at
    // 100, and a negative step stops at the minimum.
    gaugePos_ = std::clamp(gaugePos_ + n, ui_->Gauge->minimum(), std::max(gaugeMax_, ui_->Gauge->minimum()));
    ui_->Gauge->setValue(gaugePos_);
}
void TMainForm::GaugeReset() {
    if (gauge16_) return gauge16_->SetProgress(0);
    gaugePos_ = ui_->Gauge->minimum();
    ui_->Gauge->setValue(gaugePos_);
}
int TMainForm::GaugeMax() const { return gauge16_ ? gauge16_->MaxValue() : gaugeMax_; }
int TMainForm::GaugePosition() const { return gauge16_ ? gauge16_->Progress() : gaugePos_; }

bool TMainForm::AddCommentsChecked() const { return ui_->AddCommentsCheckBox->isChecked(); }
bool TMainForm::LogEventsChecked() const { return ui_->LogEventsCheckBox->isChecked(); }
int TMainForm::RadioGroupItemIndex() const { return radioItems_->checkedId(); }

void TMainForm::SetRadioGroupItemIndex(int index) {
    // An index without a button, such as -1, leaves the selection as it is.
    if (QAbstractButton* b = radioItems_->button(index))
        b->setChecked(true);  // a change of selection runs RadioGroupClick
}
void TMainForm::SetAddCommentsChecked(bool on) { ui_->AddCommentsCheckBox->setChecked(on); }
void TMainForm::SetLogEventsChecked(bool on) { ui_->LogEventsCheckBox->setChecked(on); }

QString TMainForm::DirEditText() const { return ui_->DirEdit->text(); }
void TMainForm::SetDirEditText(const QString& text) { ui_->DirEdit->setText(text); }
QString TMainForm::CfgEditText() const { return ui_->CfgEdit->text(); }
void TMainForm::SetCfgEditText(const QString& text) { ui_->CfgEdit->setText(text); }
QString TMainForm::LogEditText() const { return ui_->LogEdit->text(); }
void TMainForm::SetLogEditText(const QString& text) { ui_->LogEdit->setText(text); }

std::uintptr_t TMainForm::Handle() const {
    // The number identifies the window and is not a native window handle. The cast to QObject
    // comes first because this class has several bases, whose addresses within the object can
    // differ.
    return reinterpret_cast<std::uintptr_t>(static_cast<const QObject*>(this));
}

// --- run states ---

void TMainForm::SetCaption(const QString& caption) {
    setWindowTitle(caption);
    SetApplicationTitle(caption);
}

// Switches the whole window between idle and running. A call that repeats the current state does
// nothing, so cancelled_ is cleared only on a real change from idle to running; it outlives the
// end of the run, where SetLogging and TimerTimer still read it.
void TMainForm::SetProcessing(bool on) {
    if (on == processing_)
        return;
    processing_ = on;
    if (on) {
        cancelled_ = false;
        SetCaption(kTitle + QStringLiteral(" [Processing]"));
        ui_->CancelButton->setEnabled(true);
        // The 16-bit gauge is never hidden: its lowered frame shows the processing look.
        if (gauge16_)
            gauge16_->SetBevelStyle(bsLowered);
        else
            ui_->Gauge->setVisible(true);
    } else {
        SetInfoText(QString());
        SetBDEText(QString());
        SetCaption(kTitle);
        GaugeReset();
        ui_->CancelButton->setEnabled(false);
        if (gauge16_)
            gauge16_->SetBevelStyle(bsNone);
        else
            ui_->Gauge->setVisible(false);
    }
    // The Tag property says how a control behaves during a run: 1 hides it, 2 disables it. A
    // control without the property gives 0 and is left alone.
    for (QWidget* w : findChildren<QWidget*>()) {
        const int tag = w->property("Tag").toInt();
        if (tag == 1)
            w->setVisible(!processing_);
        else if (tag == 2)
            w->setEnabled(!processing_);
    }
    // The loop above enables every control with Tag 2, even those the selected mode keeps
    // disabled, so the mode's own rules must be applied after it.
    if (!on)
        RadioGroupClick();
    // Lets the new look appear before the caller goes on with work that may hold up the event
    // loop. Waiting events are handled here too, so other handlers can run before this call
    // returns.
    QApplication::processEvents();
}

void TMainForm::SetLogging(bool on) {
    if (on == logging_)
        return;
    // The state changes before the events are logged, so Logging already returns the new value. An
    // interrupted run gets its cancel entry ahead of the switch-off text.
    logging_ = on;
    if (!on && cancelled_)
        LogEvent(QStringLiteral("Cancel pressed, processing interrupted"));
    LogEvent(LogSwitchTexts[on ? 1 : 0]);
}

// Builds the text from mode, start mode and time, then adds the date for a single start or the
// weekday for a weekly one. Mode 2, start mode 2, 08:30 and day 3 give "Check and fix weekly at
// 08:30 every Wednesday". A daily start adds nothing after the time.
QString TMainForm::ScheduleText() const {
    const int mode = RadioGroupItemIndex();
    QString text = mode == 2 ? QStringLiteral("Check and fix")
                   : mode >= 0 && mode < int(std::size(ModeNames)) ? QString::fromLatin1(ModeNames[mode])
                                                                   : QString();
    const int startMode = RunSettings.StartMode;
    text += QLatin1Char(' ');
    if (startMode >= 0 && startMode < int(StartModeNames.size()))
        text += StartModeNames[std::size_t(startMode)];
    text += FormatDateTime(QStringLiteral("\" at\" hh:nn"), RunSettings.StartTime);
    if (startMode == 0)
        text += QStringLiteral(", ") + FormatDateTime(QStringLiteral("ddddd"), RunSettings.StartDate);
    else if (startMode == 2)
        text += QStringLiteral(" every ") + LoadStr(strLongDaySunday + RunSettings.StartDayOfWeek);
    return text;
}

// Waiting counts as processing, which keeps Cancel usable and the other controls locked. The
// waiting caption must follow SetProcessing, which writes "[Processing]". Leaving the wait forgets
// the last start day, so a new wait can start a run on the same day.
void TMainForm::SetWaiting(bool on) {
    waiting_ = on;
    if (on) {
        SetCompact(true);
        timer_.start();
        SetProcessing(true);
        SetCaption(kTitle + QStringLiteral(" [Waiting]"));
        SetBDEText(ScheduleText());
    } else {
        timer_.stop();
        lastStartDay_.reset();
        SetProcessing(false);
        SetCompact(false);
    }
}

void TMainForm::WMEngineProgress(TEngineProgressEvent* message) {
    const dbe::ProgressInfo& info = ProgressInfo;
    // A negative percent means that the engine sent text instead of a number. The length is
    // bounded by the buffer size, so a text that fills the buffer without a closing zero is not
    // read past its end.
    if (info.percent < 0)
        SetBDEText(QString::fromUtf8(info.text, qsizetype(strnlen(info.text, sizeof info.text))));
    else
        SetBDEText(QString::number(info.percent) + QLatin1Char('%'));
    // A pending click on Cancel is handled here, before the reply is chosen, so it takes effect in
    // this same message: result 2 for cancelled, 0 otherwise.
    QApplication::processEvents();
    message->result = cancelled_ ? 2 : 0;
}

void TMainForm::WMStartUp() { StartUp(); }

void TMainForm::AppMessage(QObject* receiver, QEvent* event, bool& handled) {
    // The hook only watches: handled is set to false after the call, so the event still goes on to
    // its receiver.
    OverwriteKeyHook(receiver, event);
    handled = false;
}

void TMainForm::AppException(QObject* sender, const Exception& error) {
    (void)sender;
    // The error is logged while logging is still on, then the log is closed. With ForceLog the
    // program ends without an error box; the return matters because a replaced Halt comes back to
    // its caller.
    if (logging_) {
        LogEvent(QStringLiteral("Fatal error: ") + error.Message());
        SetLogging(false);
    }
    if (RunSettings.ForceLog) {
        Halt(0);
        return;
    }
    ShowException(error);
}

void TMainForm::StartButtonClick() { DoRunProcessing(); }

void TMainForm::CancelButtonClick() {
    // Nothing is stopped here; the running code has to notice the flag. Since processing_ is also
    // true during a wait, the same button ends the wait at the next timer tick.
    if (processing_)
        cancelled_ = true;
}

void TMainForm::StartLaterButtonClick() {
    if (ToolWindows.SetTime() == mrOk)
        SetWaiting(true);
}

void TMainForm::TimerTimer() {
    const TDateTime now = Now();
    SetInfoText(FormatDateTime(QStringLiteral("\"Today is\" dddd, ddddd, hh:nn:ss"), now));
    if (cancelled_) {
        SetWaiting(false);
        return;
    }
    int h, m, s, ms;
    // Taking the time apart and encoding it again leaves the time of day without the date, which
    // is what StartTime is compared with.
    DecodeTime(now, h, m, s, ms);
    const long double t = EncodeTime(h, m, s, ms);
    const long double start = RunSettings.StartTime;
    // The start window is one second long and the timer ticks every half second, so a tick
    // normally falls inside it. For a start at 08:30:00, ticks at 08:30:00.2 and 08:30:00.7 both
    // match. A start time that has already passed today is not made up for.
    if (!(start <= t && t <= start + 1.0L / 86400.0L))
        return;
    bool today = false;
    switch (RunSettings.StartMode) {
    // The whole part of a date value is the day. DayOfWeek counts from 1 for Sunday, so a
    // Wednesday gives 4 - 1 = 3, while a StartDayOfWeek of -1 matches no day.
    case 0: today = std::floor(now) == RunSettings.StartDate; break;
    case 1: today = true; break;
    case 2: today = DayOfWeek(now) - 1 == RunSettings.StartDayOfWeek; break;
    default: break;
    }
    if (!today)
        return;
    // A run shorter than the start second would start again on the next tick inside it.
    if (lastStartDay_ && *lastStartDay_ == std::floor(now))
        return;
    // The day is noted and the timer stopped before the run, because the run may process events,
    // and a tick among them could start a second run inside the first.
    lastStartDay_ = std::floor(now);
    timer_.stop();
    // The caption is set directly, because processing_ is already true during a wait and
    // SetProcessing(true) would return without changing it.
    SetCaption(kTitle + QStringLiteral(" [Processing]"));
    DoRunProcessing();
    // Daily and weekly schedules go back to waiting, with lastStartDay_ kept so that the same day
    // does not start twice. A single start ends the program when it is done, or returns to the
    // idle window if it was cancelled.
    if (RunSettings.StartMode != 0)
        SetWaiting(true);
    else if (cancelled_)
        SetWaiting(false);
    else
        Halt(0);
}

// --- layout handlers ---

void TMainForm::showEvent(QShowEvent* event) {
    TSavePosForm::showEvent(event);
    // A window can be shown many times, but start-up must run once only.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TMainForm::FormShow() {
    SetInfoText(QString());
    SetBDEText(QString());
    // The event is posted, not sent, so start-up runs from the event loop after the show event has
    // been handled. Qt owns the posted event and deletes it.
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(WM_STARTUP)));
}

bool TMainForm::event(QEvent* event) {
    if (event->type() == static_cast<QEvent::Type>(WM_STARTUP)) {
        // Start-up errors go to HandleException here, so the check for an unattended program below
        // still runs after one.
        Guarded(this, [&] { WMStartUp(); });
        if (UnattendedOnly()) {
            // start-up ended without a batch run: the window would wait for a user who is not there
            std::fprintf(stderr,
                         "%s: no display available; the configuration file does not ask for an "
                         "unattended run (OperationMode 1 to 4), and the main window needs a desktop.\n",
                         classlib::kAppTitle);
            Halt(1);
        }
        return true;
    }
    if (event->type() == TEngineProgressEvent::kType) {
        WMEngineProgress(static_cast<TEngineProgressEvent*>(event));
        return true;
    }
    return TSavePosForm::event(event);
}

void TMainForm::FormClose(TCloseAction& action) {
    // The settings are written first, while the controls still hold the choices that
    // WriteIniSettings reads.
    WriteIniSettings();
    action = caFree;
    CloseOtherForms(action);
}

void TMainForm::DataPathButtonClick() {
    // path goes in as the current directory and comes back as the chosen one. If SelectPath
    // returns false, the field keeps its text.
    QString path = DirEditText();
    if (ToolWindows.SelectPath(path))
        SetDirEditText(AddBackslash(path));
}

void TMainForm::FileButtonClick(QObject* sender) {
    const std::size_t k = sender == ui_->CfgFileButton ? 1 : 0;
    QLineEdit* edit = k == 1 ? ui_->CfgEdit : ui_->LogEdit;
    const QString text = edit->text();
    TFileDialog dialog(this, FileDlgTitles[k]);
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(FileDlgExts[k]);
    dialog.setNameFilters(NameFilters(FileDlgFilters[k]));
    const QString dir = ExtractFilePath(text);
    if (!dir.isEmpty())
        dialog.setDirectory(dir);
    dialog.selectFile(ExtractFileName(text));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edit->setText(dialog.selectedFiles().front());
}

// Applies the rules of the selected mode: comments can be added only in mode 0, which cannot be
// started later, and modes 2 and 3 lock the directory and log file. SetProcessing calls it too
// when a run ends.
void TMainForm::RadioGroupClick() {
    const int mode = RadioGroupItemIndex();
    ui_->AddCommentsCheckBox->setEnabled(mode == 0);
    ui_->StartLaterButton->setEnabled(mode != 0);
    const bool fromConfig = mode == 2 || mode == 3;
    for (QLineEdit* edit : {ui_->DirEdit, ui_->LogEdit}) {
        // A locked field takes the panel's colour as its background; otherwise the application's
        // default for line edits is put back.
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, fromConfig ? ui_->TopPanel->palette().color(QPalette::Window)
                                                    : QApplication::palette(edit).color(QPalette::Base));
        edit->setPalette(palette);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->DirEdit, ui_->LogEdit, ui_->DataPathButton,
                                                       ui_->LogFileButton})
        w->setEnabled(!fromConfig);
}

void TMainForm::EditButtonClick(QObject* sender) {
    if (sender == ui_->EditCfgButton) {
        // ToolWindows.EditText takes no arguments, so these two globals tell the editor what to
        // open and must be set before the call. Only the log has to exist already.
        EditingConfig = true;
        EditFileName = LimitPath(CfgEditText());
    } else {
        EditingConfig = false;
        EditFileName = LimitPath(LogEditText());
        if (!FileExists(EditFileName))
            RaiseMsg(msgLogNotExist, EditFileName);
    }
    // A file of exactly the limit still opens: in the 32-bit build 57344 bytes pass and 57345
    // raise the message.
    if (FileSizeByName(EditFileName) > kMaxEditFileSize)
        RaiseMsg(msgFileTooBig, EditFileName);
    ToolWindows.EditText();
}

void TMainForm::DeleteLogButtonClick() {
    const QString name = LogEditText();
    // The file is looked for first, so the user is not asked to confirm deleting a log that is not
    // there.
    if (!FileExists(name))
        RaiseMsg(msgLogNotExist, name);
    if (AskQuestion(msgDeleteFile, name) == IDOK)
        DeleteFile(name);  // a failed deletion shows nothing
}

void TMainForm::HelpButtonClick() { ApplicationHelpCommand(HELP_CONTENTS, 0); }

void TMainForm::AboutButtonClick() { ToolWindows.About(); }

void TMainForm::ExitButtonClick() { SaveAndClose(); }

#pragma once
// The main window: directory, configuration and log file, operation mode and options, the buttons
// for the editor, log, help and about box, and the bottom strip with Start now, Start later, Exit,
// Cancel, the two status lines and the progress bar. It is the TRunView the run drives.

#include <QString>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

#include "NoResizeForm.h"
#include "RunView.h"
#include "SavePosForm.h"
#include "Variant.h"

#include <type_traits>

class QButtonGroup;
class QEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class Exception;
class TGauge95;
namespace Ui {
class MainForm;
}

// The start-up event (posted by the window to itself when it is first shown).
inline constexpr int WM_STARTUP = 2025;

// The file dialogs of the configuration file (1) and the log file (0).
extern const std::array<QString, 2> FileDlgExts;
extern const std::array<QString, 2> FileDlgFilters;
extern const std::array<QString, 2> FileDlgTitles;

// The schedule words by StartMode.
extern const std::array<QString, 3> StartModeNames;

// The 16-bit build's main window keeps its size through TNoResizeForm, which holds the compact state.
using TMainFormBase = std::conditional_t<classlib::kIs16Bit, TNoResizeForm, TSavePosForm>;

class TMainForm : public TMainFormBase, public TRunView {
    Q_OBJECT
public:
    // Interval of the scheduler's timer.
    static constexpr int kTimerInterval = 500;
    // Largest file the editor opens.
    static constexpr int kMaxEditFileSize = classlib::kIs16Bit ? 32758 : 57344;

    explicit TMainForm(QWidget* owner = nullptr);
    ~TMainForm() override;

    // TRunView
    QString InfoText() const override;
    void SetInfoText(const QString& text) override;
    QString BDEText() const override;
    void SetBDEText(const QString& text) override;
    void GaugeSetMax(int max) override;
    void GaugeStep() override;
    void GaugeStepBy(int n) override;
    void GaugeReset() override;
    int GaugeMax() const override;
    int GaugePosition() const override;
    bool AddCommentsChecked() const override;
    bool LogEventsChecked() const override;
    int RadioGroupItemIndex() const override;
    QString DirEditText() const override;
    void SetDirEditText(const QString& text) override;
    QString CfgEditText() const override;
    void SetCfgEditText(const QString& text) override;
    QString LogEditText() const override;
    void SetLogEditText(const QString& text) override;
    bool FCompact() const override { return TMainFormBase::FCompact(); }
    bool FCancelled() const override { return cancelled_; }
    bool Logging() const override { return logging_; }
    void SetProcessing(bool on) override;
    void SetLogging(bool on) override;
    void SetCompact(bool on) override { TMainFormBase::SetCompact(on); }
    std::uintptr_t Handle() const override;

    // Run states.
    bool FProcessing() const { return processing_; }
    bool FWaiting() const { return waiting_; }
    void SetWaiting(bool on);
    // The schedule text shown while waiting.
    QString ScheduleText() const;

    // The mode radio group: selecting another item runs RadioGroupClick.
    void SetRadioGroupItemIndex(int index);
    void SetAddCommentsChecked(bool on);
    void SetLogEventsChecked(bool on);

    // Handlers.
    void StartButtonClick();
    void CancelButtonClick();
    void StartLaterButtonClick();
    void TimerTimer();
    void DataPathButtonClick();
    void FileButtonClick(QObject* sender);
    void RadioGroupClick();
    void EditButtonClick(QObject* sender);
    void DeleteLogButtonClick();
    void HelpButtonClick();
    void AboutButtonClick();
    void ExitButtonClick();

    // The application hooks.
    void AppMessage(QObject* receiver, QEvent* event, bool& handled);
    void AppException(QObject* sender, const Exception& error);

    // The controls, for the run and for tests.
    Ui::MainForm* Controls() const { return ui_.get(); }
    // The 16-bit build's progress display (null in the 32-bit build, which uses Controls()->Gauge).
    TGauge95* Gauge16() const { return gauge16_; }
    QTimer* Timer() { return &timer_; }
    QButtonGroup* RadioItems() const { return radioItems_; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void FormClose(TCloseAction& action) override;

private:
    void FormCreate();
    void FormShow();
    void WMEngineProgress(TEngineProgressEvent* message);
    void WMStartUp();
    void SetCaption(const QString& caption);
    void ConnectHandlers();

    std::unique_ptr<Ui::MainForm> ui_;
    TGauge95* gauge16_ = nullptr;
    QButtonGroup* radioItems_ = nullptr;
    QTimer timer_;
    bool shown_ = false;
    int gaugeMax_ = 100;
    int gaugePos_ = 0;

    bool processing_ = false;
    bool waiting_ = false;
    bool logging_ = false;
    bool cancelled_ = false;
    std::optional<double> lastStartDay_;  // the day of the wait's last scheduled start
};

// The one main window (null until it is created).
extern TMainForm* MainWindow;

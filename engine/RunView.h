#pragma once
// The main window as the run sees it. TMainForm implements it; tests implement it too.

#include <QEvent>
#include <QString>
#include <cstdint>

#include "dbengine/Engine.h"

// The engine's progress report (the window message 0x7E8 of the original platform). The progress
// callback sends it synchronously to the QObject behind TRunView::Handle(); the handler shows
// ProgressInfo, processes pending messages and stores its answer in `result`.
inline constexpr int WM_ENGINEPROGRESS = 2024;

class TEngineProgressEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(WM_ENGINEPROGRESS);
    TEngineProgressEvent() : QEvent(kType) {}
    std::uint32_t result = 0;   // 2 once Cancel was pressed during the run, else 0
};

// The one buffer the engine fills before each progress report (registered by the run).
extern dbe::ProgressInfo ProgressInfo;

class TRunView {
public:
    virtual ~TRunView() = default;

    // Labels: the information line and the engine line.
    virtual QString InfoText() const = 0;
    virtual void SetInfoText(const QString& text) = 0;
    virtual QString BDEText() const = 0;
    virtual void SetBDEText(const QString& text) = 0;

    // The progress display.
    virtual void GaugeSetMax(int max) = 0;
    virtual void GaugeStep() = 0;            // advance one step
    virtual void GaugeStepBy(int n) = 0;     // advance by n
    virtual void GaugeReset() = 0;
    virtual int GaugeMax() const = 0;
    virtual int GaugePosition() const = 0;

    // Options and mode (read).
    virtual bool AddCommentsChecked() const = 0;
    virtual bool LogEventsChecked() const = 0;
    virtual int RadioGroupItemIndex() const = 0;

    // Path edits (read and filled in).
    virtual QString DirEditText() const = 0;
    virtual void SetDirEditText(const QString& text) = 0;
    virtual QString CfgEditText() const = 0;
    virtual void SetCfgEditText(const QString& text) = 0;
    virtual QString LogEditText() const = 0;
    virtual void SetLogEditText(const QString& text) = 0;

    // States.
    virtual bool FCompact() const = 0;
    virtual bool FCancelled() const = 0;
    virtual bool Logging() const = 0;
    virtual void SetProcessing(bool on) = 0;
    virtual void SetLogging(bool on) = 0;
    virtual void SetCompact(bool on) = 0;

    // The window's handle: the client data of the engine progress callback. The callback sends
    // the progress event (type 2024) to the QObject this value points to.
    virtual std::uintptr_t Handle() const = 0;
};

// The main window of the program, as the run reaches it (set by the main window or a test).
extern TRunView* MainForm;

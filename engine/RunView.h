#pragma once
// The main window as the run sees it. TMainForm implements it; tests implement it too.

#include <QString>
#include <cstdint>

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

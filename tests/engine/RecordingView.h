#pragma once
// A main window for run tests: records what the run shows and answers the progress event as the
// window does (2 once Cancel was pressed). Cancel can be pressed when a given table is shown.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "RunView.h"

class RecordingView : public TRunView {
public:
    RecordingView();
    ~RecordingView() override;

    // Settings a test sets before the run.
    QString dir, cfg, log;
    int mode = 0;
    bool addComments = false;
    bool logEvents = true;
    bool compact = false;
    bool cancelled = false;
    // Cancel is pressed as soon as the information line names this table.
    QString cancelAtTable;

    // What the run did.
    QStringList infoTexts;
    QString info, bde;
    int gaugeMax = 100, gaugePos = 0;
    int gaugeAtStop = -1;     // the position when the processing look went off
    QList<int> gaugeMaxima;   // every maximum set
    int progressEvents = 0;
    bool processing = false, logging = false;
    int processingOn = 0, processingOff = 0;

    QString InfoText() const override { return info; }
    void SetInfoText(const QString& text) override;
    QString BDEText() const override { return bde; }
    void SetBDEText(const QString& text) override { bde = text; }

    void GaugeSetMax(int max) override { gaugeMax = max; gaugeMaxima.append(max); }
    void GaugeStep() override { ++gaugePos; }
    void GaugeStepBy(int n) override { gaugePos += n; }
    void GaugeReset() override { gaugePos = 0; }
    int GaugeMax() const override { return gaugeMax; }
    int GaugePosition() const override { return gaugePos; }

    bool AddCommentsChecked() const override { return addComments; }
    bool LogEventsChecked() const override { return logEvents; }
    int RadioGroupItemIndex() const override { return mode; }

    QString DirEditText() const override { return dir; }
    void SetDirEditText(const QString& text) override { dir = text; }
    QString CfgEditText() const override { return cfg; }
    void SetCfgEditText(const QString& text) override { cfg = text; }
    QString LogEditText() const override { return log; }
    void SetLogEditText(const QString& text) override { log = text; }

    bool FCompact() const override { return compact; }
    bool FCancelled() const override { return cancelled; }
    bool Logging() const override { return logging; }
    void SetProcessing(bool on) override;
    void SetLogging(bool on) override;
    void SetCompact(bool on) override { compact = on; }

    std::uintptr_t Handle() const override { return reinterpret_cast<std::uintptr_t>(handle_); }

private:
    QObject* handle_;
};

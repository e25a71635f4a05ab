/*
 * Backs the TRunView interface with public fields: a test sets a field and the engine reads it
 * through a query, or the engine calls a setter and the test looks at the field. The setters only
 * store; they write no log and check no range. Derived views override the methods where a test
 * needs more.
 */
#pragma once
// A main window for engine tests: plain fields the test sets and reads.

#include "RunView.h"

class FakeRunView : public TRunView {
public:
    QString info, bde, dir, cfg, log;
    int gaugeMax = 0, gaugePos = 0, mode = 0;
    bool addComments = false, logEvents = false, compact = false, cancelled = false, logging = false;

    QString InfoText() const override { return info; }
    void SetInfoText(const QString& t) override { info = t; }
    QString BDEText() const override { return bde; }
    void SetBDEText(const QString& t) override { bde = t; }
    void GaugeSetMax(int m) override { gaugeMax = m; }
    // The position is not held to gaugeMax, so surplus steps stay visible: three steps with a
    // maximum of 2 leave 3.
    void GaugeStep() override { ++gaugePos; }
    void GaugeStepBy(int n) override { gaugePos += n; }
    // Only the position goes back; the maximum stays as last set.
    void GaugeReset() override { gaugePos = 0; }
    int GaugeMax() const override { return gaugeMax; }
    int GaugePosition() const override { return gaugePos; }
    bool AddCommentsChecked() const override { return addComments; }
    bool LogEventsChecked() const override { return logEvents; }
    int RadioGroupItemIndex() const override { return mode; }
    QString DirEditText() const override { return dir; }
    void SetDirEditText(const QString& t) override { dir = t; }
    QString CfgEditText() const override { return cfg; }
    void SetCfgEditText(const QString& t) override { cfg = t; }
    QString LogEditText() const override { return log; }
    void SetLogEditText(const QString& t) override { log = t; }
    bool FCompact() const override { return compact; }
    bool FCancelled() const override { return cancelled; }
    bool Logging() const override { return logging; }
    // Nothing is kept of this call; RecordingView overrides it to count the switches.
    void SetProcessing(bool) override {}
    void SetLogging(bool on) override { logging = on; }
    void SetCompact(bool on) override { compact = on; }
    // No object stands behind this view to receive progress events.
    std::uintptr_t Handle() const override { return 0; }
};

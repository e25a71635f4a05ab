#pragma once
// A main window for run tests: records what the run shows and answers the progress event as the
// window does (2 once Cancel was pressed). Cancel can be pressed when a given table is shown.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "FakeRunView.h"

class RecordingView : public FakeRunView {
public:
    RecordingView();
    ~RecordingView() override;

    // Cancel is pressed as soon as the information line names this table.
    QString cancelAtTable;

    // What the run did.
    QStringList infoTexts;
    int gaugeAtStop = -1;     // the position when the processing look went off
    QList<int> gaugeMaxima;   // every maximum set
    int progressEvents = 0;
    bool processing = false;
    int processingOn = 0, processingOff = 0;

    void SetInfoText(const QString& text) override;
    void GaugeSetMax(int max) override { gaugeMax = max; gaugeMaxima.append(max); }
    void SetProcessing(bool on) override;
    void SetLogging(bool on) override;
    std::uintptr_t Handle() const override { return reinterpret_cast<std::uintptr_t>(handle_); }

private:
    QObject* handle_;
};

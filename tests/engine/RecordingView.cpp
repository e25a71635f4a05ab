/*
 * Plays the main window during a run and notes what the run does to it. Progress events go to a
 * ProgressTarget, which copies the global ProgressInfo into the view and answers from the
 * cancelled flag. That flag is raised in SetInfoText when the awaited text is shown and lowered
 * when processing next starts. SetProcessing and SetLogging act only on a change of state.
 */
#include "RecordingView.h"

#include <QEvent>

#include "EventLog.h"

namespace {

class ProgressTarget : public QObject {
public:
    explicit ProgressTarget(RecordingView* view) : view_(view) {}
    bool event(QEvent* e) override {
        if (e->type() != TEngineProgressEvent::kType)
            return QObject::event(e);
        ++view_->progressEvents;
        // A negative percent means that the text is to be shown instead: -1 shows the text, 40
        // shows "40%".
        view_->bde = ProgressInfo.percent < 0 ? QString::fromLatin1(ProgressInfo.text)
                                              : QString::number(ProgressInfo.percent) + QStringLiteral("%");
        // The answer is left in the event object, where the sender can read it once delivery
        // returns.
        static_cast<TEngineProgressEvent*>(e)->result = view_->cancelled ? 2 : 0;
        return true;
    }

private:
    RecordingView* view_;
};

}  // namespace

RecordingView::RecordingView() : handle_(new ProgressTarget(this)) {
    // The run tests log by default and start from a gauge that is not yet sized.
    logEvents = true;
    gaugeMax = 100;
}
// The target has no Qt parent, so the view must delete it.
RecordingView::~RecordingView() { delete handle_; }

void RecordingView::SetInfoText(const QString& text) {
    info = text;
    infoTexts.append(text);
    // The name stands at the end of the line, so a suffix match finds it. The empty check is
    // needed because every text ends with an empty string.
    if (!cancelAtTable.isEmpty() && text.endsWith(cancelAtTable))
        cancelled = true;
}

void RecordingView::SetProcessing(bool on) {
    // A repeated call must not count twice, nor replace gaugeAtStop with the position already
    // reset to 0.
    if (on == processing)
        return;
    processing = on;
    if (on) {
        ++processingOn;
        // Cleared on starting, not on stopping, so that SetLogging(false) can still see a cancel
        // after processing has ended.
        cancelled = false;
    } else {
        ++processingOff;
        // Has to be taken before the position is reset below.
        gaugeAtStop = gaugePos;
        info.clear();
        bde.clear();
        gaugePos = 0;
    }
}

void RecordingView::SetLogging(bool on) {
    if (on == logging)
        return;
    logging = on;
    // The cancel line goes in before the stop line, so it belongs to the run it ended.
    if (!on && cancelled)
        LogEvent(QStringLiteral("Cancel pressed, processing interrupted"));
    LogEvent(on ? QStringLiteral("Start logging") : QStringLiteral("Stop logging\r\n"));
}

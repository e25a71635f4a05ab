#pragma once
// The application object's parts that Qt lacks: the application title, the message hook that sees
// every event of every window first, the one exception hook for every error that no handler
// caught, and the immediate end of the program.

#include <QApplication>
#include <QString>

#include <functional>

class Exception;

// Overrides notify so that every exception escaping an event handler reaches HandleException.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

protected:
    // The end of the desktop session (the platform's own quit request) ends the program at once
    // with exit code 0, without closing any window.
    bool event(QEvent* event) override;
};

// The application title: the caption of the error box.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// The message hook: called for each event before its receiver sees it; `handled` starts false and
// a hook that sets it stops the event. Installed as one application-wide event filter.
using TMessageHook = std::function<void(QObject* receiver, QEvent* event, bool& handled)>;
void SetApplicationOnMessage(TMessageHook hook);

// The exception hook; without one, the standard error box shows.
using TExceptionHook = std::function<void(QObject* sender, const Exception& error)>;
void SetApplicationOnException(TExceptionHook hook);

// Inside a catch block: hands the exception being handled to the exception hook. The silent abort
// (EAbort) passes without a word.
void HandleException(QObject* sender);

// The class library's error box: the message with a full stop, the application title as caption,
// the error icon, OK.
void ShowException(const Exception& error);

// Set when nobody can answer a window: no display, or a platform that has none (offscreen,
// minimal). Every box that would wait is then written to standard error and the program ends
// with 1; no window position is saved.
void SetUnattendedOnly(bool on);
bool UnattendedOnly();

// Runs fn; whatever it raises goes to HandleException. Used for handlers that Qt's signals call,
// since an exception must not pass through a signal.
template <class Fn>
void Guarded(QObject* sender, Fn&& fn) {
    try {
        fn();
    } catch (...) {
        HandleException(sender);
    }
}

// Ends the program at once with the exit code: no window is closed, nothing saved. Tests replace
// the ending (an empty function restores it); the replacement returns to the caller.
void Halt(int exitCode);
void SetHaltHook(std::function<void(int exitCode)> hook);

/*
 * Turns exceptions that escape Qt event handlers into a hook call or an error box, and holds the
 * program's title, hooks and exit path. Errors caught in notify go through HandleException to
 * Dispatch, which prefers the installed hook over ShowException. Halt ends the process both for a
 * quit request from the system and for an unanswered box in unattended mode.
 */
#include "Application.h"

#include <QIcon>

#include <cstdio>
#include <cstdlib>

#include "Dialogs.h"
#include "SysUtils.h"

namespace {

QString g_title;
TExceptionHook g_onException;
std::function<void(int)> g_haltHook;
bool g_unattendedOnly = false;

class MessageHookFilter : public QObject {
public:
    TMessageHook hook;
    bool eventFilter(QObject* receiver, QEvent* event) override {
        bool handled = false;
        if (hook)
            hook(receiver, event, handled);
        // True stops the event here, so the receiver never gets it; without a hook it passes on.
        return handled;
    }
};

MessageHookFilter* g_messageFilter = nullptr;

}  // namespace

// The resources of a static library are registered by hand, outside every namespace.
static void InitProgramResources() { Q_INIT_RESOURCE(Ordalo); }

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Must precede the icon, whose ":/" path resolves only once the resource is registered.
    InitProgramResources();
    setWindowIcon(QIcon(QStringLiteral(":/Ordalo.png")));   // every window's and the about box's
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(receiver);
        return false;
    }
}

bool TApplication::event(QEvent* event) {
    if (event->type() == QEvent::Quit && event->spontaneous()) {
        Halt(0);
        return true;
    }
    return QApplication::event(event);
}

void SetApplicationTitle(const QString& title) { g_title = title; }
QString ApplicationTitle() { return g_title; }

void SetApplicationOnMessage(TMessageHook hook) {
    // The filter is installed once; later calls only swap its hook, and an empty hook lets events
    // through.
    if (!g_messageFilter) {
        g_messageFilter = new MessageHookFilter;
        g_messageFilter->setParent(qApp);
        qApp->installEventFilter(g_messageFilter);
    }
    g_messageFilter->hook = std::move(hook);
}

void SetApplicationOnException(TExceptionHook hook) { g_onException = std::move(hook); }

void SetUnattendedOnly(bool on) {
    g_unattendedOnly = on;
    if (!on) {
        SetUnansweredBoxHandler({});
        return;
    }
    SetUnansweredBoxHandler([](const QString& text, const QString& caption, unsigned) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        Halt(1);
        return IDCANCEL;  // only where a test keeps the program running: the answer that changes nothing
    });
}
bool UnattendedOnly() { return g_unattendedOnly; }

void ShowException(const Exception& error) {
    // The full stop is added here: "Disk full" is shown as "Disk full."
    ApplicationMessageBox(error.Message() + QLatin1Char('.'), g_title, MB_OK | MB_ICONERROR);
}

namespace {

void Dispatch(QObject* sender, const Exception& error) {
    if (g_onException)
        g_onException(sender, error);
    else
        ShowException(error);
}

}  // namespace

// Call only from inside a catch block: the bare throw re-raises the current exception to sort it
// by type, and with none active it ends the program through std::terminate.
void HandleException(QObject* sender) {
    try {
        throw;
    } catch (const EAbort&) {
        // the silent abort ends the action and shows nothing
    } catch (const Exception& e) {
        Dispatch(sender, e);
    } catch (const std::exception& e) {
        Dispatch(sender, Exception(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        Dispatch(sender, Exception(QStringLiteral("Unknown exception")));
    }
}

// Returns when a hook is set, so callers need a valid path after it. Otherwise _Exit skips
// destructors and atexit handlers, hence the explicit flush of the C streams.
void Halt(int exitCode) {
    if (g_haltHook) {
        g_haltHook(exitCode);
        return;
    }
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void SetHaltHook(std::function<void(int)> hook) { g_haltHook = std::move(hook); }

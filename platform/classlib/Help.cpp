/*
 * Shows the built-in help pages in a single window. HelpCommand creates the window when there is
 * none and passes the topic number to Show, which fetches the page's HTML; a click on a link
 * inside a page comes back to Show in the same way. Closing the window destroys it, and a later
 * command then builds a new one. The application's help command reaches this code only after
 * InstallHelpEngine has registered it.
 */
#include "Help.h"

#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include "Variant.h"

namespace classlib {
namespace {

// Read when a topic is shown, so a new name appears in the caption with the next topic, not at
// once.
QString g_helpFile;

// The help text. Links of the form "topic:N" lead to topic N.
QString TopicHtml(int topic) {
    // The case numbers are also the targets of the "topic:N" links in the texts, so a renumbered
    // topic needs its links changed too.
    switch (topic) {
    case kHelpContents:
        return QStringLiteral(
            "<h2>Contents</h2>"
            "<p>The program keeps the indexes of a directory of Paradox and dBase tables sound. "
            "It scans the tables of a directory into a configuration file, later checks every "
            "table against that file, rebuilds the indexes found corrupt or all of them, and packs "
            "tables.</p>"
            "<ul>"
            "<li><a href=\"topic:2\">The settings area</a>: directory, files, operation mode and "
            "options</li>"
            "<li><a href=\"topic:10\">Running</a>: Start now, Start later, Cancel</li>"
            "<li><a href=\"topic:11\">Unattended use</a>: the command line</li>"
            "</ul>");
    case kHelpSettingsArea:
        return QStringLiteral(
            "<h2>The settings area</h2>"
            "<p><b>Database directory</b>: the directory that holds the tables (*.DB and *.DBF). "
            "The button beside it opens a directory picker.</p>"
            "<p><b>Configuration file name</b>: the file that lists every table with its index "
            "definitions. A scan writes it; the check and rebuild modes read it.</p>"
            "<p><b>Log file name</b>: the file that receives one time-stamped line per event of a "
            "run. <i>Config file</i> and <i>Log file</i> open these files in the editor; "
            "<i>Del Log</i> deletes the log file after a question.</p>"
            "<p><b>Operation mode</b>:</p>"
            "<ul>"
            "<li><i>Scan</i>: read the index definitions of every table of the directory and "
            "write the configuration file (optionally with a block of comments).</li>"
            "<li><i>Check</i>: open every table and report the ones whose indexes are damaged.</li>"
            "<li><i>Check and rebuild only corrupt indices</i>: compare every table of the "
            "configuration file with its definitions and rebuild the indexes of those that do not "
            "match. The directory and log file are taken from the configuration file.</li>"
            "<li><i>Unconditional rebuild</i>: rebuild the indexes of every table of the "
            "configuration file.</li>"
            "<li><i>Pack tables</i>: remove deleted records from every table.</li>"
            "</ul>"
            "<p><b>Log events in interactive mode</b>: write the log also for runs started with "
            "Start now. Unattended and scheduled runs always write it.</p>"
            "<p><a href=\"topic:0\">Contents</a></p>");
    case 10:
        return QStringLiteral(
            "<h2>Running</h2>"
            "<p><b>Start now</b> runs the chosen mode at once. <b>Start later</b> asks for a "
            "schedule (once, daily or weekly) and then waits in a small window until the start "
            "time. <b>Cancel</b> stops a run after the current table, or ends the wait.</p>"
            "<p><a href=\"topic:0\">Contents</a></p>");
    case 11:
        return QStringLiteral(
            "<h2>Unattended use</h2>"
            "<p>Name a configuration file on the command line. When its [Settings] OperationMode "
            "is 1 to 4 the program runs that mode over all tables, writes the log and ends with "
            "exit code 0; with 0 it opens its window with the file's values filled in.</p>"
            "<p><a href=\"topic:0\">Contents</a></p>");
    default:
        // The empty text is how Show recognises a number without a page.
        return QString();
    }
}

class HelpWindowImpl : public QWidget {
public:
    HelpWindowImpl() {
        setAttribute(Qt::WA_QuitOnClose, false);  // help never keeps the program alive
        // Qt deletes the object itself after a close, so the window has to be created with new,
        // and other code should hold it only through a QPointer.
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("HelpWindow"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        browser = new QTextBrowser(this);
        browser->setObjectName(QStringLiteral("HelpBrowser"));
        // Keeps the browser from trying to load "topic:2" as a document; a click then only emits
        // anchorClicked, which the lambda below turns into a topic.
        browser->setOpenLinks(false);
        layout->addWidget(browser);
        connect(browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
            // "topic:10" splits into the scheme "topic" and the path "10". Links with another
            // scheme do nothing, and a path that is no number converts to 0, the contents page.
            if (url.scheme() == QLatin1String("topic"))
                Show(url.path().toInt());
        });
        resize(420, 480);
    }
    bool Show(int t) {
        // Looked up before anything changes: for an unknown number the page, the caption and the
        // stored topic stay as they were.
        const QString html = TopicHtml(t);
        if (html.isEmpty())
            return false;
        topic = t;
        browser->setHtml(html);
        QString caption = QString::fromLatin1(kAppTitle) + QStringLiteral(" Help");
        // Only the name without its directory is shown: "help/guide.hlp" adds " - guide.hlp".
        if (!g_helpFile.isEmpty())
            caption += QStringLiteral(" - ") + QFileInfo(g_helpFile).fileName();
        setWindowTitle(caption);
        show();
        // A window that is already visible may lie behind others, and show() alone would not bring
        // it forward.
        raise();
        return true;
    }
    QTextBrowser* browser = nullptr;
    int topic = -1;
};

// Becomes null when the window is deleted, which is how HelpCommand knows that it must create
// another.
QPointer<HelpWindowImpl> g_window;

}  // namespace

void SetHelpFile(const QString& fileName) { g_helpFile = fileName; }
QString HelpFile() { return g_helpFile; }

// Takes the place of whatever handler was registered before.
void InstallHelpEngine() { SetHelpHandler(&HelpCommand); }

bool HelpCommand(int command, long data) {
    switch (command) {
    case HELP_QUIT:
        if (g_window)
            g_window->close();
        // Quitting succeeds also when no help window is open.
        return true;
    case HELP_CONTENTS:
    case HELP_CONTEXT:
        if (!g_window)
            g_window = new HelpWindowImpl;
        // HELP_CONTENTS ignores data. The result is that of Show, so a topic without a page is
        // reported as false.
        return g_window->Show(command == HELP_CONTENTS ? kHelpContents : static_cast<int>(data));
    default:
        return false;
    }
}

int HelpTopicShown() {
    // Deletion after a close is deferred to the event loop, so the object can outlive its closing
    // for a moment; the visibility test makes the answer -1 already then.
    return g_window && g_window->isVisible() ? g_window->topic : -1;
}

QWidget* HelpWindow() { return g_window; }

}  // namespace classlib

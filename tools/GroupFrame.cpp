/*
 * Replaces a group box's painting through an event filter: UseGroupFrame hangs the filter on the
 * box as a named child, and HasGroupFrame finds it again by that name.
 */
#include "GroupFrame.h"

#include <QEvent>
#include <QGroupBox>
#include <QPainter>
#include <QStyle>

namespace {

class TGroupFramePainter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        auto* box = static_cast<QGroupBox*>(watched);
        QPainter p(box);
        const QPalette& pal = box->palette();
        const QRect frame = GroupFrameRect(box);
        p.setPen(pal.color(QPalette::Dark));
        // Two equal rectangles one pixel apart make the etching. A one-pixel pen covers width + 1
        // columns, hence the -2: in a box 100 wide the dark one spans columns 0 to 98 and the
        // light one 1 to 99.
        p.drawRect(frame.adjusted(0, 0, -2, -2));
        p.setPen(pal.color(QPalette::Light));
        p.drawRect(frame.adjusted(1, 1, -1, -1));
        const QString title = box->title();
        if (!title.isEmpty()) {
            const QFontMetrics fm(box->font());
            QString shown = title;
            // The mnemonic marker takes no width; drawItemText below still gets it with the title.
            shown.remove(QLatin1Char('&'));
            const QRect text(8, 0, fm.horizontalAdvance(shown) + 1, fm.height());
            p.fillRect(text, pal.color(QPalette::Window));
            box->style()->drawItemText(&p, text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, pal,
                                       box->isEnabled(), title, QPalette::WindowText);
        }
        // Stops the event, else the box would paint its own look over this one.
        return true;
    }
};

}  // namespace

QRect GroupFrameRect(const QGroupBox* box) {
    const int top = QFontMetrics(box->font()).height() / 2;
    return QRect(0, top, box->width(), box->height() - top);
}

void UseGroupFrame(QGroupBox* box) {
    auto* painter = new TGroupFramePainter(box);
    painter->setObjectName(QStringLiteral("GroupFramePainter"));
    box->installEventFilter(painter);
}

bool HasGroupFrame(const QGroupBox* box) {
    return box->findChild<QObject*>(QStringLiteral("GroupFramePainter"), Qt::FindDirectChildrenOnly) != nullptr;
}

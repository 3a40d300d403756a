/*
 * Positions each registered widget from its design rectangle, shifted or stretched by how far the
 * parent has grown past the design size. Place applies a new item at once, and the parent's resize
 * events, caught by the event filter, reapply every item.
 */
#include "TAnchors.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

TAnchors::TAnchors(QWidget* parent, QSize designSize)
    : QObject(parent), FParent(parent), FDesignSize(designSize)
{
    parent->installEventFilter(this);
}

void TAnchors::Place(QWidget* widget, QRect design, int anchors, bool fitLeft)
{
    FItems.append({widget, design, anchors, fitLeft});
    Apply(FItems.last());
}

void TAnchors::Refit()
{
    for (const TItem& item : std::as_const(FItems))
        Apply(item);
}

bool TAnchors::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FParent && event->type() == QEvent::Resize)
        Refit();
    // Returning false lets the resize go on to the parent itself.
    return false;
}

void TAnchors::Apply(const TItem& item) const
{
    const int dx = FParent->width() - FDesignSize.width();
    const int dy = FParent->height() - FDesignSize.height();
    int x = item.Design.x(), y = item.Design.y();
    int w = item.Design.width(), h = item.Design.height();
    if (item.Anchors & akRight) {
        if (item.Anchors & akLeft)
            w += dx;
        else
            x += dx;
    }
    // Runs after the horizontal anchoring, so it compares with the stretched width: a width of 100
    // and a size hint of 120 move x left by 20 and set the width to 120.
    if (item.FitLeft) {
        const int need = item.Widget->sizeHint().width();
        if (need > w) {
            x -= need - w;
            w = need;
        }
    }
    if (item.Anchors & akBottom) {
        if (item.Anchors & akTop)
            h += dy;
        else
            y += dy;
    }
    item.Widget->setGeometry(x, y, std::max(w, 0), std::max(h, 0));
}

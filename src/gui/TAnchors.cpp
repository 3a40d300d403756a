#include "TAnchors.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

TAnchors::TAnchors(QWidget* parent, QSize designSize)
    : QObject(parent), FParent(parent), FDesignSize(designSize)
{
    parent->installEventFilter(this);
}

void TAnchors::Place(QWidget* widget, QRect design, int anchors)
{
    FItems.append({widget, design, anchors});
    Apply(FItems.last());
}

bool TAnchors::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FParent && event->type() == QEvent::Resize)
        for (const TItem& item : std::as_const(FItems))
            Apply(item);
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
    if (item.Anchors & akBottom) {
        if (item.Anchors & akTop)
            h += dy;
        else
            y += dy;
    }
    item.Widget->setGeometry(x, y, std::max(w, 0), std::max(h, 0));
}

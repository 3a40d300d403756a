#pragma once
// Keeps child widgets where the window's design put them as their parent is
// resized: each side that a widget is anchored to keeps its distance from the
// parent's edge of that side. Anchored left and right, the width follows the
// parent; right only, the widget moves with the right edge; likewise top and
// bottom for the height. Positions are given in design coordinates for a
// parent of the design size.

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

class TAnchors : public QObject {
    Q_OBJECT
public:
    enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

    TAnchors(QWidget* parent, QSize designSize);

    // Places `widget` at `design` and keeps it anchored to `anchors` (a
    // combination of TAnchor). With `fitLeft`, a text wider than the design
    // room (another font, another language) widens the widget to the left, so
    // its right edge stays beside the control it names.
    void Place(QWidget* widget, QRect design, int anchors, bool fitLeft = false);

    // Places every widget again, for example after its text changed.
    void Refit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TItem {
        QWidget* Widget;
        QRect Design;
        int Anchors;
        bool FitLeft;
    };
    void Apply(const TItem& item) const;

    QWidget* FParent;
    QSize FDesignSize;
    QList<TItem> FItems;
};

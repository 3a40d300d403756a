#include "TLanguageModule.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

void ReloadAllForms()
{
    // The list is taken once; a window closed by another window's handler
    // in the meantime is skipped.
    const QWidgetList windows = QApplication::topLevelWidgets();
    QList<QPointer<QWidget>> guarded;
    for (QWidget* w : windows)
        guarded.append(w);
    for (const QPointer<QWidget>& w : guarded) {
        if (!w)
            continue;
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(w, &change);
    }
}

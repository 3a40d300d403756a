#pragma once
// The main window: owner of the session, the panes, the actions and the timer.

#include <QMainWindow>

class TfrmVolmark : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmVolmark(QWidget* parent = nullptr);
};

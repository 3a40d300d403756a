#include "TfrmVolmark.h"

TfrmVolmark::TfrmVolmark(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Volmark"));
}

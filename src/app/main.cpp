#include "TfrmVolmark.h"
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TfrmVolmark w;
    w.show();
    return app.exec();
}

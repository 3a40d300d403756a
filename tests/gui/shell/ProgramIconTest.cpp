// The program's icon on its windows, and the desktop files that name it: the
// menu entry, the AppStream description and the window must agree, or the
// desktop shows a blank icon or fails to match the window to its entry.
#include "TProgramIcon.h"
#include "TestSupport.h"
#include "TfrmVolmark.h"
#include "startup/TAppTerminate.h"
#include "startup/TStartup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QRegularExpression>

#include <memory>

namespace {

QString SourceFile(const QString& relative)
{
    return QStringLiteral(VOLMARK_SOURCE_DIR "/") + relative;
}

} // namespace

TEST(ProgramIcon, TheWindowAndItsDialogsShowItInEverySize)
{
    TTempWorkDir dir;
    TAppTerminate::Reset();
    StaticStartup();
    TKeyRing keys;
    auto window = std::make_unique<TfrmVolmark>(keys);
    const QList<QSize> sizes = window->windowIcon().availableSizes();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
        EXPECT_FALSE(window->windowIcon().pixmap(size).toImage().isNull()) << size;
    }
    {
        // A dialog without an icon of its own takes the application's.
        QDialog dialog(window.get());
        EXPECT_EQ(dialog.windowIcon().availableSizes(), sizes);
    }
    EXPECT_EQ(QGuiApplication::desktopFileName(), QLatin1String(kDesktopEntryName));
    window.reset();
    TAppTerminate::Reset();
}

TEST(ProgramIcon, TheDesktopFilesNameTheSameEntryAndIcon)
{
    const QString id = QLatin1String(kDesktopEntryName);
    const QByteArray desktop = ReadFileBytes(SourceFile(QStringLiteral("data/") + id + ".desktop"));
    EXPECT_TRUE(desktop.contains("\nIcon=" + id.toUtf8() + "\n"));
    EXPECT_TRUE(desktop.contains("\nTryExec=volmark\n"));
    // The window's class is the program's file name.
    EXPECT_TRUE(desktop.contains("\nStartupWMClass=volmark\n"));

    const QString metainfo = QString::fromUtf8(
        ReadFileBytes(SourceFile(QStringLiteral("data/") + id + ".metainfo.xml.in")));
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<id>") + id + QStringLiteral("</id>")));
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<launchable type=\"desktop-id\">") + id +
                                  QStringLiteral(".desktop</launchable>")));

    EXPECT_TRUE(QFileInfo::exists(SourceFile(QStringLiteral("data/icons/") + id + ".svg")));
}

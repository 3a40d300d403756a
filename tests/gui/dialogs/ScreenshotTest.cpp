// Pictures of the windows in both languages, for a person to look at: set
// VOLMARK_SCREENSHOT_DIR to a folder and run these tests (on a real display,
// for example Xvfb with QT_QPA_PLATFORM=xcb). Without the variable they skip.
#include "MainWindowFixture.h"
#include "TEventWait.h"
#include "TfrmAbout.h"
#include "gui/DialogUi.h"
#include "gui/MainWindowUi.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>

namespace {

// Empty when the variable is unset, which SetUp treats as the reason to skip.
QString ScreenshotDir()
{
    return qEnvironmentVariable("VOLMARK_SCREENSHOT_DIR");
}

// Waits until the window is shown, flushes pending events so layout and painting are done, then
// grabs it into <dir>/<name>.png; a failed write reports the path.
void Save(QWidget& window, const QString& name)
{
    WaitUntil([&] { return window.isVisible(); });
    QApplication::processEvents();
    const QString path = QDir(ScreenshotDir()).filePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
}

class Screenshots : public TMainWindowFixture {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so the main window fixture is never set up when skipping.
        if (ScreenshotDir().isEmpty())
            GTEST_SKIP() << "VOLMARK_SCREENSHOT_DIR is not set";
        TMainWindowFixture::SetUp();
        ProvideBoth();
    }
};

} // namespace

TEST_F(Screenshots, AllWindowsInBothLanguages)
{
    TfrmVolmark& w = Window();
    const TMainWindowUi ui(w);
    ui.cbScripts->addItems({QStringLiteral("core-switch"), QStringLiteral("edge-router")});
    ui.mmCommand->setPlainText(
        QStringLiteral("Username:<?>admin\nPassword:<?>secret\n#<?>show version\n"));
    AppendOutput(w, "Cisco IOS Software, Version 15.2\nrouter#");
    w.show();
    // Russian first, then English; only 1033 gets the "-en" suffix, any other ID "-ru".
    for (int langID : {1049, 1033}) {
        w.Language().SetLanguage(langID);
        const QString suffix = langID == 1033 ? QStringLiteral("-en") : QStringLiteral("-ru");
        Save(w, QStringLiteral("main") + suffix);
        // Each menu is popped up at a point of the window so it can be grabbed, then hidden before
        // the next one opens.
        ui.nnMain->popup(w.mapToGlobal(QPoint(0, 0)));
        Save(*ui.nnMain, QStringLiteral("menu-main") + suffix);
        ui.nnMain->hide();
        ui.nScripts->popup(w.mapToGlobal(QPoint(60, 0)));
        Save(*ui.nScripts, QStringLiteral("menu-scripts") + suffix);
        ui.nScripts->hide();

        // The settings dialog is pictured twice: protection ticked with a password typed, then
        // unticked, which greys the password fields.
        Settings([&](TfrmProperty& settings) {
            Ui(settings).cbSecurity->click();
            Ui(settings).edPassword1->setText(QStringLiteral("secret"));
            Save(settings, QStringLiteral("settings") + suffix);
            Ui(settings).cbSecurity->click();
            Save(settings, QStringLiteral("settings-unprotected") + suffix);
        });

        TfrmAbout about(&w, QStringLiteral(VOLMARK_MODULE_DIR "/volmark"));
        about.show();
        Save(about, QStringLiteral("about") + suffix);
    }
    // Any text collected in FErrors during the run fails the test, listed one per line.
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
}

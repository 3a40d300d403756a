// Pictures of the windows in both languages, for a person to look at: set
// VOLMARK_SCREENSHOT_DIR to a folder and run these tests (on a real display,
// for example Xvfb with QT_QPA_PLATFORM=xcb). Without the variable they skip.
#include "FakeSettingsHost.h"
#include "LanguageFixture.h"
#include "ModalHelpers.h"
#include "TfrmAbout.h"
#include "TfrmProperty.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>

namespace {

QString ScreenshotDir()
{
    return qEnvironmentVariable("VOLMARK_SCREENSHOT_DIR");
}

void Save(QWidget& window, const QString& name)
{
    WaitFor([&] { return window.isVisible(); });
    QApplication::processEvents();
    const QString path = QDir(ScreenshotDir()).filePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
}

class Screenshots : public TLanguageFixture {
protected:
    void SetUp() override
    {
        if (ScreenshotDir().isEmpty())
            GTEST_SKIP() << "VOLMARK_SCREENSHOT_DIR is not set";
        TLanguageFixture::SetUp();
        ProvideBoth();
    }
};

} // namespace

TEST_F(Screenshots, Dialogs)
{
    for (int langID : {1049, 1033}) {
        ASSERT_NE(LoadLanguageModule(langID), nullptr);
        const QString suffix = langID == 1033 ? QStringLiteral("-en") : QStringLiteral("-ru");

        TFakeSettingsHost host;
        host.FSecurityID = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
        host.FLangID = langID;
        TfrmProperty settings(&host.FWindow);
        RunInsideModal(
            settings, [&] { settings.ShowSettings(host); },
            [&] {
                settings.edPassword1->setText(QStringLiteral("secret"));
                Save(settings, QStringLiteral("settings") + suffix);
                settings.cbSecurity->click();
                Save(settings, QStringLiteral("settings-unprotected") + suffix);
            });

        TfrmAbout about(nullptr, QStringLiteral(VOLMARK_MODULE_DIR "/volmark"));
        about.show();
        Save(about, QStringLiteral("about") + suffix);
    }
}

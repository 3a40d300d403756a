#pragma once
// A shown main window in a fresh working folder, its host and port pointed at
// a fake Telnet server, with every error the window reports collected.

#include "TAppErrors.h"
#include "TEventWait.h"
#include "TFakeTelnetServer.h"
#include "TestSupport.h"
#include "TfrmVolmark.h"
#include "gui/MainWindowUi.h"
#include "log/TLogFile.h"
#include "telnet/TTelnetClient.h"

#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class TWindowSessionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"Script", "State", "Log"})
            QDir().mkdir(QString::fromLatin1(folder));
        LogFile().SetFileName(QStringLiteral("Log/Telnet.log"));
        Window = std::make_unique<TfrmVolmark>(Keys);
        frmVolmark = Window.get();
        Ui(*Window).edtServer->setText(QStringLiteral("127.0.0.1"));
        Ui(*Window).spnedtPort->setValue(Server.Port());
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    void TearDown() override
    {
        Window.reset();
        frmVolmark = nullptr;
    }

    // Sends one chunk and waits until the window's engine has handled it,
    // the commands it moved the runner to included (they go out after their
    // pause).
    bool Chunk(const QByteArray& bytes)
    {
        return Server.SendChunk(bytes, [this] {
            return static_cast<TTelnetClient&>(Window->Engine().Transport()).ChunksDelivered();
        }) && WaitUntil([this] { return !Window->Engine().Pausing(); });
    }

    TTempWorkDir Dir;
    QStringList Errors;
    TScopedErrorHandler ErrorHandler{[this](const QString& message) { Errors << message; }};
    TFakeTelnetServer Server;
    TKeyRing Keys;
    std::unique_ptr<TfrmVolmark> Window;
};

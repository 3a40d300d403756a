// The main window's output pane for recorded chunk sequences sent by a server:
// the text it shows and copies is the text the pane always showed (built piece
// by piece, TLegacyPane), except where a line's CR and LF came in two reads or
// a device ends its lines LF CR: there it shows one line end, not two.

#include "OutputCases.h"
#include "QStringPrinter.h"
#include "TFakeTelnetServer.h"
#include "TLegacyPane.h"
#include "TestSupport.h"
#include "TfrmVolmark.h"
#include "log/TLogFile.h"

#include <QAction>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

class WindowOutputPane : public ::testing::TestWithParam<TPaneCase> {
protected:
    void SetUp() override
    {
        for (const char* folder : {"Script", "State", "Log"})
            QDir().mkdir(QString::fromLatin1(folder));
        LogFile().SetFileName(QStringLiteral("Log/Telnet.log"));
        Window = std::make_unique<TfrmVolmark>();
        frmVolmark = Window.get();
        Window->SetHostText(QStringLiteral("127.0.0.1"));
        Window->SetPortValue(Server.Port());
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        Window->acConnect->trigger();
        ASSERT_TRUE(Server.WaitForClient());
    }

    void TearDown() override
    {
        Window.reset();
        frmVolmark = nullptr;
    }

    TTempWorkDir Dir;
    TFakeTelnetServer Server;
    std::unique_ptr<TfrmVolmark> Window;
};

TEST_P(WindowOutputPane, ShowsWhatThePaneShowed)
{
    const TPaneCase& c = GetParam();
    TLegacyPane legacy;
    for (const QByteArray& chunk : c.Chunks) {
        legacy.Chunk(chunk);
        if (chunk.isEmpty())
            continue; // nothing goes over the wire
        QByteArray wire = chunk;
        wire.replace("\xff", "\xff\xff"); // a data byte 255 goes as IAC IAC
        ASSERT_TRUE(Server.SendChunk(
            wire, [this] { return Window->Session().IdTelnet().ChunksDelivered(); }));
    }
    const QString text = Window->OutputText();
    EXPECT_EQ(text, c.Lines.join(QLatin1Char('\n')));
    if (!c.Mended) {
        EXPECT_EQ(text, legacy.Text());
    }
}

INSTANTIATE_TEST_SUITE_P(Chunks, WindowOutputPane, ::testing::ValuesIn(kPaneCases),
                         [](const auto& p) { return std::string(p.param.Name); });

} // namespace

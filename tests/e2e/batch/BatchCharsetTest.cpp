// `volmark NAME` with a script stored in a device's character set, against a
// scripted server that speaks nothing else: its Cyrillic prompt is matched,
// the Cyrillic command reaches it as that set's bytes, and the log keeps the
// bytes as they came.

#include "BatchFixture.h"

#include "TRawTcpServer.h"
#include "common/TCharset.h"
#include "store/TScriptLibrary.h"

#include <atomic>

namespace {

// The device's prompt "Да#", the command "нет" and a reply line "Версия 1",
// as the set's bytes.
struct TDeviceCase {
    const char* Name;
    TCharset::TId Id;
    QByteArray Prompt;
    QByteArray Command;
    QByteArray Reply;
};

void PrintTo(const TDeviceCase& c, std::ostream* os)
{
    *os << c.Name;
}

class BatchCharset : public BatchRun, public ::testing::WithParamInterface<TDeviceCase> {};

TEST_P(BatchCharset, CyrillicDeviceRunsToItsTerminator)
{
    const TDeviceCase& c = GetParam();
    TRawTcpServer device;
    TScriptLibrary(Work.FilePath(QStringLiteral("Script")))
        .WriteScript(QStringLiteral("device"), QStringLiteral("127.0.0.1"), device.Port(),
                     {QStringLiteral("Да#<?>нет"), QStringLiteral("Да#<?>&&&")}, false,
                     TCipherKey{}, TCharset(c.Id));

    std::atomic<bool> commandArrived = false;
    std::atomic<bool> clientClosed = false;
    device.Serve([&] {
        if (!device.Accept(60000) || !device.Send(c.Reply + "\r\n" + c.Prompt))
            return;
        commandArrived = device.WaitForText(c.Command + "\r\n", 60000);
        if (!commandArrived || !device.Send("\r\n" + c.Reply + "\r\n" + c.Prompt))
            return;
        // The terminator ends the run, and the program closes the connection.
        clientClosed = !device.WaitForText("\x01 never sent", 60000);
    });

    const TBatchOutcome run = Run(QStringLiteral("device"));
    ASSERT_TRUE(run.Finished) << run.Describe();
    EXPECT_TRUE(commandArrived);
    EXPECT_TRUE(clientClosed);
    EXPECT_EQ(run.ExitStatus, 0) << run.Describe();
    EXPECT_TRUE(run.HasEntry(QStringLiteral("App"), QStringLiteral("DoCommand_WM_QUIT1")))
        << run.Describe();
    EXPECT_TRUE(run.Log.contains(c.Reply + "\r\n" + c.Prompt)) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Sets, BatchCharset,
    ::testing::Values(TDeviceCase{"Koi8R", TCharset::TId::Koi8R, "\xe4\xc1#", "\xce\xc5\xd4",
                                  "\xf7\xc5\xd2\xd3\xc9\xd1 1"},
                      TDeviceCase{"Ibm866", TCharset::TId::Ibm866, "\x84\xa0#", "\xad\xa5\xe2",
                                  "\x82\xa5\xe0\xe1\xa8\xef 1"}),
    [](const auto& p) { return std::string(p.param.Name); });

} // namespace

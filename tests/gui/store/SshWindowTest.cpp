// SSH scripts in the window: a loaded script's protocol and user are what the
// next connect uses and what a save keeps; a host key not known yet is shown
// (type and fingerprint) and added to known_hosts only when accepted; a
// cancelled one connects nothing.

#include "StoreWindowFixture.h"
#include "TEventWait.h"
#include "TSshdServer.h"
#include "gui/MainWindowUi.h"

#include "engine/TRunEngine.h"
#include "store/TScriptLibrary.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <pwd.h>
#include <unistd.h>

namespace {

// A default-constructed key, given to every WriteScript call and to the ReadScript call here, so
// the reads use the same key the writes did.
const TCipherKey kNoKey{};

// Looks up the account name from the password database by the real uid, so it does not depend on
// HOME or USER; it gives an empty string when getpwuid finds no entry.
QString LocalUser()
{
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

class SshWindow : public StoreWindow {
protected:
    SshWindow() : FHome(qgetenv("HOME")), FAgent(qgetenv("SSH_AUTH_SOCK"))
    {
        // mkpath creates home and home/.ssh in one call; the unknown-host-key test writes its key
        // and known_hosts there.
        QDir().mkpath(QStringLiteral("home/.ssh"));
        // HOME is set to an absolute path built from the current folder, not the relative "home".
        qputenv("HOME", QDir::current().filePath(QStringLiteral("home")).toLocal8Bit());
        qunsetenv("SSH_AUTH_SOCK");
    }
    // HOME is always restored. SSH_AUTH_SOCK is set again only if it held a value before, so an
    // agent variable that was unset stays unset.
    ~SshWindow() override
    {
        qputenv("HOME", FHome);
        if (!FAgent.isEmpty())
            qputenv("SSH_AUTH_SOCK", FAgent);
    }

private:
    // HOME as it was before the fixture changed it.
    QByteArray FHome;
    // SSH_AUTH_SOCK as it was before; empty when it was unset.
    QByteArray FAgent;
};

TEST_F(SshWindow, LoadedProtocolAndUserAreShownAndSaved)
{
    QDir().mkpath(QStringLiteral("Script"));
    const TScriptLibrary library;
    // Arguments are name, host, port, command lines, a false flag, key, charset, protocol and
    // user; "edge" is the only script given SSH and a user.
    library.WriteScript(QStringLiteral("edge"), QStringLiteral("10.3.0.1"), 22,
                        {QStringLiteral("#<?>show version")}, false, kNoKey, TCharset(),
                        TProtocol(TProtocol::TId::Ssh), QStringLiteral("backup"));
    // "core" gets no protocol or user, so it is read back as Telnet with the user box disabled.
    library.WriteScript(QStringLiteral("core"), QStringLiteral("10.1.0.2"), 23,
                        {QStringLiteral("#<?>show version")}, false, kNoKey);
    std::unique_ptr<TfrmVolmark> window = MakeWindow();
    TfrmVolmark& w = *window;
    const TMainWindowUi ui = Ui(w);
    // Loading the script list fills cbScripts, which PickScript needs to find "edge" and "core".
    ui.acLoadscriptList->trigger();

    PickScript(w, QStringLiteral("edge"));
    EXPECT_EQ(ui.cbProtocol->currentText(), QStringLiteral("SSH"));
    EXPECT_TRUE(ui.edtUser->isEnabled());
    EXPECT_EQ(ui.edtUser->text(), QStringLiteral("backup"));
    SaveScriptAs(w, QStringLiteral("edge2"));
    const QByteArray saved = ReadFileBytes(QStringLiteral("Script/edge2.xml"));
    // Both parameters must be written next to each other, Protocol first, with CRLF line ends and
    // a two-space indent.
    EXPECT_TRUE(saved.contains("<TISParam Name=\"Protocol\" Value=\"SSH\"/>\r\n"
                               "  <TISParam Name=\"User\" Value=\"backup\"/>"))
        << saved.toStdString();

    PickScript(w, QStringLiteral("core"));
    EXPECT_EQ(ui.cbProtocol->currentText(), QStringLiteral("Telnet"));
    EXPECT_FALSE(ui.edtUser->isEnabled());
    SaveScriptAs(w, QStringLiteral("core2"));
    // Byte equality shows that saving a Telnet script adds no Protocol or User parameter to what
    // the library wrote.
    EXPECT_EQ(ReadFileBytes(QStringLiteral("Script/core2.xml")),
              ReadFileBytes(QStringLiteral("Script/core.xml")));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
}

// Picking a protocol by hand: the other protocol's default port becomes the
// picked one's, a port typed by hand stays; what the controls hold is what the
// next connect uses and what a save keeps.
TEST_F(SshWindow, PickedProtocolMovesTheDefaultPortOnly)
{
    std::unique_ptr<TfrmVolmark> window = MakeWindow();
    TfrmVolmark& w = *window;
    const TMainWindowUi ui = Ui(w);
    // setCurrentIndex alone does not emit activated, because Qt emits that only on a user pick;
    // the signal is emitted by hand so the window reacts as to a click.
    auto pick = [&](const QString& name) {
        ui.cbProtocol->setCurrentIndex(ui.cbProtocol->findText(name));
        emit ui.cbProtocol->activated(ui.cbProtocol->currentIndex());
    };
    struct TCase {
        int PortBefore;
        const char* Picked;
        int PortAfter;
    };
    // Cases run in order, each starting from the protocol the previous case left. A case of 23
    // with SSH gives 22, and 22 with Telnet gives 23, because a default port swaps. 2222 and 8023
    // are no protocol's default, so they stay. 22 with SSH, after SSH was already picked, stays
    // 22.
    for (const TCase& c : {TCase{23, "SSH", 22}, TCase{22, "Telnet", 23}, TCase{2222, "SSH", 2222},
                           TCase{22, "SSH", 22}, TCase{8023, "Telnet", 8023}}) {
        SCOPED_TRACE(testing::Message() << c.PortBefore << " " << c.Picked);
        ui.spnedtPort->setValue(c.PortBefore);
        pick(QString::fromLatin1(c.Picked));
        EXPECT_EQ(ui.spnedtPort->value(), c.PortAfter);
        // The user box is enabled only while SSH is picked.
        EXPECT_EQ(ui.edtUser->isEnabled(), QLatin1String(c.Picked) == QLatin1String("SSH"));
    }

    // The last case left port 8023 with Telnet; picking SSH keeps 8023 because it is not Telnet's
    // default, which the check on the saved port relies on.
    pick(QStringLiteral("SSH"));
    ui.edtServer->setText(QStringLiteral("10.9.9.9"));
    ui.edtUser->setText(QStringLiteral("netops"));
    ui.mmCommand->setPlainText(QStringLiteral("#<?>show clock"));
    SaveScriptAs(w, QStringLiteral("typed"));
    // A separate TScriptLibrary reads the script from disk, so the check covers what was saved,
    // not what the window holds.
    const std::optional<TScript> typed =
        TScriptLibrary().ReadScript(QStringLiteral("typed"), kNoKey);
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->Protocol.IsSsh());
    EXPECT_EQ(typed->User, QStringLiteral("netops"));
    EXPECT_EQ(typed->Port(), std::optional<int>(8023)) << "the port typed before stays";
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
}

// Against a real sshd with the user's key admitted: Cancel connects nothing
// and writes nothing; Accept adds the key as OpenSSH would and connects.
TEST_F(SshWindow, UnknownHostKeyDialog)
{
    // The fixture's HOME makes this the user's default key; the server admits its public half.
    MakeSshKey(QStringLiteral("home/.ssh/id_ed25519"));
    TSshdServer server(QDir::current().filePath(QStringLiteral("home/.ssh/id_ed25519.pub")));
    QDir().mkpath(QStringLiteral("Script"));
    // The SSH user is the local account, matching the account whose key the server admits.
    TScriptLibrary().WriteScript(QStringLiteral("dev"), TSshdServer::Host(), server.Port(),
                                 {QStringLiteral("login:<?>admin")}, false, kNoKey, TCharset(),
                                 TProtocol(TProtocol::TId::Ssh), LocalUser());
    std::unique_ptr<TfrmVolmark> window = MakeWindow();
    TfrmVolmark& w = *window;
    Ui(w).acLoadscriptList->trigger();
    PickScript(w, QStringLiteral("dev"));

    // Cancel runs first. It must leave known_hosts empty so that the second connect shows the
    // dialog again for the accept round.
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accept" : "cancel");
        // Cleared each round, so the wait condition and the error count see only this round's
        // errors.
        FErrors.clear();
        QString text;
        const bool shown = WithModal<QMessageBox>(
            [&] {
                Ui(w).acConnect->trigger();
                // Waits up to 60000 ms for either outcome; a cancelled host key ends with an error
                // instead of a connection.
                WaitUntil([&] { return w.Engine().Connected() || !FErrors.isEmpty(); }, 60000);
            },
            [&](QMessageBox& box) {
                text = box.text();
                EXPECT_EQ(box.objectName(), QStringLiteral("dlgHostKey"));
                // Clicks each button whose being the accept button matches the wanted answer: the
                // accept button for accept, every other button for cancel.
                for (QAbstractButton* b : box.buttons()) {
                    const bool isAccept = box.buttonRole(b) == QMessageBox::AcceptRole;
                    if (isAccept == accept)
                        b->click();
                }
            });
        ASSERT_TRUE(shown);
        EXPECT_TRUE(text.contains(QStringLiteral("ssh-ed25519"))) << text.toStdString();
        EXPECT_TRUE(text.contains(server.HostFingerprint())) << text.toStdString();
        const QString known = QStringLiteral("home/.ssh/known_hosts");
        if (!accept) {
            EXPECT_FALSE(w.Engine().Connected());
            // A missing known_hosts and an empty one both pass.
            EXPECT_FALSE(QFileInfo::exists(known) && !ReadFileBytes(known).isEmpty());
            ASSERT_EQ(FErrors.size(), 1);
            EXPECT_TRUE(FErrors.first().contains(QStringLiteral("is not known")))
                << FErrors.first().toStdString();
            continue;
        }
        EXPECT_TRUE(w.Engine().Connected()) << FErrors.join('\n').toStdString();
        // The port is not 22, so the host is written in brackets with the port, followed by the
        // key type.
        EXPECT_TRUE(ReadFileBytes(known).startsWith(
            QStringLiteral("[127.0.0.1]:%1 ssh-ed25519 ").arg(server.Port()).toLatin1()))
            << ReadFileBytes(known).toStdString();
        // Disconnecting leaves the window free of the session before it is destroyed.
        Ui(w).acDisconnect->trigger();
    }
}

} // namespace

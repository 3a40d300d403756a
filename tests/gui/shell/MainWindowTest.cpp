// The main window as a person meets it: its initial state, the keyboard
// (tab order, mnemonics, shortcuts), the port field and resizing.
#include "LogEntries.h"
#include "TAppErrors.h"
#include "TSpinEdit.h"
#include "TestSupport.h"
#include "TfrmVolmark.h"
#include "common/TErrors.h"
#include "startup/TAppTerminate.h"
#include "startup/TStartup.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include "TOutputView.h"
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAppTerminate::Reset();
        StaticStartup(); // folders and log in the temporary working folder
        FWindow = std::make_unique<TfrmVolmark>(FKeys);
        FWindow->show();
        FWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    }
    void TearDown() override
    {
        FWindow.reset();
        EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
    }

    // The control that has the keyboard focus, with the spin box standing for
    // its inner text field.
    QWidget* Focused() const
    {
        QWidget* w = QApplication::focusWidget();
        if (w && w->parentWidget() == FWindow->spnedtPort)
            return FWindow->spnedtPort;
        return w;
    }

    QByteArray Log() const { return ReadFileBytes(QStringLiteral("Log/Telnet.log")); }

    TTempWorkDir FDir;
    QStringList FErrors;
    TScopedErrorHandler FHandler{[this](const QString& m) { FErrors.append(m); }};
    TKeyRing FKeys;
    std::unique_ptr<TfrmVolmark> FWindow;
};

TEST_F(MainWindow, OpensInItsInitialState)
{
    TfrmVolmark& w = *FWindow;
    EXPECT_EQ(frmVolmark, &w);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Volmark"));
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(347, 204));
    // The area below the menu bar is 648 x 354: the control rows and the
    // panes 335 high, the status bar 19.
    EXPECT_EQ(w.width(), 648);
    EXPECT_EQ(w.height() - w.menuBar()->height(), 354);
    EXPECT_EQ(w.centralWidget()->geometry(), QRect(0, w.menuBar()->height(), 648, 335));
    EXPECT_EQ(w.sbrStatus->geometry(), QRect(0, w.menuBar()->height() + 335, 648, 19));
    EXPECT_EQ(w.btnConnect->geometry(), QRect(527, 4, 115, 25));
    EXPECT_EQ(w.pnlBottom->geometry(), QRect(0, 96, 648, 239));
    EXPECT_EQ(w.edtServer->text(), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(w.spnedtPort->value(), 23);
    EXPECT_EQ(w.spnedtPort->text(), QStringLiteral("23"));
    EXPECT_EQ(w.edtSendCommand->text(), QString());
    EXPECT_EQ(w.mmCommand->toPlainText(), QString());
    EXPECT_EQ(w.OutputText(), QString());
    EXPECT_EQ(w.mmLog->focusPolicy(), Qt::ClickFocus) << "the output pane is not a tab stop";
    EXPECT_EQ(w.mmCommand->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(w.cbScripts->count(), 0);
    EXPECT_EQ(w.StatusPanel(0), QStringLiteral("DisConnected"));
    EXPECT_EQ(w.StatusPanel(1), QString());
    EXPECT_EQ(w.EchoDevider(), QStringLiteral("<?>"));
    EXPECT_EQ(w.SecurityID(), QString());
    EXPECT_TRUE(w.FUnlocked);
    EXPECT_FALSE(w.Session().BatchMode());
    EXPECT_EQ(w.Session().HistoryIndex(), -1);
    EXPECT_EQ(w.FLangID, 1033);
    EXPECT_FALSE(w.tmTimeOut->isActive());
    EXPECT_EQ(w.tmTimeOut->interval(), 15000);

    // The action list in its order, with captions, hints, keys and initial
    // state; Delete script is greyed because no script is stored.
    struct {
        const char* Name;
        const char* Caption;
        const char* Hint;
        QList<QKeySequence> Keys;
        bool Enabled;
    } const actions[] = {
        {"acLoadscriptList",
         "Загрузить скрипты",
         "",
         {QKeySequence(QStringLiteral("Alt+L"))},
         true},
        {"acSaveScript",
         "Сохранить скрипт",
         "Создаёт скрипт на основании командного окна",
         {QKeySequence(QStringLiteral("Alt+S"))},
         true},
        {"acConnect", "Подключиться", "", {QKeySequence(QStringLiteral("Alt+C"))}, true},
        {"acDisconnect", "Отключиться", "", {QKeySequence(QStringLiteral("Alt+D"))}, false},
        {"acRun",
         "Запустить",
         "",
         {QKeySequence(QStringLiteral("Ctrl+Enter")), QKeySequence(QStringLiteral("Ctrl+Return"))},
         true},
        {"acExit", "Закрыть", "Закрыть приложение", {QKeySequence(QStringLiteral("Alt+F4"))}, true},
        {"acAbout", "О Программе", "", {}, true},
        {"acDeleteScript", "Удалить скрипт", "", {}, false},
        {"acSendCommand", "Выполнить", "", {}, false},
        {"acProperty", "Параметры", "", {}, true},
    };
    ASSERT_EQ(w.alTelnet.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const QAction* a = w.alTelnet[i];
        const auto& e = actions[i];
        SCOPED_TRACE(e.Name);
        EXPECT_EQ(a->objectName(), QString::fromLatin1(e.Name));
        EXPECT_EQ(a->text(), QString::fromUtf8(e.Caption));
        if (*e.Hint) {
            EXPECT_EQ(a->toolTip(), QString::fromUtf8(e.Hint));
        }
        EXPECT_EQ(a->shortcuts(), e.Keys);
        EXPECT_EQ(a->isEnabled(), e.Enabled);
        EXPECT_EQ(a->property("Tag").toInt(), 0);
    }

    // Buttons show their actions.
    struct {
        QPushButton* Button;
        QAction* Action;
    } const buttons[] = {{w.btnCommand, w.acSendCommand},
                         {w.btnRunPacked, w.acRun},
                         {w.btnConnect, w.acConnect},
                         {w.btnDisconnect, w.acDisconnect},
                         {w.btnCreateScript, w.acSaveScript}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.Button->text(), b.Action->text());
        EXPECT_EQ(b.Button->isEnabled(), b.Action->isEnabled()) << b.Action->text().toStdString();
    }
    w.EnableConnectionActions(true);
    EXPECT_TRUE(w.btnDisconnect->isEnabled());
    EXPECT_FALSE(w.btnConnect->isEnabled());
    EXPECT_TRUE(w.btnCommand->isEnabled());

    // The menu tree: entries by action, separators as "-".
    auto entries = [](QMenu* m) {
        QStringList names;
        for (QAction* a : m->actions())
            names.append(a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return names;
    };
    const QList<QAction*> menus = w.menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("Главное"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Скрипты"));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("Помощь"));
    EXPECT_EQ(entries(w.nnMain),
              (QStringList{"acConnect", "acDisconnect", "acStopScript", "-", "acProperty", "-",
                           "acExit"}));
    EXPECT_EQ(entries(w.nScripts), (QStringList{"acSaveScript", "acDeleteScript",
                                                "acLoadscriptList", "acRun", "-", "nnCharset"}));
    EXPECT_EQ(entries(w.nnCharset), (QStringList{"acCharsetUtf8", "acCharsetWindows1251",
                                                 "acCharsetKoi8R", "acCharsetCp866"}));
    // Stop script: greyed until a run starts, with a key of its own that no
    // other entry of the window carries.
    EXPECT_EQ(w.acStopScript->text(), QStringLiteral("Остановить скрипт"));
    EXPECT_FALSE(w.acStopScript->isEnabled());
    ASSERT_EQ(w.acStopScript->shortcuts(), QList<QKeySequence>{QKeySequence("Alt+T")});
    for (const QAction* a : w.findChildren<QAction*>()) {
        if (a != w.acStopScript) {
            EXPECT_FALSE(a->shortcuts().contains(QKeySequence("Alt+T")))
                << a->objectName().toStdString();
        }
    }
    EXPECT_EQ(entries(w.nnHelp), (QStringList{"acAbout"}));

    EXPECT_EQ(w.lblServer->text(), QStringLiteral("&Сервер:"));
    EXPECT_EQ(w.lblPort->text(), QStringLiteral("&Порт:"));
    EXPECT_EQ(w.Label1->text(), QStringLiteral("Команда:"));
    EXPECT_EQ(w.lbScripts->text(), QStringLiteral("Скрипты:"));
}

TEST_F(MainWindow, TabAndMnemonicsMoveTheFocus)
{
    TfrmVolmark& w = *FWindow;
    w.edtServer->setFocus();
    ASSERT_EQ(Focused(), w.edtServer);
    // The Execute button is greyed (no connection) and left out; the right
    // column of buttons and the output pane are no tab stops.
    const QList<QWidget*> order = {w.spnedtPort,   w.edtSendCommand, w.cbScripts,
                                   w.btnRunPacked, w.mmCommand,      w.edtServer};
    for (QWidget* expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(Focused(), expected) << expected->objectName().toStdString();
    }
    w.EnableConnectionActions(true);
    w.cbScripts->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(Focused(), w.btnCommand);

    // Alt+П and Alt+С: the labels' marked letters take the focus to their fields.
    auto altLetter = [](const QString& letter) {
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(),
                            static_cast<Qt::Key>(letter.at(0).unicode()), letter, Qt::AltModifier);
    };
    altLetter(QStringLiteral("П"));
    EXPECT_EQ(Focused(), w.spnedtPort);
    altLetter(QStringLiteral("С"));
    EXPECT_EQ(Focused(), w.edtServer);
}

struct TPortCase {
    const char* Typed;
    int Value;
};

void PrintTo(const TPortCase& c, std::ostream* os)
{
    *os << '"' << c.Typed << "\" -> " << c.Value;
}

class MainWindowPort : public MainWindow, public ::testing::WithParamInterface<TPortCase> {};

TEST_P(MainWindowPort, TypedValueIsBroughtIntoRangeOnLeaving)
{
    TfrmVolmark& w = *FWindow;
    w.spnedtPort->setFocus();
    QWidget* field = QApplication::focusWidget();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QString::fromLatin1(GetParam().Typed));
    EXPECT_EQ(w.spnedtPort->text(), QString::fromLatin1(GetParam().Typed)) << "typing was refused";
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(Focused(), w.edtSendCommand);
    EXPECT_EQ(w.spnedtPort->value(), GetParam().Value);
    EXPECT_EQ(w.spnedtPort->text(), QString::number(GetParam().Value));
}

INSTANTIATE_TEST_SUITE_P(Typed, MainWindowPort,
                         ::testing::Values(TPortCase{"70000", 65535}, TPortCase{"65536", 65535},
                                           TPortCase{"99999999999999999999", 65535},
                                           TPortCase{"0", 1}, TPortCase{"8080", 8080},
                                           TPortCase{"", 23}),
                         [](const ::testing::TestParamInfo<TPortCase>& p) {
                             return "typed_" +
                                    std::string(*p.param.Typed ? p.param.Typed : "nothing");
                         });

TEST_F(MainWindow, KeepsItsMinimumSizeAndAnchorsOnResize)
{
    TfrmVolmark& w = *FWindow;
    // No smaller than the design's 600 x 400 outer size without its frame,
    // caption and menu bar: 592 x 354 below the menu bar.
    const int menu = w.menuBar()->height();
    w.resize(300, 200);
    EXPECT_EQ(w.size(), QSize(592, 354 + menu));

    auto settled = [&](QSize size) {
        w.resize(size);
        return QTest::qWaitFor([&] {
            return w.centralWidget()->width() == size.width() &&
                   w.sbrStatus->geometry().bottom() == size.height() - 1;
        });
    };
    ASSERT_TRUE(settled(QSize(648, 354 + menu)));
    QHash<QWidget*, QRect> before;
    const QList<QWidget*> all = {w.lblServer,       w.edtServer,      w.lblPort,    w.spnedtPort,
                                 w.Label1,          w.edtSendCommand, w.lbScripts,  w.cbScripts,
                                 w.btnCommand,      w.btnRunPacked,   w.btnConnect, w.btnDisconnect,
                                 w.btnCreateScript, w.pnlBottom,      w.mmCommand,  w.mmLog};
    for (QWidget* c : all)
        before[c] = c->geometry();
    const int panesHeight = w.pnlBottom->height();

    const int dx = 200, dy = 150;
    ASSERT_TRUE(settled(QSize(648 + dx, 354 + menu + dy)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.pnlBottom->height() == panesHeight + dy; }));
    for (QWidget* c : QList<QWidget*>{w.edtServer, w.edtSendCommand, w.cbScripts}) // grow
        EXPECT_EQ(c->geometry(), before[c].adjusted(0, 0, dx, 0)) << c->objectName().toStdString();
    for (QWidget* c :
         QList<QWidget*>{w.lblPort, w.spnedtPort, w.btnCommand, w.btnRunPacked, w.btnConnect,
                         w.btnDisconnect, w.btnCreateScript}) // follow the right edge
        EXPECT_EQ(c->geometry(), before[c].translated(dx, 0)) << c->objectName().toStdString();
    for (QWidget* c : QList<QWidget*>{w.lblServer, w.Label1, w.lbScripts}) // stay
        EXPECT_EQ(c->geometry(), before[c]) << c->objectName().toStdString();
    // The pane area grows both ways below the fixed control rows; the command
    // pane keeps its width, the output pane takes the rest.
    EXPECT_EQ(w.pnlBottom->geometry(), before[w.pnlBottom].adjusted(0, 0, dx, dy));
    EXPECT_EQ(w.pnlBottom->y(), 96);
    EXPECT_EQ(w.mmCommand->width(), before[w.mmCommand].width());
    EXPECT_EQ(w.mmCommand->width(), 209);
    EXPECT_EQ(w.mmLog->width(), before[w.mmLog].width() + dx);
    EXPECT_EQ(w.mmLog->height(), before[w.mmLog].height() + dy);
    EXPECT_EQ(w.sbrStatus->height(), 19);
}

TEST_F(MainWindow, AltDWithoutConnectionDoesNothing)
{
    TfrmVolmark& w = *FWindow;
    // A selected script and Delete script enabled, as after listing scripts.
    w.cbScripts->addItem(QStringLiteral("core-switch"));
    w.cbScripts->setCurrentIndex(0);
    w.EnableScriptActions(true);
    QSignalSpy disconnects(w.acDisconnect, &QAction::triggered);
    QSignalSpy deletes(w.acDeleteScript, &QAction::triggered);
    w.edtSendCommand->setText(QStringLiteral("x"));
    w.edtSendCommand->setFocus();
    const QByteArray logBefore = Log();

    QTest::keyClick(w.edtSendCommand, Qt::Key_D, Qt::AltModifier);

    EXPECT_EQ(disconnects.count(), 0);
    EXPECT_EQ(deletes.count(), 0);
    EXPECT_EQ(w.cbScripts->count(), 1);
    EXPECT_EQ(w.CurrentScript(), QStringLiteral("core-switch"));
    EXPECT_EQ(w.edtSendCommand->text(), QStringLiteral("x"));
    EXPECT_EQ(Log(), logBefore);

    // Connected, the same key reaches Disconnect and never Delete script.
    w.EnableConnectionActions(true);
    QTest::keyClick(w.edtSendCommand, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(disconnects.count(), 1);
    EXPECT_EQ(deletes.count(), 0);
}

struct TCtrlEnterCase {
    const char* Where; // "line" or "pane"
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
};

void PrintTo(const TCtrlEnterCase& c, std::ostream* os)
{
    *os << c.Where << (c.Key == Qt::Key_Enter ? " Ctrl+keypad Enter" : " Ctrl+Return");
}

class MainWindowCtrlEnter : public MainWindow,
                            public ::testing::WithParamInterface<TCtrlEnterCase> {};

TEST_P(MainWindowCtrlEnter, RunsTheScriptAndInsertsNoLineBreak)
{
    TfrmVolmark& w = *FWindow;
    // Watch the action alone: what the run does is not this test's matter.
    QObject::disconnect(w.acRun, &QAction::triggered, &w, nullptr);
    QSignalSpy runs(w.acRun, &QAction::triggered);
    const bool pane = QByteArray(GetParam().Where) == "pane";
    QWidget* target = pane ? static_cast<QWidget*>(w.mmCommand) : w.edtSendCommand;
    const QString text = QStringLiteral("show run");
    if (pane)
        w.mmCommand->setPlainText(text), w.mmCommand->moveCursor(QTextCursor::End);
    else
        w.edtSendCommand->setText(text);
    target->setFocus();

    QTest::keyClick(target, GetParam().Key, GetParam().Modifiers);

    EXPECT_EQ(runs.count(), 1);
    EXPECT_EQ(pane ? w.mmCommand->toPlainText() : w.edtSendCommand->text(), text);
    if (pane) { // a plain Enter still breaks the line there
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(w.mmCommand->toPlainText(), text + QLatin1Char('\n'));
        EXPECT_EQ(runs.count(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MainWindowCtrlEnter,
    ::testing::Values(
        TCtrlEnterCase{"line", Qt::Key_Return, Qt::ControlModifier},
        TCtrlEnterCase{"line", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier},
        TCtrlEnterCase{"pane", Qt::Key_Return, Qt::ControlModifier},
        TCtrlEnterCase{"pane", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier}),
    [](const ::testing::TestParamInfo<TCtrlEnterCase>& p) {
        return std::string(p.param.Where) +
               (p.param.Key == Qt::Key_Enter ? "_keypadEnter" : "_return");
    });

TEST_F(MainWindow, LanguageChangeSetsTheTextsAgain)
{
    TfrmVolmark& w = *FWindow;
    w.acRun->setText(QStringLiteral("stale"));
    w.lblServer->setText(QStringLiteral("stale"));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&w, &change);
    EXPECT_EQ(w.acRun->text(), QStringLiteral("Запустить"));
    EXPECT_EQ(w.btnRunPacked->text(), QStringLiteral("Запустить"));
    EXPECT_EQ(w.lblServer->text(), QStringLiteral("&Сервер:"));
}

TEST_F(MainWindow, ViewAccessorsShowWhatTheyAreGiven)
{
    TfrmVolmark& w = *FWindow;
    w.OutputAppend(QStringLiteral("abc"));
    w.OutputNewLine();
    w.OutputAppend(QStringLiteral("def"));
    EXPECT_EQ(w.OutputText(), QStringLiteral("abc\ndef"));
    w.OutputClear();
    EXPECT_EQ(w.OutputText(), QString());

    w.SetStatusPanel(1, QStringLiteral("Router#"));
    EXPECT_EQ(w.StatusPanel(1), QStringLiteral("Router#"));

    w.SetCommandPaneText(QStringLiteral("a<?>b\nc\n"));
    EXPECT_EQ(w.CommandPaneLines(), (QStringList{"a<?>b", "c"}));
    w.SetCommandPaneText(QStringLiteral("a\n\n"));
    EXPECT_EQ(w.CommandPaneLines(), (QStringList{"a", ""}));
    w.SetCommandPaneText(QString());
    EXPECT_EQ(w.CommandPaneLines(), QStringList());

    w.SetHostText(QStringLiteral("10.0.0.1"));
    w.SetPortValue(2323);
    EXPECT_EQ(w.HostText(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(w.PortValue(), 2323);
}

TEST_F(MainWindow, ExitClosesTheWindowAndDestructionLogsTheDisconnect)
{
    FWindow->acExit->trigger();
    EXPECT_FALSE(FWindow->isVisible());
    FWindow.reset();
    const QStringList entries = LogEntries(Log());
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.last(), QStringLiteral("DisConnect/DisConnected"));
}

TEST(AppErrors, NothingLeavesAGuardedHandler)
{
    QStringList seen;
    {
        TScopedErrorHandler handler([&](const QString& m) { seen.append(m); });
        QAction action;
        QObject::connect(&action, &QAction::triggered, [&] {
            Guarded([] { throw EInOutError(QStringLiteral("Cannot open \"x\": denied")); });
        });
        action.trigger();
        EXPECT_FALSE(Guarded([] { throw std::runtime_error("plain"); }));
        EXPECT_FALSE(Guarded([] { throw 42; }));
        EXPECT_TRUE(Guarded([] {}));
    }
    EXPECT_EQ(seen, (QStringList{"Cannot open \"x\": denied", "plain", "Unknown error"}));
}

} // namespace

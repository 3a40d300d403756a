// The main window as a person meets it: its initial state, the keyboard
// (tab order, mnemonics, shortcuts), the port field and resizing.
#include "LogEntries.h"
#include "TAppErrors.h"
#include "TSpinEdit.h"
#include "TestSupport.h"
#include "TfrmVolmark.h"
#include "common/TErrors.h"
#include "gui/MainWindowUi.h"
#include "startup/TAppTerminate.h"
#include "startup/TStartup.h"

#include <gtest/gtest.h>

#include "TOutputView.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

// Each test gets a fresh temporary working folder, a handler that collects reported error
// messages, a key ring and a shown, active main window. Members are built in declaration order and
// destroyed in reverse, so FDir exists before every other member and outlives them all. FErrors is
// declared before FHandler, so the list exists before the handler that appends to it is installed.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset runs before the startup and before the window is built, so each test begins from
        // the state Reset sets, whatever an earlier test left behind.
        TAppTerminate::Reset();
        StaticStartup(); // folders and log in the temporary working folder
        FWindow = std::make_unique<TfrmVolmark>(FKeys);
        FWindow->show();
        FWindow->activateWindow();
        // Key clicks go to the focus widget, which only an active window has. The ASSERT stops the
        // test here instead of letting every keyboard check fail later for this one reason.
        ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    }
    void TearDown() override
    {
        // The window is destroyed here, while FHandler is still installed, so any message reported
        // during its destruction lands in FErrors before the check below.
        FWindow.reset();
        // All collected messages are joined with newlines into the failure text, so one failure
        // shows every error at once.
        EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
    }

    // The control that has the keyboard focus, with the spin box standing for
    // its inner text field.
    QWidget* Focused() const
    {
        // A spin box takes focus through an inner text field whose parent is the spin box. Mapping
        // that field back to spnedtPort lets tests compare against ui.spnedtPort directly.
        QWidget* w = QApplication::focusWidget();
        if (w && w->parentWidget() == Ui(*FWindow).spnedtPort)
            return Ui(*FWindow).spnedtPort;
        return w;
    }

    // The path is relative, so it reads the log under the temporary working folder that
    // StaticStartup set up for this test.
    QByteArray Log() const { return ReadFileBytes(QStringLiteral("Log/Telnet.log")); }

    // Declared first, so the working folder exists before the startup, the handler and the window,
    // and is removed only after all of them are gone.
    TTempWorkDir FDir;
    QStringList FErrors;
    // The handler captures this and appends each reported message, so TearDown can fail the test
    // on any error that no check expected.
    TScopedErrorHandler FHandler{[this](const QString& m) { FErrors.append(m); }};
    TKeyRing FKeys;
    std::unique_ptr<TfrmVolmark> FWindow;
};

// Checks the freshly opened window: its placement and sizes, the field defaults, the action list,
// the menus and the label mnemonics.
TEST_F(MainWindow, OpensInItsInitialState)
{
    TfrmVolmark& w = *FWindow;
    const TMainWindowUi ui(w);
    EXPECT_EQ(frmVolmark, &w);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Volmark"));
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(347, 204));
    // The area below the menu bar is 648 x 354: the control rows and the
    // panes 335 high, the status bar 19.
    EXPECT_EQ(w.width(), 648);
    // The menu bar height depends on the style, so heights are checked below it. 335 for the
    // central area plus 19 for the status bar gives the 354.
    EXPECT_EQ(w.height() - w.menuBar()->height(), 354);
    EXPECT_EQ(w.centralWidget()->geometry(), QRect(0, w.menuBar()->height(), 648, 335));
    // The status bar starts where the central widget ends, at menu height + 335.
    EXPECT_EQ(ui.sbrStatus->geometry(), QRect(0, w.menuBar()->height() + 335, 648, 19));
    EXPECT_EQ(ui.btnConnect->geometry(), QRect(527, 4, 115, 25));
    // In central-widget coordinates the panes start at y 96 and take 239, so 96 + 239 = 335 fills
    // the central area.
    EXPECT_EQ(ui.pnlBottom->geometry(), QRect(0, 96, 648, 239));
    EXPECT_EQ(ui.edtServer->text(), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(ui.spnedtPort->value(), 23);
    // Both value and text are checked, so the displayed digits match the stored value.
    EXPECT_EQ(ui.spnedtPort->text(), QStringLiteral("23"));
    EXPECT_EQ(ui.cbProtocol->currentText(), QStringLiteral("Telnet"));
    EXPECT_FALSE(ui.edtUser->isEnabled()) << "the user field is for SSH";
    EXPECT_EQ(ui.edtSendCommand->text(), QString());
    EXPECT_EQ(ui.mmCommand->toPlainText(), QString());
    EXPECT_EQ(w.Engine().Output().Text(), QString());
    EXPECT_EQ(ui.mmLog->focusPolicy(), Qt::StrongFocus) << "the output pane is a tab stop";
    EXPECT_EQ(ui.mmCommand->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(ui.cbScripts->count(), 0);
    EXPECT_EQ(ui.StatusPanel(0)->text(), QStringLiteral("DisConnected"));
    EXPECT_EQ(ui.StatusPanel(1)->text(), QString());
    EXPECT_EQ(w.Store().EchoDevider(), QStringLiteral("<?>"));
    EXPECT_EQ(w.Keys().SecurityID(), QString());
    EXPECT_TRUE(w.Unlocked());
    EXPECT_FALSE(w.Engine().BatchMode());
    EXPECT_EQ(w.Engine().HistoryIndex(), -1);
    EXPECT_EQ(w.Language().LangID(), 1033);
    EXPECT_FALSE(ui.tmTimeOut->isActive());
    EXPECT_EQ(ui.tmTimeOut->interval(), 15000);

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
    // The ASSERT guards the loop below, which indexes entries 0 to 9 of both lists.
    ASSERT_EQ(ui.alTelnet.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const QAction* a = ui.alTelnet[i];
        const auto& e = actions[i];
        SCOPED_TRACE(e.Name);
        EXPECT_EQ(a->objectName(), QString::fromLatin1(e.Name));
        EXPECT_EQ(a->text(), QString::fromUtf8(e.Caption));
        // An empty hint skips the check, because QAction::toolTip falls back to the action's text
        // when no tooltip is set.
        if (*e.Hint) {
            EXPECT_EQ(a->toolTip(), QString::fromUtf8(e.Hint));
        }
        EXPECT_EQ(a->shortcuts(), e.Keys);
        EXPECT_EQ(a->isEnabled(), e.Enabled);
        // The dynamic property is read through QVariant. An unset Tag gives an invalid variant
        // whose toInt is 0, so this passes both with no Tag and with a Tag of 0.
        EXPECT_EQ(a->property("Tag").toInt(), 0);
    }

    // Buttons show their actions.
    struct {
        QPushButton* Button;
        QAction* Action;
    } const buttons[] = {{ui.btnCommand, ui.acSendCommand},
                         {ui.btnRunPacked, ui.acRun},
                         {ui.btnConnect, ui.acConnect},
                         {ui.btnDisconnect, ui.acDisconnect},
                         {ui.btnCreateScript, ui.acSaveScript}};
    // Each button must mirror its action's caption and enabled state. After ShowConnected the
    // states flip: Connect greys out, while Disconnect and Execute become enabled.
    for (const auto& b : buttons) {
        EXPECT_EQ(b.Button->text(), b.Action->text());
        EXPECT_EQ(b.Button->isEnabled(), b.Action->isEnabled()) << b.Action->text().toStdString();
    }
    ShowConnected(w);
    EXPECT_TRUE(ui.btnDisconnect->isEnabled());
    EXPECT_FALSE(ui.btnConnect->isEnabled());
    EXPECT_TRUE(ui.btnCommand->isEnabled());

    // The menu tree: entries by action, separators as "-".
    auto entries = [](QMenu* m) {
        QStringList names;
        for (QAction* a : m->actions())
            names.append(a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return names;
    };
    const QList<QAction*> menus = w.menuBar()->actions();
    // The ASSERT guards the indexing of menus 0 to 2.
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("Главное"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Скрипты"));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("Помощь"));
    EXPECT_EQ(entries(ui.nnMain),
              (QStringList{"acConnect", "acDisconnect", "acStopScript", "-", "acFind", "acFindNext",
                           "acFindPrevious", "-", "acProperty", "-", "acExit"}));
    EXPECT_EQ(entries(ui.nScripts),
              (QStringList{"acSaveScript", "acDeleteScript", "acLoadscriptList", "acRun",
                           "acScriptSettings", "-", "nnCharset"}));
    EXPECT_EQ(entries(ui.nnCharset), (QStringList{"acCharsetUtf8", "acCharsetWindows1251",
                                                  "acCharsetKoi8R", "acCharsetCp866"}));
    // Stop script: greyed until a run starts, with a key of its own that no
    // other entry of the window carries.
    EXPECT_EQ(ui.acStopScript->text(), QStringLiteral("Остановить скрипт"));
    EXPECT_FALSE(ui.acStopScript->isEnabled());
    ASSERT_EQ(ui.acStopScript->shortcuts(), QList<QKeySequence>{QKeySequence("Alt+T")});
    // findChildren searches recursively, so this covers every action under the window, menu
    // entries included. Qt fires none of several actions that share one key, which is why Alt+T
    // must belong to Stop script alone.
    for (const QAction* a : w.findChildren<QAction*>()) {
        if (a != ui.acStopScript) {
            EXPECT_FALSE(a->shortcuts().contains(QKeySequence("Alt+T")))
                << a->objectName().toStdString();
        }
    }
    EXPECT_EQ(entries(ui.nnHelp), (QStringList{"acAbout"}));

    // The & marks the mnemonic letter that TabAndMnemonicsMoveTheFocus uses to jump to the field.
    EXPECT_EQ(ui.lblServer->text(), QStringLiteral("&Сервер:"));
    EXPECT_EQ(ui.lblPort->text(), QStringLiteral("&Порт:"));
    EXPECT_EQ(ui.Label1->text(), QStringLiteral("Команда:"));
    EXPECT_EQ(ui.lbScripts->text(), QStringLiteral("Скрипты:"));
}

// Walks the whole tab chain from the server field back to itself, then checks that the Alt
// mnemonics on the labels move the focus.
TEST_F(MainWindow, TabAndMnemonicsMoveTheFocus)
{
    TfrmVolmark& w = *FWindow;
    const TMainWindowUi ui(w);
    ui.edtServer->setFocus();
    ASSERT_EQ(Focused(), ui.edtServer);
    // The Execute button is greyed (no connection) and left out; the right
    // column of buttons is no tab stop; the user field is greyed for Telnet;
    // the output pane comes last.
    const QList<QWidget*> order = {ui.cbProtocol,   ui.spnedtPort, ui.edtSendCommand, ui.cbScripts,
                                   ui.btnRunPacked, ui.mmCommand,  ui.mmLog,          ui.edtServer};
    for (QWidget* expected : order) {
        // Each Tab goes to whatever holds the focus now, so each step starts where the previous
        // one left off. The list ends at edtServer, which proves the chain closes.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(Focused(), expected) << expected->objectName().toStdString();
    }
    // Once connected, the Execute button is enabled and joins the chain directly after the script
    // combo box.
    ShowConnected(w);
    ui.cbScripts->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(Focused(), ui.btnCommand);

    // Alt+П and Alt+С: the labels' marked letters take the focus to their fields.
    auto altLetter = [](const QString& letter) {
        // The Cyrillic letter's code point is cast to a Qt::Key and sent with its text and the Alt
        // modifier. That lets the label's mnemonic see the letter it marks.
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(),
                            static_cast<Qt::Key>(letter.at(0).unicode()), letter, Qt::AltModifier);
    };
    altLetter(QStringLiteral("П"));
    EXPECT_EQ(Focused(), ui.spnedtPort);
    altLetter(QStringLiteral("С"));
    EXPECT_EQ(Focused(), ui.edtServer);
}

// One case for the port field: the text typed in, and the value the field must show after the
// focus leaves it.
struct TPortCase {
    const char* Typed;
    int Value;
};

// Lets gtest print a case as, for example, "70000" -> 65535 in failure messages.
void PrintTo(const TPortCase& c, std::ostream* os)
{
    *os << '"' << c.Typed << "\" -> " << c.Value;
}

class MainWindowPort : public MainWindow, public ::testing::WithParamInterface<TPortCase> {};

TEST_P(MainWindowPort, TypedValueIsBroughtIntoRangeOnLeaving)
{
    TfrmVolmark& w = *FWindow;
    const TMainWindowUi ui(w);
    ui.spnedtPort->setFocus();
    QWidget* field = QApplication::focusWidget();
    // Ctrl+A then Backspace clears the old "23", so only the typed text stays in the field.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QString::fromLatin1(GetParam().Typed));
    // The field must accept the typed text as it stands. This checks that clamping happens on
    // leaving the field, not while typing.
    EXPECT_EQ(ui.spnedtPort->text(), QString::fromLatin1(GetParam().Typed)) << "typing was refused";
    // Tab leaves the field. By the tab order the focus goes next to the command line, and only
    // then is the value brought into range.
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(Focused(), ui.edtSendCommand);
    EXPECT_EQ(ui.spnedtPort->value(), GetParam().Value);
    EXPECT_EQ(ui.spnedtPort->text(), QString::number(GetParam().Value));
}

// Out-of-range text is clamped to the nearest bound: "70000" gives 65535 and "0" gives 1. An empty
// field brings back the 23 it held before. The name generator gives, for example, "typed_8080",
// and "typed_nothing" for the empty case.
INSTANTIATE_TEST_SUITE_P(Typed, MainWindowPort,
                         ::testing::Values(TPortCase{"70000", 65535}, TPortCase{"65536", 65535},
                                           TPortCase{"99999999999999999999", 65535},
                                           TPortCase{"0", 1}, TPortCase{"8080", 8080},
                                           TPortCase{"", 23}),
                         [](const ::testing::TestParamInfo<TPortCase>& p) {
                             return "typed_" +
                                    std::string(*p.param.Typed ? p.param.Typed : "nothing");
                         });

// Checks the minimum size, then grows the window by 200 x 150 and checks how each control moves,
// grows or stays put.
TEST_F(MainWindow, KeepsItsMinimumSizeAndAnchorsOnResize)
{
    TfrmVolmark& w = *FWindow;
    const TMainWindowUi ui(w);
    // No smaller than the design's 600 x 400 outer size without its frame,
    // caption and menu bar: 592 x 354 below the menu bar.
    const int menu = w.menuBar()->height();
    // Asking for 300 x 200 is clamped to the minimum: 592 wide and 354 below the menu bar.
    w.resize(300, 200);
    EXPECT_EQ(w.size(), QSize(592, 354 + menu));

    // Resizes the window, then polls until the layout has caught up. The central widget must span
    // the new width, and the status bar's bottom (y + height - 1) must reach the last row of the
    // window.
    auto settled = [&](QSize size) {
        w.resize(size);
        return QTest::qWaitFor([&] {
            return w.centralWidget()->width() == size.width() &&
                   ui.sbrStatus->geometry().bottom() == size.height() - 1;
        });
    };
    // Returns to the design size, so the geometries recorded next serve as the baseline for the
    // growth checks.
    ASSERT_TRUE(settled(QSize(648, 354 + menu)));
    QHash<QWidget*, QRect> before;
    const QList<QWidget*> all = {
        ui.lblServer,       ui.edtServer,      ui.lblPort,    ui.spnedtPort,
        ui.Label1,          ui.edtSendCommand, ui.lbScripts,  ui.cbScripts,
        ui.btnCommand,      ui.btnRunPacked,   ui.btnConnect, ui.btnDisconnect,
        ui.btnCreateScript, ui.pnlBottom,      ui.mmCommand,  ui.mmLog};
    for (QWidget* c : all)
        before[c] = c->geometry();
    const int panesHeight = ui.pnlBottom->height();

    const int dx = 200, dy = 150;
    // Grows the window by 200 x 150.
    ASSERT_TRUE(settled(QSize(648 + dx, 354 + menu + dy)));
    // The pane area settles in its own step, so its height is polled separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.pnlBottom->height() == panesHeight + dy; }));
    // adjusted(0, 0, dx, 0) keeps the left edge and moves the right edge 200 to the right, so
    // these fields widen by exactly 200.
    for (QWidget* c : QList<QWidget*>{ui.edtServer, ui.edtSendCommand, ui.cbScripts}) // grow
        EXPECT_EQ(c->geometry(), before[c].adjusted(0, 0, dx, 0)) << c->objectName().toStdString();
    // translated(dx, 0) moves the whole rectangle 200 to the right: a button that was at x 527
    // must now be at x 727, with its size unchanged.
    for (QWidget* c :
         QList<QWidget*>{ui.lblPort, ui.spnedtPort, ui.btnCommand, ui.btnRunPacked, ui.btnConnect,
                         ui.btnDisconnect, ui.btnCreateScript}) // follow the right edge
        EXPECT_EQ(c->geometry(), before[c].translated(dx, 0)) << c->objectName().toStdString();
    for (QWidget* c : QList<QWidget*>{ui.lblServer, ui.Label1, ui.lbScripts}) // stay
        EXPECT_EQ(c->geometry(), before[c]) << c->objectName().toStdString();
    // The pane area grows both ways below the fixed control rows; the command
    // pane keeps its width, the output pane takes the rest.
    EXPECT_EQ(ui.pnlBottom->geometry(), before[ui.pnlBottom].adjusted(0, 0, dx, dy));
    EXPECT_EQ(ui.pnlBottom->y(), 96);
    EXPECT_EQ(ui.mmCommand->width(), before[ui.mmCommand].width());
    EXPECT_EQ(ui.mmCommand->width(), 209);
    EXPECT_EQ(ui.mmLog->width(), before[ui.mmLog].width() + dx);
    EXPECT_EQ(ui.mmLog->height(), before[ui.mmLog].height() + dy);
    EXPECT_EQ(ui.sbrStatus->height(), 19);
}

// With no connection, Alt+D must reach neither Disconnect nor Delete script and must change
// nothing else.
TEST_F(MainWindow, AltDWithoutConnectionDoesNothing)
{
    TfrmVolmark& w = *FWindow;
    const TMainWindowUi ui(w);
    // A selected script and Delete script enabled, as after listing scripts.
    ui.cbScripts->addItem(QStringLiteral("core-switch"));
    ui.cbScripts->setCurrentIndex(0);
    ui.acDeleteScript->setEnabled(true);
    QSignalSpy disconnects(ui.acDisconnect, &QAction::triggered);
    QSignalSpy deletes(ui.acDeleteScript, &QAction::triggered);
    ui.edtSendCommand->setText(QStringLiteral("x"));
    ui.edtSendCommand->setFocus();
    // The log is read before the key press, so any entry the key causes would make the log differ.
    const QByteArray logBefore = Log();

    // Disconnect is greyed at this point, so its Alt+D must not fall through to anything else.
    QTest::keyClick(ui.edtSendCommand, Qt::Key_D, Qt::AltModifier);

    EXPECT_EQ(disconnects.count(), 0);
    EXPECT_EQ(deletes.count(), 0);
    EXPECT_EQ(ui.cbScripts->count(), 1);
    EXPECT_EQ(ui.cbScripts->currentText(), QStringLiteral("core-switch"));
    // The field still reads "x", so the key was not taken as typed text either.
    EXPECT_EQ(ui.edtSendCommand->text(), QStringLiteral("x"));
    EXPECT_EQ(Log(), logBefore);

    // Connected, the same key reaches Disconnect and never Delete script.
    ShowConnected(w);
    // After ShowConnected the same key triggers Disconnect exactly once.
    QTest::keyClick(ui.edtSendCommand, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(disconnects.count(), 1);
    EXPECT_EQ(deletes.count(), 0);
}

// Where selects the command line or the command pane as the key's target. Key and Modifiers
// describe the press to send there.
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

// Ctrl with either Enter key must trigger Run once and leave the target's text unchanged.
TEST_P(MainWindowCtrlEnter, RunsTheScriptAndInsertsNoLineBreak)
{
    TfrmVolmark& w = *FWindow;
    const TMainWindowUi ui(w);
    // Watch the action alone: what the run does is not this test's matter.
    QObject::disconnect(ui.acRun, &QAction::triggered, &w, nullptr);
    QSignalSpy runs(ui.acRun, &QAction::triggered);
    const bool pane = QByteArray(GetParam().Where) == "pane";
    QWidget* target = pane ? static_cast<QWidget*>(ui.mmCommand) : ui.edtSendCommand;
    const QString text = QStringLiteral("show run");
    // The cursor is moved to the end, so a line break inserted by the key would show up as a
    // trailing newline.
    if (pane)
        ui.mmCommand->setPlainText(text), ui.mmCommand->moveCursor(QTextCursor::End);
    else
        ui.edtSendCommand->setText(text);
    target->setFocus();

    QTest::keyClick(target, GetParam().Key, GetParam().Modifiers);

    EXPECT_EQ(runs.count(), 1);
    // Unchanged text shows the shortcut consumed the key before the editor could insert a break.
    EXPECT_EQ(pane ? ui.mmCommand->toPlainText() : ui.edtSendCommand->text(), text);
    // Return without Ctrl must still insert a newline in the pane without triggering Run, so the
    // count stays 1.
    if (pane) { // a plain Enter still breaks the line there
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(ui.mmCommand->toPlainText(), text + QLatin1Char('\n'));
        EXPECT_EQ(runs.count(), 1);
    }
}

// The keypad Enter key arrives with KeypadModifier set. Both Ctrl+Return and Ctrl+Enter are among
// acRun's shortcuts. Test names come out as, for example, "line_keypadEnter" and "pane_return".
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

// Overwrites two texts with "stale", then sends LanguageChange to the window. The window must set
// its captions again, and the Run button must follow its action's new text.
TEST_F(MainWindow, LanguageChangeSetsTheTextsAgain)
{
    TfrmVolmark& w = *FWindow;
    const TMainWindowUi ui(w);
    ui.acRun->setText(QStringLiteral("stale"));
    ui.lblServer->setText(QStringLiteral("stale"));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&w, &change);
    EXPECT_EQ(ui.acRun->text(), QStringLiteral("Запустить"));
    EXPECT_EQ(ui.btnRunPacked->text(), QStringLiteral("Запустить"));
    EXPECT_EQ(ui.lblServer->text(), QStringLiteral("&Сервер:"));
}

// Drives the window through its engine's signals and the IRunLines interface, and reads back what
// the output, the status panels and the command pane show.
TEST_F(MainWindow, ViewAccessorsShowWhatTheyAreGiven)
{
    // The window as its engine sees it.
    TfrmVolmark& w = *FWindow;
    const TMainWindowUi ui(w);
    TRunEngine& engine = w.Engine();
    IRunLines& session = w;
    // The test expects a carriage return that arrives in a piece of its own to still end the line,
    // so the three pieces read as "abc\ndef".
    w.Engine().Output().Append("abc");
    w.Engine().Output().Append("\r");
    w.Engine().Output().Append("def");
    // The signal is emitted by hand because the data calls above only append to the output.
    emit engine.OutputAppended();
    EXPECT_EQ(w.Engine().Output().Text(), QStringLiteral("abc\ndef"));
    w.Engine().Output().Clear();
    emit engine.OutputAppended();
    EXPECT_EQ(w.Engine().Output().Text(), QString());

    emit engine.ConnectionChanged(TConnectionState::Connected);
    EXPECT_EQ(ui.StatusPanel(0)->text(), QStringLiteral("Connected"));
    emit engine.ConnectionChanged(TConnectionState::Connecting);
    EXPECT_EQ(ui.StatusPanel(0)->text(), QStringLiteral("connecting"));
    // The second panel is polled rather than read at once, so its update may arrive later.
    emit engine.LastPieceChanged(QStringLiteral("Router#"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return ui.StatusPanel(1)->text() == QStringLiteral("Router#"); }));

    // A trailing newline adds no empty last line: "a<?>b\nc\n" gives two lines, and the "<?>" is
    // kept as written. "a\n\n" also gives two lines ("a" and ""), and an empty pane gives none.
    // The session's Count and Line agree with the pane.
    ui.mmCommand->setPlainText(QStringLiteral("a<?>b\nc\n"));
    EXPECT_EQ(ui.CommandPaneLines(), (QStringList{"a<?>b", "c"}));
    EXPECT_EQ(session.Count(), 2);
    EXPECT_EQ(session.Line(0), QStringLiteral("a<?>b"));
    ui.mmCommand->setPlainText(QStringLiteral("a\n\n"));
    EXPECT_EQ(ui.CommandPaneLines(), (QStringList{"a", ""}));
    EXPECT_EQ(session.Count(), 2);
    ui.mmCommand->setPlainText(QString());
    EXPECT_EQ(ui.CommandPaneLines(), QStringList());
    EXPECT_EQ(session.Count(), 0);
}

// The command line hands the keys it has no use for to the output pane:
// PgUp and PgDn, Ctrl+Home and Ctrl+End scroll it, with Shift too; the
// field's own keys stay its own.
TEST_F(MainWindow, PageKeysInTheCommandLineScrollTheOutput)
{
    TfrmVolmark& w = *FWindow;
    const TMainWindowUi ui(w);
    QByteArray lines;
    // 500 lines fill far more than one page, so every scroll key has room to move the view.
    for (int i = 0; i < 500; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    w.Engine().Output().Append(lines);
    emit w.Engine().OutputAppended();
    ui.mmLog->Refresh();
    ASSERT_TRUE(ui.mmLog->AtEnd());
    // The top line at the end is the reference for the first PageUp.
    const qsizetype end = ui.mmLog->TopLine();

    ui.edtSendCommand->setFocus();
    QTest::keyClicks(ui.edtSendCommand, QStringLiteral("show"));
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = {}) {
        QTest::keyClick(ui.edtSendCommand, k, m);
    };
    // PageUp in the command line scrolls the output up, away from the end.
    key(Qt::Key_PageUp);
    const qsizetype pageUp = ui.mmLog->TopLine();
    EXPECT_LT(pageUp, end);
    EXPECT_FALSE(ui.mmLog->AtEnd());
    // With Shift the output scrolls further back instead of the field extending a selection.
    key(Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_LT(ui.mmLog->TopLine(), pageUp) << "Shift+PgUp scrolls back as in a terminal";
    key(Qt::Key_PageDown);
    EXPECT_EQ(ui.mmLog->TopLine(), pageUp);
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(ui.mmLog->TopLine(), 0);
    key(Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_GT(ui.mmLog->TopLine(), 0);
    key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(ui.mmLog->AtEnd());
    key(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ui.mmLog->TopLine(), 0);
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(ui.mmLog->AtEnd());

    EXPECT_FALSE(ui.mmLog->HasSelection()) << "scrolled, nothing selected";
    EXPECT_EQ(ui.edtSendCommand->text(), QStringLiteral("show"));
    EXPECT_TRUE(ui.edtSendCommand->hasFocus());
    // Home and Shift+End stay the field's own.
    key(Qt::Key_Home);
    key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(ui.edtSendCommand->selectedText(), QStringLiteral("show"));
    EXPECT_TRUE(ui.mmLog->AtEnd());
}

// Find is offered in the Main menu and in the pane's context menu, with its
// keys shown; the menu entry opens the find bar as Ctrl+F does.
TEST_F(MainWindow, FindIsInTheMainMenuAndTheContextMenu)
{
    TfrmVolmark& w = *FWindow;
    const TMainWindowUi ui(w);
    const QList<QAction*> find = {ui.mmLog->acFind, ui.mmLog->acFindNext, ui.mmLog->acFindPrevious};
    QStringList main;
    for (QAction* a : ui.nnMain->actions())
        main << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // Entries 3 to 7 of the Main menu, after Connect, Disconnect and Stop script, are a separator,
    // the three Find entries and another separator.
    EXPECT_EQ(main.mid(3, 5), (QStringList{"-", "Найти...", "Найти далее", "Найти ранее", "-"}));
    EXPECT_EQ(find[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    EXPECT_EQ(find[1]->shortcut(), QKeySequence(QStringLiteral("F3")));
    EXPECT_EQ(find[2]->shortcut(), QKeySequence(QStringLiteral("Shift+F3")));
    for (QAction* a : find)
        EXPECT_TRUE(a->isShortcutVisibleInContextMenu()) << a->text().toStdString();

    // The pane's context menu: Copy, Select All, then Find.
    QStringList context;
    // Delivering the context-menu event opens the popup and blocks in its own loop. This
    // zero-delay timer runs inside that loop, copies the popup's entries and closes it, which lets
    // sendEvent return.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            context << (a->isSeparator() ? QStringLiteral("-") : a->text());
        menu->close();
    });
    // A keyboard-reason context menu is sent at (10, 10), mapped to global coordinates for the
    // popup's position.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10),
                            ui.mmLog->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(ui.mmLog, &event);
    // Six entries are expected: Copy and Select All, a separator, then the three Find entries.
    ASSERT_EQ(context.size(), 6) << context.join(',').toStdString();
    EXPECT_EQ(context.mid(2), (QStringList{"-", "Найти...", "Найти далее", "Найти ранее"}));

    // The window is activated again after the popup, because the find field can only take focus in
    // an active window.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ui.mmLog->acFind->trigger();
    EXPECT_TRUE(ui.mmLog->FindBar()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui.mmLog->FindEdit()->hasFocus(); }));
}

// Exit must hide the window. Destroying the window afterwards must write "DisConnect/DisConnected"
// as the log's last entry.
TEST_F(MainWindow, ExitClosesTheWindowAndDestructionLogsTheDisconnect)
{
    Ui(*FWindow).acExit->trigger();
    EXPECT_FALSE(FWindow->isVisible());
    FWindow.reset();
    const QStringList entries = LogEntries(Log());
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.last(), QStringLiteral("DisConnect/DisConnected"));
}

// Guarded returns true when the call completes and false when it throws. In each throwing case the
// handler receives one message, whether the throw comes from inside a slot or from a direct call.
TEST(AppErrors, NothingLeavesAGuardedHandler)
{
    QStringList seen;
    {
        TScopedErrorHandler handler([&](const QString& m) { seen.append(m); });
        QAction action;
        QObject::connect(&action, &QAction::triggered, [&] {
            // The throw happens inside an action's slot. Its message must still reach the handler
            // rather than escape the signal.
            Guarded([] { throw EInOutError(QStringLiteral("Cannot open \"x\": denied")); });
        });
        action.trigger();
        // For a std::exception the handler receives its what() text.
        EXPECT_FALSE(Guarded([] { throw std::runtime_error("plain"); }));
        // A thrown value of any other type is reported as "Unknown error".
        EXPECT_FALSE(Guarded([] { throw 42; }));
        EXPECT_TRUE(Guarded([] {}));
    }
    // The block has ended, so the handler is gone. The messages appear in the order of the three
    // throwing calls, and nothing was added for the call that completed.
    EXPECT_EQ(seen, (QStringList{"Cannot open \"x\": denied", "plain", "Unknown error"}));
}

} // namespace

#pragma once
// A main window in a fresh working folder (Script, Log, State as at start-up),
// with the application's errors collected instead of shown, and helpers that
// answer the window's script dialogs as a person would.

#include "ModalDriver.h"
#include "QStringPrinter.h"
#include "TAppErrors.h"
#include "TSpinEdit.h"
#include "TestSupport.h"
#include "TfrmVolmark.h"
#include "gui/MainWindowUi.h"
#include "startup/TAppTerminate.h"
#include "startup/TStartup.h"

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringEncoder>
#include <QTest>

#include <deque>
#include <memory>

#include <gtest/gtest.h>

// What the script-name prompt showed.
struct TPromptSeen {
    QString Title;
    QString Label;
    QString Prefilled;
};

class StoreWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAppTerminate::Reset();
        StaticStartup();
    }
    void TearDown() override { TAppTerminate::Reset(); }

    std::unique_ptr<TfrmVolmark> MakeWindow()
    {
        return std::make_unique<TfrmVolmark>(FKeyRings.emplace_back());
    }

    // Runs acSaveScript and answers the prompt: the field's text replaced by
    // `name` typed key by key, then Enter (or Escape when `name` is nullopt).
    TPromptSeen SaveScriptAs(TfrmVolmark& w, const std::optional<QString>& name)
    {
        TPromptSeen seen;
        WithModal<QInputDialog>(
            [&] { Ui(w).acSaveScript->trigger(); },
            [&](QInputDialog& dialog) {
                seen = {dialog.windowTitle(), dialog.labelText(), dialog.textValue()};
                auto* edit = dialog.findChild<QLineEdit*>();
                ASSERT_NE(edit, nullptr);
                if (!name) {
                    QTest::keyClick(edit, Qt::Key_Escape);
                    return;
                }
                edit->selectAll();
                QTest::keyClick(edit, Qt::Key_Delete);
                TypeText(edit, *name);
                QTest::keyClick(edit, Qt::Key_Return);
            });
        return seen;
    }

    // Runs acDeleteScript and answers its question; returns the question.
    QString DeleteScript(TfrmVolmark& w, QMessageBox::StandardButton answer)
    {
        QString text;
        WithModal<QMessageBox>([&] { Ui(w).acDeleteScript->trigger(); },
                               [&](QMessageBox& box) {
                                   text = box.text();
                                   QTest::mouseClick(box.button(answer), Qt::LeftButton);
                               });
        return text;
    }

    // Picks the item spelled exactly `name` in the script box, as a click in
    // its list would (the box reports the pick with `activated`).
    static void PickScript(TfrmVolmark& w, const QString& name)
    {
        const int index =
            Ui(w).cbScripts->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        ASSERT_GE(index, 0) << name.toStdString();
        Ui(w).cbScripts->setCurrentIndex(index);
        emit Ui(w).cbScripts->activated(index);
    }

    static QStringList Items(const TfrmVolmark& w)
    {
        QStringList items;
        for (int i = 0; i < Ui(w).cbScripts->count(); ++i)
            items << Ui(w).cbScripts->itemText(i);
        items.sort();
        return items;
    }

    static QStringList ScriptFolder()
    {
        return QDir(QStringLiteral("Script"))
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    static QByteArray Cp1251(const QString& text)
    {
        QStringEncoder enc("windows-1251");
        return enc.encode(text);
    }

    TTempWorkDir FDir;
    std::deque<TKeyRing> FKeyRings; // one for each window, as for each start of the program
    QStringList FErrors;
    TScopedErrorHandler FHandler{[this](const QString& message) { FErrors << message; }};
};

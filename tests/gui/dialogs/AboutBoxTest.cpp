/*
 * Checks the about dialog against a program file it builds itself: MakeProgram writes an ELF file
 * whose version section holds a serialized block with one Russian translation, and each test
 * constructs the dialog from that path. The tests check the labels filled from the block and their
 * fixed right edges, the readme read again from the program's folder on every showing, centring
 * and closing with OK under the modal driver, and the error report and untouched placeholder texts
 * when the file has no version section.
 */
#include "ElfFixture.h"
#include "ModalDriver.h"
#include "TestSupport.h"
#include "TfrmAbout.h"
#include "gui/DialogUi.h"
#include "version/TVersionBlock.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// A program file with version data, in a folder of its own below the
// working folder (so that the working folder is not the program's folder).
QString MakeProgram(const TTempWorkDir& dir)
{
    // The bin subfolder keeps the program's folder apart from the working folder, so the readme
    // test can tell a readme beside the program from one in the working folder.
    QDir(dir.Path()).mkdir(QStringLiteral("bin"));
    const QString program = dir.FilePath(QStringLiteral("bin/volmark"));
    const TVersionTranslation russian{0x0419, 1251};
    TVersionBlock block;
    block.AddTranslation(russian);
    block.AddString(russian, "ProductName", "Volmark Pro");
    block.AddString(russian, "FileVersion", "2.5.0.117");
    block.AddString(russian, "LegalCopyright", "© 2026 The Volmark people");
    // The serialized block becomes the contents of a section named .volmark_version, and the label
    // texts asserted below come from these three strings.
    WriteElfFile(program, {{".volmark_version", block.Serialize()}});
    return program;
}

Qt::Alignment AlignmentOf(const QTextEdit* memo)
{
    return memo->document()->firstBlock().blockFormat().alignment();
}

} // namespace

TEST(AboutBox, ShowsTheVersionDataOverTheBanner)
{
    TTempWorkDir dir;
    TfrmAbout about(nullptr, MakeProgram(dir));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(about.size(), QSize(494, 537));
    // Equal minimum and maximum sizes mean the box cannot be resized away from 494x537.
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    EXPECT_EQ(Ui(about).OKButton->text(), QStringLiteral("OK"));
    EXPECT_TRUE(Ui(about).OKButton->isDefault());

    ASSERT_FALSE(Ui(about).ProgramIcon->pixmap().isNull());
    // A missing banner fails the null check, and a scaled one fails this exact 457x107 size check.
    EXPECT_EQ(Ui(about).ProgramIcon->pixmap().size(), QSize(457, 107));

    // Right-aligned, their right edges where they were designed.
    const struct {
        QLabel* label;
        const char* text;
        int right;
    } labels[] = {{Ui(about).lblCopyright, "© 2026 The Volmark people", 442},
                  {Ui(about).lblProdname, "Volmark Pro", 441},
                  {Ui(about).lblVersion, "2.5.0.117", 441}};
    for (const auto& l : labels) {
        EXPECT_EQ(l.label->text(), QString::fromUtf8(l.text));
        EXPECT_EQ(l.label->geometry().right(), l.right) << l.text;
        // A width of at least the size hint means the whole text is shown; with the right edge
        // fixed, a longer text has to grow to the left.
        EXPECT_GE(l.label->width(), l.label->sizeHint().width()) << l.text;
        EXPECT_EQ(l.label->parentWidget(), Ui(about).pnlPict);
    }
    EXPECT_EQ(Ui(about).lblCopyright->font().pixelSize(), 9);
}

TEST(AboutBox, ShowsTheReadmeBesideTheProgramEachTimeItOpens)
{
    TTempWorkDir dir;
    const QString program = MakeProgram(dir);
    // The readme mixes CRLF and LF line ends and holds a Cyrillic line. The expected text has
    // single LF breaks and no trailing newline, so both kinds of line end must be read alike and
    // the non-ASCII line must come through unchanged.
    WriteFileBytes(dir.FilePath(QStringLiteral("bin/Readme.txt")),
                   "Volmark\r\n\r\nПервая строка\r\nsecond line\n");
    TfrmAbout about(nullptr, program);
    about.show();
    EXPECT_EQ(Ui(about).mmReadMe->toPlainText(),
              QStringLiteral("Volmark\n\nПервая строка\nsecond line"));
    EXPECT_EQ(AlignmentOf(Ui(about).mmReadMe), Qt::AlignLeft);
    EXPECT_TRUE(Ui(about).mmReadMe->isReadOnly());
    EXPECT_EQ(Ui(about).mmReadMe->palette().color(QPalette::Base), QColor(238, 238, 238));
    EXPECT_EQ(Ui(about).mmReadMe->lineWrapMode(), QTextEdit::WidgetWidth);
    // Focus starts in the readme, not on the OK button.
    EXPECT_EQ(about.focusWidget(), Ui(about).mmReadMe);

    // Read again at the next showing, not kept from the first.
    about.hide();
    WriteFileBytes(dir.FilePath(QStringLiteral("bin/Readme.txt")), "changed\n");
    about.show();
    EXPECT_EQ(Ui(about).mmReadMe->toPlainText(), QStringLiteral("changed"));

    about.hide();
    QFile::remove(dir.FilePath(QStringLiteral("bin/Readme.txt")));
    // A readme in the working folder is not the program's.
    WriteFileBytes(dir.FilePath(QStringLiteral("Readme.txt")), "working folder\n");
    about.show();
    // With no readme beside the program, the memo shows this fixed notice, centred instead of
    // left-aligned as a real readme is.
    EXPECT_EQ(Ui(about).mmReadMe->toPlainText(), QStringLiteral("ФАЙЛ README.TXT НЕ НАЙДЕН!"));
    EXPECT_EQ(AlignmentOf(Ui(about).mmReadMe), Qt::AlignHCenter);
}

TEST(AboutBox, OpensCentredAndClosesWithOk)
{
    TTempWorkDir dir;
    TfrmAbout about(nullptr, MakeProgram(dir));
    WithModal<TfrmAbout>(
        [&] { about.exec(); },
        [&](TfrmAbout&) {
            const QRect screen = about.screen()->availableGeometry();
            // The one-pixel tolerance allows for rounding when an odd width or height is halved to
            // find the centre.
            EXPECT_LE(std::abs(about.frameGeometry().center().x() - screen.center().x()), 1);
            EXPECT_LE(std::abs(about.frameGeometry().center().y() - screen.center().y()), 1);
            Ui(about).OKButton->click();
        },
        TLeftOpen::Close);
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST(AboutBox, VersionErrorIsShownAndThePlaceholdersStay)
{
    TTempWorkDir dir;
    const QString program = dir.FilePath(QStringLiteral("no-version"));
    // An ELF file holding only a code section has no version section, so constructing the dialog
    // from it must report an error.
    WriteElfFile(program, {{".text", QByteArray(8, '\x90')}});
    TMessageBoxAnswerer answers;
    TfrmAbout about(nullptr, program);
    // The message is already recorded after construction alone, before the box is ever shown.
    EXPECT_EQ(answers.Texts(), QStringList{"Invalid version info record in file " + program});
    EXPECT_EQ(answers.Icons(), QList<QMessageBox::Icon>{QMessageBox::Critical});
    // Each placeholder is shown whole, its right edge where it was designed.
    const struct {
        QLabel* label;
        const char* text;
        int right;
    } labels[] = {{Ui(about).lblCopyright, "lblCopyright", 442},
                  {Ui(about).lblProdname, "lblProdname", 441},
                  {Ui(about).lblVersion, "lblVersion", 441}};
    for (const auto& l : labels) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(l.label->text(), QString::fromLatin1(l.text));
        EXPECT_EQ(l.label->geometry().right(), l.right);
        // Measured with the label's own font, the placeholder text must fit inside the contents
        // rectangle, so no part of it is clipped.
        EXPECT_LE(QFontMetrics(l.label->font()).horizontalAdvance(l.label->text()),
                  l.label->contentsRect().width());
    }

    // The box still opens.
    about.show();
    EXPECT_TRUE(about.isVisible());
}

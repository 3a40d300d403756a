/*
 * Builds the About box at fixed pixel positions and fills it in two stages. The constructor reads
 * the program file's version data into the three banner labels once. Each showing started by the
 * program reloads Readme.txt from the program file's folder and centres the dialog on its screen.
 * The banner labels keep their right edges through every text change, so captions of any length
 * stay flush with the right side of the banner. A version error goes to the application's error
 * handler, and the labels keep their placeholder captions.
 */
#include "TfrmAbout.h"

#include "TAppErrors.h"
#include "common/TProgramFile.h"
#include "version/TgsFileVersionInfo.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>

namespace {

// A label over the banner whose right edge stays put when its text changes.
QLabel* MakeBannerLabel(QWidget* parent, const char* name, const QRect& place)
{
    // The label's first text is its own object name, and that name stays as the caption until a
    // version text replaces it.
    auto* label = new QLabel(QLatin1String(name), parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    return label;
}

void SetRightAligned(QLabel* label, const QString& text)
{
    // The right edge is read before the text changes, and the label is then resized to its size
    // hint and shifted so that edge stays put. For example, a label at x 389 and width 54 has its
    // right edge at 442. A text whose hint is 70 wide moves it to x 373 with width 70, and the
    // right edge is still 442. The height never drops below the designed one.
    const int right = label->geometry().right();
    label->setText(text);
    const QSize hint = label->sizeHint();
    label->setGeometry(right - hint.width() + 1, label->y(), hint.width(),
                       std::max(label->height(), hint.height()));
}

// The file's lines as 8-bit text in the locale's encoding, joined by line
// breaks; CR LF, LF and a lone CR all end a line.
QString ReadTextLines(QFile& file)
{
    QStringDecoder decode(QStringDecoder::System);
    QString text = decode(file.readAll());
    // CR LF is turned into LF before lone CRs are, or each CR LF would make two line breaks;
    // "a\r\nb\rc\n" becomes "a\nb\nc\n".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Only one final line break is dropped, so the editor shows no empty last line: "a\nb\nc\n"
    // ends as "a\nb\nc".
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

void SetAlignment(QTextEdit* memo, Qt::Alignment alignment)
{
    QTextCursor cursor(memo->document());
    // Selecting the whole document merges the alignment into every paragraph, not only the one at
    // the cursor.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(alignment);
    cursor.mergeBlockFormat(format);
}

} // namespace

TfrmAbout::TfrmAbout(QWidget* parent, const QString& programFile)
    : QDialog(parent), FProgramFile(programFile.isEmpty() ? ProgramFilePath() : programFile)
{
    setObjectName(QStringLiteral("frmAbout"));
    setFixedSize(494, 537);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);

    pnlMain = new QFrame(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    pnlMain->setGeometry(7, 8, 478, 484);
    pnlMain->setFrameStyle(QFrame::Box | QFrame::Sunken);

    pnlPict = new QFrame(pnlMain);
    pnlPict->setObjectName(QStringLiteral("pnlPict"));
    pnlPict->setGeometry(8, 9, 463, 113);
    pnlPict->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    ProgramIcon = new QLabel(pnlPict);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(3, 3, 459, 109);
    ProgramIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/pictures/banner.png")));

    lblCopyright = MakeBannerLabel(pnlPict, "lblCopyright", QRect(389, 12, 54, 13));
    QFont small = lblCopyright->font();
    small.setPixelSize(9);
    lblCopyright->setFont(small);
    lblProdname = MakeBannerLabel(pnlPict, "lblProdname", QRect(384, 37, 58, 13));
    lblVersion = MakeBannerLabel(pnlPict, "lblVersion", QRect(397, 52, 45, 13));
    // The placeholder captions stay when the version data cannot be read:
    // they get the room their text needs, as the version texts do.
    for (QLabel* label : {lblCopyright, lblProdname, lblVersion})
        SetRightAligned(label, label->text());

    mmReadMe = new QTextEdit(pnlMain);
    mmReadMe->setObjectName(QStringLiteral("mmReadMe"));
    mmReadMe->setGeometry(7, 128, 463, 347);
    mmReadMe->setReadOnly(true);
    mmReadMe->setAcceptRichText(false);
    mmReadMe->setLineWrapMode(QTextEdit::WidgetWidth);
    mmReadMe->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmReadMe->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette grey = mmReadMe->palette();
    grey.setColor(QPalette::Base, QColor(238, 238, 238));
    mmReadMe->setPalette(grey);

    OKButton = new QPushButton(this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(210, 500, 76, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    setTabOrder(mmReadMe, OKButton);
    // The captions are set before FormCreate, so the dialog is complete even when reading the
    // version data throws.
    retranslate();
    FormCreate();
}

TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::retranslate()
{
    setWindowTitle(tr("О программе"));
    OKButton->setText(tr("OK"));
}

void TfrmAbout::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void TfrmAbout::FormCreate()
{
    // The version object is made before the try, so VersionInfo() has an object to return even
    // when reading fails. A throw at any step keeps the labels already set, and the later ones
    // keep their placeholders.
    FVersionInfo = std::make_unique<TgsFileVersionInfo>();
    try {
        FVersionInfo->SetFileName(FProgramFile);
        SetRightAligned(lblCopyright, FVersionInfo->LegalCopyright());
        SetRightAligned(lblProdname, FVersionInfo->ProductName());
        SetRightAligned(lblVersion, FVersionInfo->FileVersion());
    } catch (...) {
        // Reported like any error of a handler; the box still opens, with
        // the placeholder captions.
        TAppErrors::HandleCurrentException();
    }
}

void TfrmAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Non-spontaneous show events come from show() or exec(). Shows from the window system, such
    // as a restore, neither reload the text nor move the dialog.
    if (!event->spontaneous())
        FormShow();
}

void TfrmAbout::FormShow()
{
    const QString readme = QFileInfo(FProgramFile).absolutePath() + QStringLiteral("/Readme.txt");
    QFile file(readme);
    if (file.open(QIODevice::ReadOnly)) {
        mmReadMe->setPlainText(ReadTextLines(file));
        SetAlignment(mmReadMe, Qt::AlignLeft);
    } else {
        mmReadMe->setPlainText(ReadmeMissing);
        SetAlignment(mmReadMe, Qt::AlignHCenter);
    }
    mmReadMe->setFocus();

    // The frame geometry includes the window frame, so centring it on the screen's available area
    // centres the whole window. With no screen, the dialog stays where it is.
    if (QScreen* where = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(where->availableGeometry().center());
        move(frame.topLeft());
    }
}

#include "batch/TBatchView.h"

#include "batch/TBatchRun.h"
#include "common/TErrors.h"
#include "session/TOutputStore.h"

TBatchView::TBatchView(TBatchRun& run) : FRun(run) {}

QStringList TBatchView::PaneLines(const QStringList& scriptLines)
{
    // The window's pane is a text document that the script's lines are put
    // into as one text, a line feed after each but the last (and after an
    // empty last line). The document starts a new block at each line end in
    // that text, a CR LF counting once; the runner sees the blocks, without a
    // last one that is empty.
    QString text = scriptLines.join(QLatin1Char('\n'));
    if (!scriptLines.isEmpty() && scriptLines.last().isEmpty())
        text += QLatin1Char('\n');
    QStringList blocks;
    QString block;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator || c == 0xFDD0 ||
            c == 0xFDD1) {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            blocks.append(block);
            block.clear();
        } else {
            block += text.at(i);
        }
    }
    if (!block.isEmpty())
        blocks.append(block);
    return blocks;
}

QString TBatchView::LastReceivedLine() const
{
    const qsizetype first = FOutput ? FOutput->FirstLine() : 0;
    for (qsizetype line = FOutput ? FOutput->LineCount() - 1 : -1; line >= first; --line) {
        const TOutputStore::TSpan span = FOutput->Line(line);
        if (!FOutput->Kept(span.Begin, span.End))
            break; // output the run no longer kept
        const QString text = FOutput->LineText(line);
        if (!text.isEmpty())
            return text.right(kShownLine);
    }
    return QString();
}

QString TBatchView::ScriptBoxText() const
{
    return FRun.CurrentScript();
}

QString TBatchView::EchoDevider() const
{
    return FRun.EchoDevider();
}

void TBatchView::StopTimeout()
{
    FRun.tmTimeOut.stop();
}

void TBatchView::StartTimeout()
{
    FRun.tmTimeOut.start();
}

void TBatchView::SetTimeoutInterval(int milliseconds)
{
    FRun.tmTimeOut.setInterval(milliseconds);
}

void TBatchView::PostQuitRequest()
{
    FRun.PostQuitRequest();
}

void TBatchView::ReportError(std::exception_ptr error)
{
    FRun.AppException(ErrorMessageOf(error));
}

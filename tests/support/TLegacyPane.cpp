/*
 * Rebuilds the old pane text. Chunk turns CR and in-chunk CR LF into LF and decodes each piece
 * with a decoder kept across chunks. Show then appends the result to FText and wraps any line
 * whose running length passes kMaxShownLine.
 */
#include "TLegacyPane.h"

namespace {
constexpr qsizetype kMaxShownLine = 8192;
}

TLegacyPane::TLegacyPane() : FDecoder(QStringConverter::System) {}

void TLegacyPane::Chunk(const QByteArray& chunk)
{
    QString pending;
    const qsizetype length = chunk.size();
    qsizetype from = 0;
    qsizetype end = chunk.indexOf('\r');
    if (end < 0)
        end = length;
    while (from < length) {
        pending += FDecoder.decode(QByteArrayView(chunk.constData() + from, end - from));
        if (end < length)
            pending += QLatin1Char('\n');
        from = end + 1;
        if (from >= length)
            break;
        // The LF is skipped only when it follows the CR inside this chunk; an LF at the start of
        // the next chunk adds a second line end.
        if (chunk[from] == '\n')
            ++from;
        end = chunk.indexOf('\r', from);
        if (end < 0)
            end = length;
    }
    Show(pending);
}

void TLegacyPane::Show(const QString& text)
{
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'), from);
        const qsizetype end = lineFeed < 0 ? text.size() : lineFeed;
        while (end - from > kMaxShownLine - FLastLineLength) {
            qsizetype cut = from + (kMaxShownLine - FLastLineLength);
            // Steps back one unit so that a surrogate pair is never split across the wrap.
            if (cut > from && text.at(cut).isLowSurrogate())
                --cut;
            FText += QStringView(text).mid(from, cut - from);
            FText += QLatin1Char('\n');
            FLastLineLength = 0;
            from = cut;
        }
        FText += QStringView(text).mid(from, end - from);
        FLastLineLength += end - from;
        from = end;
        if (lineFeed >= 0) {
            FText += QLatin1Char('\n');
            FLastLineLength = 0;
            from = lineFeed + 1;
        }
    }
}

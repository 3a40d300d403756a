#pragma once
// Recorded chunk sequences and the lines the output pane shows for them. Rows
// marked Mended show one line end where the pane used to show two (a line's
// CR and LF in two reads, or LF CR line ends); every other row shows what the
// pane always showed.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TPaneCase {
    const char* Name;
    QList<QByteArray> Chunks;
    QStringList Lines;
    bool Mended = false; // the pane shows one line end where it showed two
};

inline QString Utf8(const char* text)
{
    return QString::fromUtf8(text);
}

inline const QList<TPaneCase> kPaneCases = {
    {"CrLf", {"abc\r\ndef"}, {"abc", "def"}},
    {"LoneCr", {"a\rb"}, {"a", "b"}},
    {"CrCr", {"a\r\rb"}, {"a", "", "b"}},
    {"LoneLfIsALineBreak", {"abc\ndef"}, {"abc", "def"}},
    {"LfLf", {"a\n\nb"}, {"a", "", "b"}},
    {"LineEndAtTheEnd", {"abc\r\n"}, {"abc", ""}},
    {"TwoEmptyLines", {"\r\n\r\n"}, {"", "", ""}},
    {"CrLfLf", {"a\r\n\nb"}, {"a", "", "b"}},
    {"PromptWithoutLineEnd", {"line 1\r\nRouter#"}, {"line 1", "Router#"}},
    {"CharacterSplitBetweenChunks", {"caf\xc3", "\xa9 ok"}, {Utf8("café ok")}},
    {"FourByteCharacterInThreeChunks",
     {"x\xf0\x9f", "\x98", "\x80y\r\n"},
     {Utf8("x\xf0\x9f\x98\x80y"), ""}},
    {"InvalidByteShowsReplacement",
     {"a\xff"
      "b"},
     {Utf8("a\xef\xbf\xbd"
           "b")}},
    {"ManyChunksOneLine", {"ab", "cd", "", "ef\r", "\ngh"}, {"abcdef", "gh"}, true},
    {"CrAndLfInTwoReads", {"one\r", "\ntwo\r", "\nthree"}, {"one", "two", "three"}, true},
    {"LfCrLineEnds", {"one\n\rtwo\n\rthree"}, {"one", "two", "three"}, true},
    {"LfCrLfCr", {"a\n\r\n\rb"}, {"a", "", "b"}, true},
    {"LfThenCrInTwoReads", {"one\n", "\rtwo"}, {"one", "two"}, true},
    {"CrThenLfCrInTwoReads", {"a\r", "\n\rb"}, {"a", "", "b"}, true},
    {"OnlyEmptyChunks", {"", ""}, {}},
    {"LineLongerThanTheView",
     {QByteArray("interface GigabitEthernet0/1 ").repeated(20), "\r\nRouter#"},
     {QString("interface GigabitEthernet0/1 ").repeated(20), "Router#"}},
    {"LineOverTheLimitContinuesOnTheNext",
     {QByteArray(5000, 'x'), QByteArray(5000, 'y') + "\r\n"},
     {QString(5000, 'x') + QString(3192, 'y'), QString(1808, 'y'), ""}},
};

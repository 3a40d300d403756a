// The .ts sources of the language modules: every text of the English module
// is translated, and the Russian module maps every text to itself.
#include <QFile>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// One message of a .ts file with the context it sits in; Finished stays true unless its
// translation carries a type attribute.
struct TMessage {
    QString Context;
    QString Source;
    QString Comment;
    QString Translation;
    bool Finished = true;
};

// Reads the XML as a stream of start elements: the latest name element sets the context for the
// messages after it, each message element opens a new entry, and source, comment and translation
// fill the entry opened last. A file that cannot be opened or is not well-formed XML throws, which
// googletest reports as a failure of the test.
QList<TMessage> ReadMessages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QXmlStreamReader xml(&file);
    QList<TMessage> messages;
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("message"))
            messages.append({context, {}, {}, {}, true});
        else if (xml.name() == QLatin1String("source"))
            messages.last().Source = xml.readElementText();
        else if (xml.name() == QLatin1String("comment"))
            messages.last().Comment = xml.readElementText();
        else if (xml.name() == QLatin1String("translation")) {
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            // Any type attribute, such as type="unfinished", counts as not finished.
            messages.last().Finished = type.isEmpty();
            messages.last().Translation = xml.readElementText();
        }
    }
    if (xml.hasError())
        throw std::runtime_error(path.toStdString() + ": " + xml.errorString().toStdString());
    return messages;
}

// Context and source together identify a message in failure output.
QString Where(const TMessage& m)
{
    return m.Context + QStringLiteral(": ") + m.Source;
}

} // namespace

TEST(TranslationSources, EnglishTranslatesEveryTextAndRussianKeepsIt)
{
    const QString dir = QStringLiteral(VOLMARK_SOURCE_DIR "/translations/");
    const QList<TMessage> english = ReadMessages(dir + QStringLiteral("volmark_en.ts"));
    const QList<TMessage> russian = ReadMessages(dir + QStringLiteral("volmark_ru.ts"));
    ASSERT_FALSE(english.isEmpty());
    // Messages are paired by position, so both files must list them in the same order; the loop
    // then checks each pair.
    ASSERT_EQ(english.size(), russian.size());

    QStringList resourceNumbers;
    for (qsizetype i = 0; i < english.size(); ++i) {
        const TMessage& en = english[i];
        const TMessage& ru = russian[i];
        EXPECT_EQ(Where(en), Where(ru));
        EXPECT_TRUE(en.Finished && !en.Translation.isEmpty()) << Where(en).toStdString();
        EXPECT_TRUE(ru.Finished) << Where(ru).toStdString();
        // The Russian module translates each text into itself.
        EXPECT_EQ(ru.Translation, ru.Source) << Where(ru).toStdString();
        // A "%s" placeholder survives the translation.
        EXPECT_EQ(en.Translation.count(QLatin1String("%s")), en.Source.count(QLatin1String("%s")))
            << Where(en).toStdString();
        // In this context the comment holds a resource number; after sorting, the list must be
        // exactly these seven, so a number missing, repeated or added fails.
        if (en.Context == QLatin1String("TResourceStrings"))
            resourceNumbers << en.Comment;
    }
    resourceNumbers.sort();
    EXPECT_EQ(resourceNumbers,
              (QStringList{"65061", "65062", "65063", "65064", "65065", "65066", "65067"}));
}

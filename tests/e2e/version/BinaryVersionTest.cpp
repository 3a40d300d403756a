// What the build puts into and beside the volmark executable: its version
// block, the two language modules and Readme.txt.
#include "version/TgsFileVersionInfo.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

QString Beside(const char* name)
{
    // Names are resolved against the folder that holds the built executable, not the working
    // folder, so only files the build placed next to the binary count. VOLMARK_BINARY is a
    // preprocessor macro that expands to the executable's path.
    return QFileInfo(QStringLiteral(VOLMARK_BINARY)).absolutePath() + QLatin1Char('/') +
           QLatin1String(name);
}

} // namespace

TEST(BinaryVersion, TheExecutableCarriesItsVersionData)
{
    TgsFileVersionInfo info;
    info.SetFileName(QStringLiteral(VOLMARK_BINARY));
    // A nonzero size is checked first, so a missing version block shows up as its own failure and
    // not only as the empty fields below.
    EXPECT_GT(info.InfoSize(), 0);
    EXPECT_EQ(info.Translation(), QStringLiteral("041904E3"));
    EXPECT_EQ(info.ProductName(), QStringLiteral("Volmark"));
    EXPECT_EQ(info.InternalName(), QStringLiteral("volmark"));
    EXPECT_EQ(info.OriginalFilename(), QStringLiteral("volmark"));
    // File version = product version (the project's) + "." + build number.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                    .match(info.ProductVersion())
                    .hasMatch())
        << info.ProductVersion().toStdString();
    EXPECT_EQ(info.FileVersion(), info.ProductVersion() + QLatin1Char('.') + info.GetBuildOnly());
    for (const QString& text : {info.CompanyName(), info.FileDescription(), info.LegalCopyright(),
                                info.Comments(), info.GetBuildOnly()}) {
        // Both an empty text and the literal "n/a" count as a field that was not filled in.
        EXPECT_FALSE(text.isEmpty());
        EXPECT_NE(text, QStringLiteral("n/a"));
    }
}

TEST(BinaryVersion, LanguageModulesAndReadmeLieBesideTheExecutable)
{
    EXPECT_TRUE(QFileInfo(Beside("Readme.txt")).isFile());

    QTranslator english;
    // ASSERT stops the test here, since every translate call after a failed load would fail with a
    // less telling message.
    ASSERT_TRUE(english.load(Beside("volmark.ENU")));
    EXPECT_EQ(english.translate("TfrmProperty", "Сохранить"), QStringLiteral("Save"));
    // The third argument is the disambiguation, so this entry is found only under the context, the
    // source text and that comment together.
    EXPECT_EQ(english.translate("TResourceStrings", "Пароль меньше 3-х символов!", "65062"),
              QStringLiteral("The password is shorter than 3 characters!"));

    QTranslator russian;
    ASSERT_TRUE(russian.load(Beside("volmark.RUS")));
    // The Russian module maps the source texts to themselves, so loading it gives back exactly the
    // strings the code holds.
    EXPECT_EQ(russian.translate("TfrmProperty", "Сохранить"), QStringLiteral("Сохранить"));
    EXPECT_EQ(russian.translate("TResourceStrings", "Пароль меньше 3-х символов!", "65062"),
              QStringLiteral("Пароль меньше 3-х символов!"));
}

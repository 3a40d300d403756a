/*
 * Checks that the language table maps numeric identifiers to three-letter abbreviations, giving an
 * empty one for unknown numbers such as 0 and -1, and finds a locale name, and that the Russian
 * delete confirmation inserts a script name as typed.
 */
#include "lang/TLanguageTable.h"
#include "lang/TResourceStrings.h"

#include <gtest/gtest.h>

TEST(LanguageTable, KnowsTheCommonIdentifiers)
{
    const struct {
        int id;
        const char* abbreviation;
    } cases[] = {{1033, "ENU"}, {1049, "RUS"}, {2057, "ENG"}, {1031, "DEU"}, {1036, "FRA"},
                 {1058, "UKR"}, {0, ""},       {1, ""},       {9999, ""},    {-1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(LanguageAbbreviation(c.id), QLatin1String(c.abbreviation)) << c.id;
    ASSERT_NE(FindLanguage(1049), nullptr);
    EXPECT_STREQ(FindLanguage(1049)->LocaleName, "ru_RU");
}

TEST(ResourceStrings, DeleteConfirmationNamesTheScriptAsTyped)
{
    // The name is followed by a space and a question mark.
    EXPECT_EQ(TResourceStrings::ConfirmDeleteScript(QStringLiteral("r1")),
              QStringLiteral("Вы действительно хотите удалить скрипт r1 ?"));
    // The name is never read as a format.
    EXPECT_EQ(TResourceStrings::ConfirmDeleteScript(QStringLiteral("%s %1 %%")),
              QStringLiteral("Вы действительно хотите удалить скрипт %s %1 %% ?"));
}

#pragma once
// A test fixture with a program path in a temporary folder, so that tests
// choose which language modules lie "beside the program"; it puts the
// program's own texts back afterwards.

#include "TLanguageModule.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

class TLanguageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetResourceModule(nullptr);
        SetLanguageModuleBase(FDir.FilePath(QStringLiteral("volmark")));
    }
    void TearDown() override
    {
        SetResourceModule(nullptr);
        SetLanguageModuleBase(QString());
    }

    // Copies a module the build made (volmark.ENU or volmark.RUS) beside the
    // test's program under the given extension.
    void Provide(const char* builtModule, const char* asExtension)
    {
        const QString from = QStringLiteral(VOLMARK_MODULE_DIR "/") + QLatin1String(builtModule);
        const QString to = FDir.FilePath(QStringLiteral("volmark.") + QLatin1String(asExtension));
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
    }
    void ProvideBoth()
    {
        Provide("volmark.ENU", "ENU");
        Provide("volmark.RUS", "RUS");
    }

    TTempWorkDir FDir;
};

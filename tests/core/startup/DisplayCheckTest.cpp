// Whether the window may open: the display variables a person's session sets,
// or a platform chosen explicitly.
#include "startup/TDisplayCheck.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

namespace {

const char* const kVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// Clears the display variables for one test and puts them back after it.
class DisplayCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : kVariables) {
            FSaved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qunsetenv(name);
        }
    }
    void TearDown() override
    {
        for (const TSaved& s : FSaved) {
            if (s.WasSet)
                qputenv(s.Name, s.Value);
            else
                qunsetenv(s.Name);
        }
    }

private:
    struct TSaved {
        const char* Name;
        bool WasSet;
        QByteArray Value;
    };
    std::vector<TSaved> FSaved;
};

} // namespace

TEST_F(DisplayCheck, FollowsTheDisplayVariables)
{
    struct {
        const char* Display;
        const char* Wayland;
        const char* Platform;
        bool Available;
    } const cases[] = {
        {nullptr, nullptr, nullptr, false},    // ssh without forwarding, cron, a container
        {":0", nullptr, nullptr, true},        // X11
        {nullptr, "wayland-0", nullptr, true}, // Wayland
        {nullptr, nullptr, "offscreen", true}, // a platform chosen on purpose
        {"", "", "", false},                   // set but empty is unset
        {"", nullptr, "xcb", true},
    };
    for (const auto& c : cases) {
        const char* values[] = {c.Display, c.Wayland, c.Platform};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                qputenv(kVariables[i], values[i]);
            else
                qunsetenv(kVariables[i]);
        }
        const std::string label = std::string("DISPLAY=") + (c.Display ? c.Display : "(unset)") +
                                  " WAYLAND_DISPLAY=" + (c.Wayland ? c.Wayland : "(unset)") +
                                  " QT_QPA_PLATFORM=" + (c.Platform ? c.Platform : "(unset)");
        EXPECT_EQ(DisplayAvailable(), c.Available) << label;
        EXPECT_EQ(RequireDisplay(), c.Available) << label;
    }
}

TEST(NoDisplayMessage, IsOneLineThatShowsTheUnattendedWay)
{
    const QString message = NoDisplayMessage();
    EXPECT_FALSE(message.contains(QLatin1Char('\n')));
    EXPECT_TRUE(message.startsWith(QStringLiteral("volmark: "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("volmark NAME"))) << message.toStdString();
}

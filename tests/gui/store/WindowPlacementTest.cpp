// The window's place, size and pane split, kept per working folder in
// State/Window.ini: restored at the next start, and a place no screen shows
// any more falls back to the default placement.
#include "StoreWindowFixture.h"
#include "TWindowPlacement.h"

#include <QFileInfo>
#include <QScreen>
#include <QSplitter>

#include <sys/stat.h>

namespace {

// Where a saved geometry goes, for the screens there are now.
TEST(WindowPlacementFit, SavedPlaceOrTheDefault)
{
    const QRect laptop(0, 0, 1280, 800);
    const QRect right(1280, 0, 1920, 1080);
    const QSize minimum(592, 380);
    // Worked cases: a 900-wide window at x 1000 on the 1280-wide screen shows 280 pixels and is
    // kept, while one at x 1250 shows 30 and falls back. A 2500×1400 place is cut to the 1280×800
    // screen, and a 100×50 one grows to the 592×380 minimum at the same corner.
    const struct {
        const char* Name;
        QRect Saved;
        QList<QRect> Screens;
        std::optional<QRect> Placed;
    } cases[] = {
        {"OnTheScreen", {100, 80, 900, 600}, {laptop}, QRect(100, 80, 900, 600)},
        {"PartlyOffToTheRightCaptionShown",
         {1000, 100, 900, 600},
         {laptop},
         QRect(1000, 100, 900, 600)},
        {"OnTheSecondScreen", {1500, 200, 1000, 700}, {laptop, right}, QRect(1500, 200, 1000, 700)},
        {"SecondScreenGone", {1500, 200, 1000, 700}, {laptop}, std::nullopt},
        {"CaptionAboveTheScreen", {100, -500, 900, 600}, {laptop}, std::nullopt},
        {"OnlyAFewPixelsShown", {1250, 100, 900, 600}, {laptop}, std::nullopt},
        {"LeftOfEveryScreen", {-3000, 100, 900, 600}, {laptop, right}, std::nullopt},
        {"LargerThanTheScreenNow", {0, 0, 2500, 1400}, {laptop}, QRect(0, 0, 1280, 800)},
        {"SmallerThanTheWindowMayBe", {10, 10, 100, 50}, {laptop}, QRect(10, 10, 592, 380)},
        {"NoScreen", {10, 10, 900, 600}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TWindowPlacement::Fit(c.Saved, c.Screens, minimum), c.Placed);
    }
}

// What the file holds is data: values out of range or malformed are left out.
TEST(WindowPlacementFile, TextReadBackAndBadValuesLeftOut)
{
    TWindowPlacement placement;
    placement.Geometry = QRect(-20, 40, 900, 600);
    placement.Maximized = true;
    placement.Splitter = {250, 630};
    // Keys come under [Window] in a fixed order, one per line with LF; Maximized is written as 1.
    EXPECT_EQ(placement.ToText(),
              "[Window]\nGeometry=-20,40,900,600\nMaximized=1\nSplitter=250,630\n");
    const TWindowPlacement read = TWindowPlacement::FromText(placement.ToText());
    EXPECT_EQ(read.Geometry, placement.Geometry);
    EXPECT_TRUE(read.Maximized);
    EXPECT_EQ(read.Splitter, placement.Splitter);

    // Each text holds one bad value: an empty text, binary bytes, the wrong section, a zero width,
    // a missing or non-numeric field, a width too large for an int, a negative split or a third
    // split value. Each read gives no geometry, no maximized flag and no split.
    for (const char* text :
         {"", "garbage\x01\xff", "[Other]\nGeometry=1,2,800,600\n",
          "[Window]\nGeometry=1,2,0,600\n", "[Window]\nGeometry=1,2,800\n",
          "[Window]\nGeometry=1,2,800,x\n", "[Window]\nGeometry=1,2,99999999999,600\n",
          "[Window]\nSplitter=-5,600\n", "[Window]\nSplitter=1,2,3\n"}) {
        SCOPED_TRACE(text);
        const TWindowPlacement bad = TWindowPlacement::FromText(text);
        EXPECT_FALSE(bad.Geometry);
        EXPECT_FALSE(bad.Maximized);
        EXPECT_TRUE(bad.Splitter.isEmpty());
    }
}

// Adds helpers that let a window save a chosen placement and that report the placement a new
// window gets.
class WindowPlacement : public StoreWindow {
protected:
    // The window as a person leaves it: resized, moved, the split dragged,
    // then closed with its close box.
    void LeaveWindow(const QRect& geometry, int commandPaneWidth)
    {
        auto w = MakeWindow();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->setGeometry(geometry);
        QSplitter* splitter = Ui(*w).Splitter1;
        // The first pane gets commandPaneWidth and the second gets the rest of the splitter's
        // current width.
        splitter->setSizes({commandPaneWidth, splitter->width() - commandPaneWidth});
        ASSERT_TRUE(w->close());
    }

    // Builds a window with its own key ring in the same working folder, so it reads the same
    // placement file. Called while no file exists, it gives the default placement.
    static QRect DefaultGeometry()
    {
        TKeyRing keys;
        TfrmVolmark fresh(keys);
        return fresh.geometry();
    }
};

TEST_F(WindowPlacement, RestoredAtTheNextStartAndOffScreenFallsBack)
{
    // The primary screen's available area, used to build places on and off it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect defaultGeometry = DefaultGeometry();
    {
        auto w = MakeWindow();
        w->show();
        ASSERT_TRUE(w->close());
    }
    const QByteArray state = ReadFileBytes(QStringLiteral("State/AppState.xml"));
    const QRect left(screen.x() + 30, screen.y() + 40, 700, 450);
    LeaveWindow(left, 300);
    // Placement is saved only to its own file; AppState.xml stays byte for byte the same.
    EXPECT_EQ(ReadFileBytes(QStringLiteral("State/AppState.xml")), state)
        << "the state file keeps its settings and nothing else";

    const QString file = TWindowPlacement::FileName();
    ASSERT_TRUE(QFileInfo::exists(file));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "as every file the program creates";
    EXPECT_TRUE(ReadFileBytes(file).contains("Geometry=" + QByteArray::number(left.x()) + "," +
                                             QByteArray::number(left.y()) + ",700,450\n"))
        << ReadFileBytes(file).toStdString();

    {
        auto w = MakeWindow();
        // Placement is applied when the window is built, before show.
        EXPECT_EQ(w->geometry(), left) << "restored before it is shown";
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        EXPECT_EQ(w->geometry(), left);
        EXPECT_EQ(Ui(*w).Splitter1->sizes().value(0), 300);
    }

    const struct {
        const char* Name;
        QByteArray Text;
        std::optional<QRect> Expected; // none: the default placement
    } starts[] = {
        {"OffScreen", "[Window]\nGeometry=20000,15000,700,450\nSplitter=300,300\n", std::nullopt},
        {"CaptionAboveTheScreen",
         "[Window]\nGeometry=" + QByteArray::number(screen.x() + 30) + "," +
             QByteArray::number(screen.y() - 2000) + ",700,450\n",
         std::nullopt},
        {"Garbage", QByteArray(1, '\0') + "\xff[Window]\nGeometry=a,b,c,d\n", std::nullopt},
        {"NoFile", QByteArray(), std::nullopt},
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.Name);
        // Every start begins from no file. NoFile uses a null QByteArray and so writes nothing,
        // while the other texts are written.
        QFile::remove(file);
        if (!s.Text.isNull())
            WriteFileBytes(file, s.Text);
        auto w = MakeWindow();
        EXPECT_EQ(w->geometry(), s.Expected.value_or(defaultGeometry));
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // frameGeometry includes the caption, so the check ensures some of the window lies within
        // the available screen area.
        EXPECT_TRUE(screen.intersects(w->frameGeometry())) << "the window can be seen";
        EXPECT_EQ(FErrors, QStringList());
    }
}

// A link in the file's place is not written through; the window still closes.
TEST_F(WindowPlacement, LinkInThePlaceOfTheFileIsLeftAlone)
{
    WriteFileBytes(QStringLiteral("elsewhere.txt"), "keep");
    // The link sits in the placement file's folder, so "../elsewhere.txt" resolves to the file in
    // the working folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("../elsewhere.txt"), TWindowPlacement::FileName()));
    LeaveWindow(QRect(30, 40, 700, 450), 300);
    EXPECT_EQ(ReadFileBytes(QStringLiteral("elsewhere.txt")), "keep");
    // The save neither follows the link nor replaces it.
    EXPECT_TRUE(QFileInfo(TWindowPlacement::FileName()).isSymLink());
    EXPECT_EQ(FErrors, QStringList());
    auto w = MakeWindow(); // and nothing is read through it
    // Both windows meet the same link, so equal geometry shows that nothing was read through it.
    EXPECT_EQ(w->geometry(), DefaultGeometry());
}

} // namespace

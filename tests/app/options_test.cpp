#include "app/options.h"

#include <gtest/gtest.h>

namespace {

using app::Mode;

struct Accepted {
    QStringList args;
    Mode mode;
    QString dataDir;
    int cycles;
    int ports;
    bool verbose = false;
};

class AcceptedLine : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedLine, Parses)
{
    const Accepted c = GetParam();
    const auto parsed = app::parseOptions(c.args);
    ASSERT_TRUE(std::holds_alternative<app::Options>(parsed))
        << std::get<app::UsageError>(parsed).message.toStdString();
    const app::Options& o = std::get<app::Options>(parsed);
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.dataDir, c.dataDir);
    EXPECT_EQ(o.cycles, c.cycles);
    EXPECT_EQ(static_cast<int>(o.ports.size()), c.ports);
    EXPECT_EQ(o.verbose, c.verbose);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedLine,
    ::testing::Values(
        Accepted{{}, Mode::Window, "", 0, 0},
        Accepted{{"--data-dir", "/srv/vt"}, Mode::Window, "/srv/vt", 0, 0},
        Accepted{
            {"--port", "COM3=/dev/pts/4", "--port", "COM20=/dev/ttyUSB0"}, Mode::Window, "", 0, 2},
        Accepted{{"--headless", "--connect"}, Mode::HeadlessConnect, "", 0, 0},
        Accepted{{"--connect", "--headless"}, Mode::HeadlessConnect, "", 0, 0},
        Accepted{{"--headless", "--connect", "--cycles", "3", "--data-dir", "d"},
                 Mode::HeadlessConnect,
                 "d",
                 3,
                 0},
        Accepted{{"--headless", "--search", "--port", "COM1=/dev/pts/9"},
                 Mode::HeadlessSearch,
                 "",
                 0,
                 1},
        Accepted{{"--verbose", "--headless", "--connect"}, Mode::HeadlessConnect, "", 0, 0, true},
        Accepted{{"--headless", "--connect", "--cycles", "2147483647"},
                 Mode::HeadlessConnect,
                 "",
                 2147483647,
                 0},
        // Help wherever it stands, whatever else the line holds.
        Accepted{{"--help"}, Mode::Help, "", 0, 0},
        Accepted{{"--help", "--headless"}, Mode::Help, "", 0, 0},
        Accepted{{"--headless", "--connect", "-h"}, Mode::Help, "", 0, 0},
        Accepted{{"--data-dir", "d", "--help", "--cycles", "0"}, Mode::Help, "", 0, 0}));

TEST(Options, TakesTheSettingsCommands)
{
    struct Case {
        QStringList args;
        Mode mode;
    };
    for (const Case& c :
         {Case{{"--headless", "--settings-read", "A1000001", "--code", "1234", "--file", "a.bin"},
               Mode::SettingsRead},
          Case{{"--file", "a.bin", "--settings-write", "A1000001", "--headless", "--code", "1234",
                "--port", "COM1=/dev/pts/3"},
               Mode::SettingsWrite}}) {
        const auto parsed = app::parseOptions(c.args);
        ASSERT_TRUE(std::holds_alternative<app::Options>(parsed))
            << std::get<app::UsageError>(parsed).message.toStdString();
        const app::Options& o = std::get<app::Options>(parsed);
        EXPECT_EQ(o.mode, c.mode);
        EXPECT_EQ(o.serial, QStringLiteral("A1000001"));
        EXPECT_EQ(o.code, QStringLiteral("1234"));
        EXPECT_EQ(o.file, QStringLiteral("a.bin"));
    }
}

TEST(Options, KeepsThePortMappings)
{
    const auto parsed = app::parseOptions({"--port", "COM3=/dev/pts/4", "--port", "com7=/dev/x=y"});
    ASSERT_TRUE(std::holds_alternative<app::Options>(parsed));
    const auto& ports = std::get<app::Options>(parsed).ports;
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].comPort, 3);
    EXPECT_EQ(ports[0].path, QStringLiteral("/dev/pts/4"));
    EXPECT_EQ(ports[1].comPort, 7);
    EXPECT_EQ(ports[1].path, QStringLiteral("/dev/x=y"));
}

TEST(Options, KeepsTheDatabaseURL)
{
    const QString url = QStringLiteral("postgresql://veltrano@db1:5433/site");
    const auto parsed = app::parseOptions({"--headless", "--database", url, "--connect"});
    ASSERT_TRUE(std::holds_alternative<app::Options>(parsed));
    EXPECT_EQ(std::get<app::Options>(parsed).database, url);
    EXPECT_EQ(std::get<app::Options>(app::parseOptions({})).database, QString())
        << "without it: the file in the data folder";
}

struct Refused {
    QStringList args;
    const char* why; // a word the message must contain
};

class RefusedLine : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedLine, IsBadUsage)
{
    const Refused c = GetParam();
    const auto parsed = app::parseOptions(c.args);
    ASSERT_TRUE(std::holds_alternative<app::UsageError>(parsed)) << c.args.join(' ').toStdString();
    const QString message = std::get<app::UsageError>(parsed).message;
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.why))) << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedLine,
    ::testing::Values(Refused{{"--quiet"}, "unknown"}, Refused{{"data"}, "unknown"},
                      Refused{{"--data-dir"}, "--data-dir"},
                      Refused{{"--data-dir", ""}, "--data-dir"},
                      Refused{{"--data-dir", "a", "--data-dir", "b"}, "twice"},
                      Refused{{"--port"}, "--port"}, Refused{{"--port", "/dev/pts/4"}, "COMn=PATH"},
                      Refused{{"--port", "COM0=/dev/pts/4"}, "1 to 20"},
                      Refused{{"--port", "COM21=/dev/pts/4"}, "1 to 20"},
                      Refused{{"--port", "COM2="}, "empty"},
                      Refused{{"--port", "COM2=/a", "--port", "COM2=/b"}, "twice"},
                      Refused{{"--headless"}, "--search or --connect"},
                      Refused{{"--connect"}, "--headless"}, Refused{{"--search"}, "--headless"},
                      Refused{{"--headless", "--search", "--connect"}, "exclude"},
                      Refused{{"--headless", "--connect", "--connect"}, "twice"},
                      Refused{{"--headless", "--search", "--cycles", "2"}, "--cycles"},
                      Refused{{"--cycles", "2"}, "--cycles"},
                      Refused{{"--headless", "--connect", "--cycles"}, "positive"},
                      Refused{{"--headless", "--connect", "--cycles", "0"}, "positive"},
                      Refused{{"--headless", "--connect", "--cycles", "-1"}, "positive"},
                      Refused{{"--headless", "--connect", "--cycles", "+2"}, "positive"},
                      Refused{{"--headless", "--connect", "--cycles", "2x"}, "positive"},
                      Refused{{"--headless", "--connect", "--cycles", "٣"}, "positive"},
                      Refused{{"--headless", "--connect", "--cycles", "99999999999"},
                              "99999999999 is too large: at most 2147483647"},
                      Refused{{"--headless", "--connect", "--cycles", "2147483648"}, "too large"},
                      Refused{{"--database"}, "--database"}, Refused{{"--database", ""}, "empty"},
                      Refused{{"--database", "postgresql://u:secret@db1/site"}, "PGPASSWORD"},
                      Refused{{"--database", "host=db1 dbname"}, "cannot read"},
                      Refused{{"--database", "host=a", "--database", "host=b"}, "twice"}));

INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedLine,
    ::testing::Values(
        Refused{{"--settings-read", "A1", "--code", "1234", "--file", "f"}, "--headless"},
        Refused{{"--headless", "--settings-read", "A1", "--file", "f"}, "--code"},
        Refused{{"--headless", "--settings-write", "A1", "--code", "1234"}, "--file"},
        Refused{{"--headless", "--settings-read"}, "serial number"},
        Refused{{"--headless", "--settings-read", "A1", "--code", "1", "--file"}, "--file"},
        Refused{{"--headless", "--settings-read", "A1", "--settings-write", "A1", "--code", "1",
                 "--file", "f"},
                "exclude"},
        Refused{{"--headless", "--search", "--settings-read", "A1", "--code", "1", "--file", "f"},
                "exclude"},
        Refused{{"--headless", "--connect", "--code", "1234"}, "--code"}));

} // namespace

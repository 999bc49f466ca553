// What a script gets from korvex-firmware: with --json every command prints one JSON document on
// stdout, a failure an "error" object with its exit status and sentence; and an upgrade started at
// a terminal asks before it sends, while --yes and a pipe are never asked.

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <functional>

#include "CliProgramTest.h"
#include "support/FwrSamples.h"
#include "virtual_printer/PseudoTerminal.h"

// Runs the program as a child process and checks what its caller gets back. The first test goes
// through a table of commands, adds --json to each and parses stdout: a row with a check has its
// document inspected, a row without one must yield an error object. The second drives the process
// by hand, because it has to answer a question while the program is still running. Both use the
// fixture's process and its virtual printer, so what one row leaves behind, such as the child's
// setup or the printer's counters, has to be reset or allowed for by the next.
TEST_F(CliProgram, EveryCommandSpeaksJsonOnSuccessAndOnFailure) {
    PlugIn();
    const QByteArray image = fwr_samples::FirmwareLikeImage(50000);
    const QString file = WriteFile("fw.bin", image);
    const QString recording = files.filePath("id.jsonl");
    // The redact row further down needs a genuine recording, so one is made first by a real run.
    // The notes file beside it holds valid JSON but is no recording, and redact must end with
    // status 1 on it.
    ASSERT_EQ(Run({"--record", recording, "id"}).status, 0);
    const QString notRecording = WriteFile("notes.jsonl", "{}\n");
    const QString sha256 =
        QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());

    using Check = std::function<void(const QJsonDocument&)>;
    // The returned check outlives this call, so it keeps its own copy of the pointer. That works
    // because the keys passed in are string literals, which last as long as the program.
    const auto has = [](const char* key) -> Check {
        return [key](const QJsonDocument& document) {
            EXPECT_TRUE(document.object().contains(key)) << key;
        };
    };
    const Check array = [](const QJsonDocument& document) { EXPECT_TRUE(document.isArray()); };
    // A row's check, not its status, decides how its document is read. Inventory of an unknown
    // printer shows why: it ends with status 3 and still prints an array, so it carries a check,
    // while the other failing rows leave theirs empty.
    const struct {
        QStringList arguments;
        int status;
        Check check;  // for a success; a failure's document is its error object
    } cases[] = {
        {{"list"}, 0, array},
        {{"id"}, 0, has("identity")},
        {{"inventory"}, 0, array},
        {{"upgrade", file},
         0,
         [&](const QJsonDocument& document) {
             const QJsonObject printer = document["printers"][0].toObject();
             EXPECT_EQ(printer.value("outcome"), "completed");
             EXPECT_EQ(printer.value("sha256"), sha256);
             EXPECT_EQ(printer.value("sentBytes").toInteger(), image.size());
             EXPECT_FALSE(printer.value("time").toString().isEmpty());
         }},
        {{"set-language", "2"}, 0, has("request")},
        {{"print-page", "1"}, 0, has("request")},
        {{"set-sleep", "5"},
         0,
         [](const QJsonDocument& document) {
             EXPECT_EQ(document["request"]["value"], 5);
             EXPECT_FALSE(document["reply"].toString().isEmpty());
         }},
        {{"history"}, 0, array},
        {{"redact", recording}, 0, has("serialNumbers")},
        {{"inspect", file}, 0, has("kind")},
        {{"help"}, 0, has("help")},
        {{"--version"}, 0, has("version")},
        {{"--printer", "VP999999", "id"}, 3, {}},
        {{"--printer", "VP999999", "inventory"}, 3, array},
        {{"upgrade", files.filePath("missing.bin")}, 6, {}},
        {{"inspect", files.filePath("missing.bin")}, 6, {}},
        {{"--printer", "VP999999", "set-language", "2"}, 3, {}},
        {{"--printer", "VP999999", "print-page", "1"}, 3, {}},
        {{"--printer", "VP999999", "set-sleep", "5"}, 3, {}},
        {{"redact", notRecording}, 1, {}},
        {{"help", "frobnicate"}, 2, {}},
        {{"set-sleep", "256"}, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome run = Run(c.arguments + QStringList{"--json"});
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        const QJsonDocument document = Json(run.out);
        if (c.check) {
            c.check(document);
            continue;
        }
        const QJsonObject error = document["error"].toObject();
        EXPECT_EQ(error.value("exitStatus"), c.status);
        // The sentence stderr said.
        const QString message = error.value("message").toString();
        // An empty message would be found in any text, so the search below proves something only
        // after this check. That search takes the first 40 characters, and the ends of the two
        // sentences are not compared.
        EXPECT_FALSE(message.isEmpty());
        EXPECT_TRUE(QString::fromLocal8Bit(run.err).contains(message.left(40)))
            << message.toStdString();
    }
}

// The upgrade at a terminal (standard input and standard error on a pseudo-terminal): what is
// typed decides whether anything is sent; --yes never asks, and neither does a pipe.
TEST_F(CliProgram, AnUpgradeAtATerminalAsksFirst) {
    PlugIn();
    const QByteArray image = fwr_samples::FirmwareLikeImage(50000);
    const QString file = WriteFile("fw.bin", image);
    const struct {
        const char* name;
        bool terminal;
        QStringList options;
        const char* answer;  // null: no question is expected
        int status;
        bool sent;
    } cases[] = {
        {"no", true, {}, "n\n", 1, false},       {"nothing but Enter", true, {}, "\n", 1, false},
        {"yes", true, {}, "y\n", 0, true},       {"--yes", true, {"--yes"}, nullptr, 0, true},
        {"a pipe", false, {}, nullptr, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        printer.ClearRecords();
        // The transfer is measured as the difference from this count, taken before the program
        // starts.
        const qint64 before = printer.FirmwareByteCount();
        PseudoTerminal terminal;
        ASSERT_TRUE(terminal.IsOpen()) << terminal.Error().toStdString();
        const std::string slave = terminal.SlavePath().toStdString();
        if (c.terminal) {
            // Runs in the child between fork and exec, where only async-signal-safe calls are
            // allowed. The path is therefore turned into a std::string beforehand and captured by
            // value. Standard output stays on its pipe, O_NOCTTY keeps the terminal from becoming
            // the controlling one, and a failed setup ends with 99, a status no row expects.
            process.setChildProcessModifier([slave] {
                const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
                if (fd < 0 || dup2(fd, STDIN_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0)
                    _exit(99);
                close(fd);
            });
        } else {
            // The same process object serves every row, so the modifier of the row before must be
            // removed. Otherwise the pipe case would run on a terminal too.
            process.setChildProcessModifier({});
        }
        QByteArray screen;
        // Reads until nothing is left at the moment. This relies on a master that does not block,
        // or the loop below could not get back to watching the process.
        const auto drain = [&] {
            char chunk[4096];
            for (ssize_t n; (n = read(terminal.Master(), chunk, sizeof chunk)) > 0;)
                screen.append(chunk, n);
        };
        Start(QStringList{"upgrade", file} + c.options);
        bool answered = false;
        // Each turn waits up to 20 ms for the exit and then empties the terminal, so the program
        // cannot get stuck writing into a full buffer.
        while (!process.waitForFinished(20)) {
            drain();
            // The question stays in the collected screen text, so without the flag the answer
            // would be typed again on every turn.
            if (c.answer && !answered && screen.contains("Send it? [y/N] ")) {
                ASSERT_EQ(write(terminal.Master(), c.answer, strlen(c.answer)),
                          ssize_t(strlen(c.answer)));
                answered = true;
            }
        }
        // Picks up what the program wrote between the last turn and its exit.
        drain();
        const QByteArray err = c.terminal ? screen : process.readAllStandardError();
        EXPECT_EQ(process.exitCode(), c.status) << err.toStdString();
        EXPECT_EQ(err.contains("Send it? [y/N]"), c.answer != nullptr) << err.toStdString();
        if (c.answer) {
            // What it is about to do, before it asks.
            EXPECT_TRUE(err.contains("About to send the firmware file"));
            EXPECT_TRUE(err.contains("serial VP000001  model 7A21  firmware V2.0.17"));
        }
        // What the program wrote may still be on its way through the printer's terminal.
        while (devices[0]->WaitForReceived(devices[0]->ReceivedCount() + 1,
                                           std::chrono::milliseconds(200))) {
        }
        EXPECT_EQ(printer.FirmwareByteCount() - before, c.sent ? image.size() : 0);
        EXPECT_EQ(err.contains("Sending data has started."), c.sent);
    }
}

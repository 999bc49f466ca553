#include "cli/PrinterThreads.h"

#include <exception>
#include <thread>
#include <vector>

#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/StopSignals.h"
#include "core/Errors.h"

void RunOnEach(qsizetype count, const std::function<void(qsizetype index)>& work) {
    std::vector<std::thread> threads;
    threads.reserve(size_t(count));
    for (qsizetype index = 0; index < count; ++index)
        threads.emplace_back([&work, index] { work(index); });
    for (std::thread& thread : threads) thread.join();
}

PrinterContext PrinterContextFor(const PrinterContext& program, const QString& label) {
    PrinterContext context = program;
    const LogSink prefixed = [label](const QString& line) {
        // An empty line stands for a trace, which the console shows by itself.
        if (!line.isEmpty())
            WriteLogLine(label + QStringLiteral(": ") + line);
    };
    context.run.log = prefixed;
    context.run.logElsewhere = prefixed;
    context.run.waitHook = nullptr;
    return context;
}

CaughtFailure CurrentFailure() {
    try {
        throw;
    } catch (const PrinterAnswerError& error) {
        return {kExitNoAnswer, error.Sentence()};
    } catch (const CommandStopped& stopped) {
        return {StopSignal() != 0 ? ExitStatusForSignal(StopSignal()) : int(kExitFailure),
                stopped.Text()};
    } catch (const PrinterSilenceError& silence) {
        return {kExitNoAnswer,
                QStringLiteral("the printer did not answer: %1").arg(silence.Text())};
    } catch (const CommandError& error) {
        return {kExitFailure, error.Text()};
    } catch (const std::exception& error) {
        return {kExitFailure, QString::fromLocal8Bit(error.what())};
    }
}

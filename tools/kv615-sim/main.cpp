// kv615-sim: a KV615 logger on a pseudo-terminal, for tests, demos and benchmarks.
//
// Prints the device path of its port as the first line on stdout and serves requests until it
// gets SIGTERM, SIGINT or SIGHUP (or, with --exit-after-unplug, until an unplug fault). After an
// unplug fault it prints "unplugged"; with --replug-after it later prints the path of the fresh
// device it then serves.
#include "uSimFaults.h"
#include "uSimLogger.h"
#include "uSimServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Prints the message to stderr behind the program name and returns 1, so a caller can write
// "return Fail(...)" and have that message end main with exit status 1.
int Fail(const QString &text)
{
    // toLocal8Bit converts the text to the terminal's local encoding, so messages with non-ASCII
    // text still print readably.
    std::fprintf(stderr, "kv615-sim: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// Reads an integer option within [lo, hi]; false with a message otherwise.
bool IntOption(const QCommandLineParser &p, const QCommandLineOption &o, qint64 lo, qint64 hi, qint64 *out,
               QString *error)
{
    // An option that was not given leaves *out untouched, so the caller's preset value stands; the
    // default text declared with the option is never read here.
    if (!p.isSet(o))
        return true;
    bool ok = false;
    const QString text = p.value(o);
    // toLongLong parses base 10 and fails on empty text or trailing characters, so "12x" and
    // "0x10" are rejected as well as values out of range.
    const qint64 v = text.toLongLong(&ok);
    // For example "--kind 3" fails the upper bound and yields "--kind 3: expected a whole number
    // from 0 to 2".
    if (!ok || v < lo || v > hi) {
        *error = QStringLiteral("--%1 %2: expected a whole number from %3 to %4")
                     .arg(o.names().constFirst(), text)
                     .arg(lo)
                     .arg(hi);
        return false;
    }
    *out = v;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // The application object has to exist before p.process(app), which handles --help and
    // --version and exits on them.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kv615-sim"));
    // The version string is built from four compile-time macros, for example 1.2.0.7.
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3.%4")
                                                .arg(KV615_VERSION_MAJOR)
                                                .arg(KV615_VERSION_MINOR)
                                                .arg(KV615_VERSION_PATCH)
                                                .arg(KV615_VERSION_TWEAK));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Emulates a KV615 data logger on a pseudo-terminal. The first line on stdout is the device path.\n"
        "Faults: --fault <cmd>:<mode>[=<value>][:<count>], cmd a hex code (0x51) or \"all\"; modes silent "
        "(request ignored), badcrc, badheader, badlen, split=<pause ms>, delay=<ms>, unplug=<bytes>, close=<bytes> (as "
        "unplug, the --link left dangling), dribble=<ms> (a filler byte every ms, no end), flood=<bytes>, "
        "slow=<percent> (the answer at that share of the line rate), blank (answered, then the settings are blank); "
        "count: "
        "how many requests it spoils (default: all)."));
    p.addHelpOption();
    p.addVersionOption();
    const QCommandLineOption kindOpt(QStringLiteral("kind"),
                                     QStringLiteral("0 temperature, 1 + humidity, 2 + pressure (default 2)."),
                                     QStringLiteral("0|1|2"), QStringLiteral("2"));
    const QCommandLineOption nameOpt(QStringLiteral("name"),
                                     QStringLiteral("User name, at most 10 characters (default KV615)."),
                                     QStringLiteral("text"), QStringLiteral("KV615"));
    const QCommandLineOption serialOpt(QStringLiteral("serial"),
                                       QStringLiteral("Serial number, 8 hex digits (default 0615A001)."),
                                       QStringLiteral("hex"), QStringLiteral("0615A001"));
    const QCommandLineOption intervalOpt(QStringLiteral("interval"),
                                         QStringLiteral("Log interval in seconds (default 60)."), QStringLiteral("s"),
                                         QStringLiteral("60"));
    const QCommandLineOption capacityOpt(QStringLiteral("capacity"), QStringLiteral("Record capacity (default 65535)."),
                                         QStringLiteral("n"), QStringLiteral("65535"));
    const QCommandLineOption flashOpt(QStringLiteral("flash-time"),
                                      QStringLiteral("Flash time setting, 0-100 (default 10)."), QStringLiteral("n"),
                                      QStringLiteral("10"));
    const QCommandLineOption recordsOpt(
        QStringLiteral("records"), QStringLiteral("Stored records to generate: daily cycle plus noise (default 0)."),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption recordsFileOpt(
        QStringLiteral("records-file"),
        QStringLiteral("Stored records from CSV lines \"yyyy-MM-dd hh:mm:ss,tempC,rh,hpa\"."), QStringLiteral("file"));
    const QCommandLineOption startOpt(
        QStringLiteral("start"),
        QStringLiteral("Time of the first generated record, \"yyyy-MM-dd hh:mm:ss\" (default: the last is now)."),
        QStringLiteral("time"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"),
                                     QStringLiteral("Seed of the generated noise (default 615)."), QStringLiteral("n"),
                                     QStringLiteral("615"));
    const QCommandLineOption tHighOpt(QStringLiteral("t-high"),
                                      QStringLiteral("Temperature high alarm, °C (default 60)."), QStringLiteral("n"),
                                      QStringLiteral("60"));
    const QCommandLineOption tLowOpt(QStringLiteral("t-low"),
                                     QStringLiteral("Temperature low alarm, °C (default -20)."), QStringLiteral("n"),
                                     QStringLiteral("-20"));
    const QCommandLineOption rhHighOpt(QStringLiteral("rh-high"),
                                       QStringLiteral("Humidity high alarm, %RH (default 80)."), QStringLiteral("n"),
                                       QStringLiteral("80"));
    const QCommandLineOption rhLowOpt(QStringLiteral("rh-low"), QStringLiteral("Humidity low alarm, %RH (default 20)."),
                                      QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption paceOpt(QStringLiteral("pace"),
                                     QStringLiteral("Send answers at the wire's pace (115200 baud, 10 bits a byte)."));
    const QCommandLineOption logOpt(QStringLiteral("log"),
                                    QStringLiteral("Append one line per received request to this file."),
                                    QStringLiteral("file"));
    const QCommandLineOption stateOpt(QStringLiteral("state-file"),
                                      QStringLiteral("Write the logger's state as JSON here after every change."),
                                      QStringLiteral("file"));
    const QCommandLineOption linkOpt(QStringLiteral("link"),
                                     QStringLiteral("Also make this symbolic link to the device (removed at exit)."),
                                     QStringLiteral("path"));
    const QCommandLineOption faultOpt(QStringLiteral("fault"), QStringLiteral("A fault mode (repeatable), see above."),
                                      QStringLiteral("fault"));
    const QCommandLineOption splitAtOpt(QStringLiteral("split-at"),
                                        QStringLiteral("Bytes in the first burst of split=MS (default: half)."),
                                        QStringLiteral("bytes"));
    const QCommandLineOption exitOpt(QStringLiteral("exit-after-unplug"),
                                     QStringLiteral("End the program when an unplug fault has happened."));
    const QCommandLineOption replugOpt(QStringLiteral("replug-after"),
                                       QStringLiteral("After an unplug, offer a fresh device after this long."),
                                       QStringLiteral("ms"));
    const QCommandLineOption countOpt(
        QStringLiteral("count"),
        QStringLiteral("Serve this many loggers at once, each on its own pseudo-terminal (default 1). --link, --log "
                       "and --state-file then name a prefix: logger N gets PREFIX<N>, N from 1; serial numbers count "
                       "up from --serial; each path line on stdout starts with \"[N] \"."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption verboseOpt(QStringLiteral("verbose"),
                                        QStringLiteral("Report every received and sent burst on stderr."));
    p.addOptions({kindOpt,  nameOpt, serialOpt, intervalOpt, capacityOpt, flashOpt,  recordsOpt, recordsFileOpt,
                  startOpt, seedOpt, tHighOpt,  tLowOpt,     rhHighOpt,   rhLowOpt,  paceOpt,    logOpt,
                  stateOpt, linkOpt, faultOpt,  splitAtOpt,  exitOpt,     replugOpt, verboseOpt, countOpt});
    // process() ends the program with a message on unknown options or a missing option value,
    // before any of the checks below run.
    p.process(app);
    if (!p.positionalArguments().isEmpty())
        return Fail(QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().constFirst()));

    QString error;
    // These starting values have to match the defaults declared with the options above, because
    // IntOption does not change them when an option is absent; -1 for splitAt and replug means
    // "not given".
    qint64 kind = 2, interval = 60, capacity = 65535, flash = 10, records = 0, seed = 615;
    qint64 tHigh = 60, tLow = -20, rhHigh = 80, rhLow = 20, splitAt = -1, replug = -1, count = 1;
    // The checks short-circuit, so only the first bad option is reported. The bounds follow the
    // target widths: tHigh and tLow must fit int8_t, rhHigh and rhLow uint8_t, and seed uint32_t;
    // interval is capped at 0xFFFFFF.
    if (!IntOption(p, kindOpt, 0, 2, &kind, &error) || !IntOption(p, intervalOpt, 1, 0xFFFFFF, &interval, &error) ||
        !IntOption(p, capacityOpt, 1, 65535, &capacity, &error) || !IntOption(p, flashOpt, 0, 100, &flash, &error) ||
        !IntOption(p, recordsOpt, 0, 65535, &records, &error) ||
        !IntOption(p, seedOpt, 0, 0xFFFFFFFFLL, &seed, &error) || !IntOption(p, tHighOpt, -128, 127, &tHigh, &error) ||
        !IntOption(p, tLowOpt, -128, 127, &tLow, &error) || !IntOption(p, rhHighOpt, 0, 255, &rhHigh, &error) ||
        !IntOption(p, rhLowOpt, 0, 255, &rhLow, &error) || !IntOption(p, splitAtOpt, 0, 1 << 30, &splitAt, &error) ||
        !IntOption(p, replugOpt, 0, 24 * 3600 * 1000, &replug, &error) ||
        !IntOption(p, countOpt, 1, 64, &count, &error))
        return Fail(error);

    TSimLogger logger;
    logger.Kind = int(kind);
    logger.Capacity = uint16_t(capacity);
    const QString serial = p.value(serialOpt);
    // fromHex skips characters that are not hex digits, so the size checks alone would accept
    // "0615A0G01". The round trip back to upper-case hex rejects it, while lower-case input such
    // as "0615a001" still matches.
    const QByteArray serialBytes = QByteArray::fromHex(serial.toLatin1());
    if (serial.size() != 8 || serialBytes.size() != 4 || serialBytes.toHex().toUpper() != serial.toUpper().toLatin1())
        return Fail(QStringLiteral("--serial %1: expected 8 hex digits").arg(serial));
    // The bytes are stored most significant first: "0615A001" becomes 06 15 A0 01.
    for (int i = 0; i < 4; ++i)
        logger.Serial[i] = uint8_t(serialBytes.at(i));
    // A long name only produces a warning. The length is measured in Latin-1 bytes, one byte per
    // character.
    if (p.value(nameOpt).toLatin1().size() > 10)
        std::fprintf(stderr, "kv615-sim: the name is cut to 10 characters\n");
    logger.SetNameText(p.value(nameOpt));
    logger.Settings.Interval = uint32_t(interval);
    logger.Settings.FlashTime = uint8_t(flash);
    logger.Settings.CH1High = int8_t(tHigh);
    logger.Settings.CH1Low = int8_t(tLow);
    logger.Settings.CH2High = uint8_t(rhHigh);
    logger.Settings.CH2Low = uint8_t(rhLow);
    // Defaults is copied only after every settings option has been applied, so it holds the values
    // from the command line rather than the built-in ones.
    logger.Defaults = logger.Settings;
    // The current-value noise uses seed + 1, so it differs from the seed given to GenerateRecords.
    // With seed 0xFFFFFFFF the uint32_t addition wraps to 0.
    logger.SeedCurrentNoise(uint32_t(seed) + 1);

    if (p.isSet(recordsFileOpt)) {
        // A CSV file fixes both how many records there are and their times, so --records and
        // --start would conflict with it.
        if (p.isSet(recordsOpt) || p.isSet(startOpt))
            return Fail(QStringLiteral("--records-file cannot be combined with --records or --start"));
        if (!logger.LoadRecordsCsv(p.value(recordsFileOpt), &error))
            return Fail(error);
    } else {
        // Without --start this QDateTime stays invalid, and GenerateRecords receives it that way.
        QDateTime start;
        if (p.isSet(startOpt)) {
            start = TSimLogger::ParseWallTime(p.value(startOpt));
            if (!start.isValid())
                return Fail(QStringLiteral("--start %1: expected \"yyyy-MM-dd hh:mm:ss\"").arg(p.value(startOpt)));
        }
        const QDateTime end = TSimLogger::HostNow();
        // The span is interval × (records − 1). For example, 3 records at 60 s without --start
        // give first = now − 120 s and last = now. With 0 or 1 records the span is 0 and first
        // equals end.
        const QDateTime first = start.isValid() ? start : end.addSecs(-interval * qMax<qint64>(records - 1, 0));
        const QDateTime last = first.addSecs(interval * qMax<qint64>(records - 1, 0));
        // The year range is checked only when records will actually be generated, so --start with
        // --records 0 is accepted.
        if (records > 0 && (first.date().year() < 2000 || last.date().year() > 2255))
            return Fail(QStringLiteral("the records would fall outside the years 2000 to 2255"));
        logger.GenerateRecords(int(records), start, end, uint32_t(seed));
    }
    // This check covers both sources: a CSV file can hold more lines than --capacity allows, and
    // --records can go up to 65535 whatever the capacity is.
    if (logger.Records.size() > logger.Capacity)
        return Fail(
            QStringLiteral("%1 records do not fit a capacity of %2").arg(logger.Records.size()).arg(logger.Capacity));

    TSimFaultList faults;
    // Faults are parsed in command-line order, and the first one that does not parse ends the
    // program with its message.
    for (const QString &text : p.values(faultOpt)) {
        TSimFault f;
        if (!TSimFault::Parse(text, &f, &error))
            return Fail(error);
        faults.Add(f);
    }

    TSimServerOptions opt;
    opt.Pace = p.isSet(paceOpt);
    opt.SplitAt = int(splitAt);
    opt.Verbose = p.isSet(verboseOpt);
    opt.ExitAfterUnplug = p.isSet(exitOpt);
    opt.ReplugAfterMs = int(replug);
    opt.LinkPath = p.value(linkOpt);
    opt.LogPath = p.value(logOpt);
    opt.StatePath = p.value(stateOpt);
    // The handlers are installed before any server runs, so a stop signal that arrives during
    // startup is already handled.
    if (!TSimServer::InstallSignalHandlers(&error))
        return Fail(error);
    // The choice depends on whether --count was given, not on its value. An explicit "--count 1"
    // still takes the threaded path, with a "[1] " label and the suffix 1 on the paths.
    if (!p.isSet(countOpt)) {
        TSimServer server(logger, faults, opt);
        return server.Run();
    }

    // Several loggers: one server each on a thread of its own. They share nothing but the stop
    // signal, so each keeps its own pace.
    const uint32_t firstSerial = (uint32_t(logger.Serial[0]) << 24) | (uint32_t(logger.Serial[1]) << 16) |
                                 (uint32_t(logger.Serial[2]) << 8) | logger.Serial[3];
    // Each logger, fault list and server lives in its own heap object. The references a server is
    // constructed with therefore keep pointing at the same object even while these vectors grow
    // and move their unique_ptrs.
    std::vector<std::unique_ptr<TSimLogger>> loggers;
    std::vector<std::unique_ptr<TSimFaultList>> faultLists;
    std::vector<std::unique_ptr<TSimServer>> servers;
    for (int i = 1; i <= int(count); ++i) {
        // Each logger starts as a copy of the configured one, with the same settings, name and
        // records; only its serial is changed.
        auto one = std::make_unique<TSimLogger>(logger);
        const uint32_t serialNumber = firstSerial + uint32_t(i - 1);
        for (int b = 0; b < 4; ++b)
            one->Serial[b] = uint8_t(serialNumber >> (24 - 8 * b));
        TSimServerOptions o = opt;
        const QString n = QString::number(i);
        // Paths get the logger number appended directly: "--link /tmp/kv" gives /tmp/kv1, /tmp/kv2
        // and so on. Empty options stay empty.
        if (!o.LinkPath.isEmpty())
            o.LinkPath += n;
        if (!o.LogPath.isEmpty())
            o.LogPath += n;
        if (!o.StatePath.isEmpty())
            o.StatePath += n;
        o.Label = QStringLiteral("[%1] ").arg(i);
        // Every server gets its own copy of the fault list, so no fault list is shared between
        // threads.
        faultLists.push_back(std::make_unique<TSimFaultList>(faults));
        // The server is built from *one before one is moved into loggers. The move transfers only
        // the pointer, so the logger the server was given stays where it is.
        servers.push_back(std::make_unique<TSimServer>(*one, *faultLists.back(), o));
        loggers.push_back(std::move(one));
    }
    // Each thread writes only codes[i], and all threads are joined before codes is read, so no two
    // threads touch the same slot.
    std::vector<int> codes(servers.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < servers.size(); ++i)
        threads.emplace_back([&servers, &codes, i] { codes[i] = servers[i]->Run(); });
    for (std::thread &t : threads)
        t.join();
    // The first non-zero code in logger order is returned, not the code of whichever thread
    // finished first; 0 is returned only when every server returned 0.
    for (int c : codes) {
        if (c != 0)
            return c;
    }
    return 0;
}

// Start-up of the main window: the shared objects (settings, language table, link, standard
// parameters), the actions, menus, bars and style, up to the first paint of the shown window.
// Process start and library loading come on top; the program reports the whole span itself:
//     QT_LOGGING_RULES=kv615.app.debug=true build/bin/KV615ABC
//     -> "kv615.app: main window painted N ms after the process started"
// Runs on the offscreen platform.
#include "uLangIniObj.h"
#include "uMain.h"
#include "uPubShareInfo.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

bool EnsureWidgetsApp(benchmark::State &state)
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "kv615bench";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        state.SkipWithError("a QCoreApplication without widgets already exists");
        return false;
    }
    return true;
}

// A program folder with the shipped settings and language files.
QString ProgramFolder()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        const QString source = QStringLiteral(KV615_BIN_DIR "/SystemIni");
        QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString target = dir.path() + QStringLiteral("/SystemIni/") + QDir(source).relativeFilePath(path);
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile::copy(path, target);
        }
    }
    return dir.path() + QLatin1Char('/');
}

void BM_MainWindowToFirstPaint(benchmark::State &state)
{
    if (!EnsureWidgetsApp(state))
        return;
    // The window makes its own shared objects; another benchmark's stay aside meanwhile.
    TPubShareInfo *otherInfo = std::exchange(PubShareInfo, nullptr);
    TLangIniObj *otherLang = std::exchange(LangIniObj, nullptr);
    const QString folder = ProgramFolder();
    for (auto _ : state) {
        auto *frm = new TMainFrm(QStringLiteral("KV615ABC"), folder);
        frm->setWindowState(Qt::WindowNoState);
        frm->resize(1100, 700);
        frm->show();
        frm->repaint(); // the whole window painted once
        benchmark::DoNotOptimize(frm);
        state.PauseTiming();
        delete frm;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    PubShareInfo = otherInfo;
    LangIniObj = otherLang;
}
BENCHMARK(BM_MainWindowToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

// Shared dialogs and the action images.
#include "uDM.h"

#include <QDir>
#include <QFileDialog>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QWidget>

// Points to the first TDMFrm made; later ones do not replace it, and it is cleared only when that
// one is destroyed.
TDMFrm *DMFrm = nullptr;

TDMFrm::TDMFrm(const QString &iconDir, QObject *parent) : QObject(parent), FIconDir(iconDir)
{
    setObjectName(QStringLiteral("DMFrm"));
    if (!DMFrm)
        DMFrm = this;
    // The trailing slash lets NamedImage join the directory and a name into a path.
    if (!FIconDir.isEmpty() && !FIconDir.endsWith(QLatin1Char('/')))
        FIconDir += QLatin1Char('/');
    cxILValid.resize(ImageCount);
    const QDir dir(FIconDir);
    // Matches names such as "07-open.png": the first two digits give the slot. Files come sorted
    // by name, so when two share digits the later one wins.
    const QStringList files = dir.entryList({QStringLiteral("[0-9][0-9]-*.png")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        bool ok = false;
        const int index = file.left(2).toInt(&ok);
        // Digits at or above ImageCount are ignored; slots without a file stay null icons.
        if (ok && index >= 0 && index < ImageCount)
            cxILValid[index] = QIcon(dir.filePath(file));
    }
}

TDMFrm::~TDMFrm()
{
    // Dialogs still alive (no owner, or the owner outlives the module) go first: the print
    // dialogs refer to the printer.
    delete FOpen.data();
    delete FSave.data();
    delete FPrint.data();
    delete FPageSetup.data();
    delete FPrinter;
    if (DMFrm == this)
        DMFrm = nullptr;
}

QIcon TDMFrm::Image(int index) const
{
    if (index < 0 || index >= cxILValid.size())
        return QIcon();
    return cxILValid[index];
}

QIcon TDMFrm::NamedImage(const QString &name) const
{
    const QString path = FIconDir + name + QStringLiteral(".png");
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

void TDMFrm::SetDialogOwner(QWidget *owner)
{
    // Only dialogs created after this call get the new owner; existing ones keep theirs.
    FOwner = owner;
}

QFileDialog *TDMFrm::dlgOpen1()
{
    // Made on first use and reused; the QPointer turns null if the owner deletes the dialog, and
    // the next call makes a new one.
    if (!FOpen) {
        FOpen = new QFileDialog(FOwner);
        FOpen->setObjectName(QStringLiteral("dlgOpen1"));
        // Qt's own dialog, so it speaks the program's language rather than the desktop's.
        FOpen->setOption(QFileDialog::DontUseNativeDialog, true);
        FOpen->setAcceptMode(QFileDialog::AcceptOpen);
        FOpen->setFileMode(QFileDialog::ExistingFile);
        FOpen->setDefaultSuffix(QStringLiteral("log"));
        FOpen->setNameFilter(QStringLiteral("Log File (*.log)"));
    }
    return FOpen;
}

QFileDialog *TDMFrm::dlgSave1()
{
    if (!FSave) {
        FSave = new QFileDialog(FOwner);
        FSave->setObjectName(QStringLiteral("dlgSave1"));
        FSave->setOption(QFileDialog::DontUseNativeDialog, true);
        FSave->setAcceptMode(QFileDialog::AcceptSave);
        FSave->setFileMode(QFileDialog::AnyFile);
    }
    return FSave;
}

QPrinter *TDMFrm::Printer()
{
    if (!FPrinter)
        FPrinter = new QPrinter(QPrinter::HighResolution);
    return FPrinter;
}

QPrintDialog *TDMFrm::dlgPnt1()
{
    if (!FPrint) {
        // The print and page setup dialogs share Printer(), so a choice made in one shows in the
        // other and in SharedPrinter.
        FPrint = new QPrintDialog(Printer(), FOwner);
        FPrint->setObjectName(QStringLiteral("dlgPnt1"));
    }
    return FPrint;
}

QPageSetupDialog *TDMFrm::dlgPntSet1()
{
    if (!FPageSetup) {
        FPageSetup = new QPageSetupDialog(Printer(), FOwner);
        FPageSetup->setObjectName(QStringLiteral("dlgPntSet1"));
    }
    return FPageSetup;
}

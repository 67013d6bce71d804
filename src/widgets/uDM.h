// The data module: the file, print and printer-setup dialogs the windows share, and the image
// list of the main window's actions (index = image number of the action).
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QFileDialog;
class QPageSetupDialog;
class QPrintDialog;
class QPrinter;
class QWidget;

class TDMFrm : public QObject
{
    Q_OBJECT
public:
    // iconDir: folder of the action images ("<AppDir>icons/"); files are named "NN-name.png",
    // NN being the image index.
    explicit TDMFrm(const QString &iconDir, QObject *parent = nullptr);
    ~TDMFrm() override;

    static constexpr int ImageCount = 23;

    // The image of an action by index; an empty icon for an index without a picture.
    QIcon Image(int index) const;
    // An extra picture by name ("restore-factory", "chart-original", ...); empty when missing.
    QIcon NamedImage(const QString &name) const;
    QString IconDir() const { return FIconDir; }

    // The dialogs are made on first use: building a file dialog costs more than the whole rest
    // of the start-up. The owner widget is the dialogs' parent (the main window).
    void SetDialogOwner(QWidget *owner);
    QFileDialog *dlgOpen1(); // ".log" by default, filter "Log File (*.log)"
    QFileDialog *dlgSave1(); // filter set by its users
    QPrinter *Printer();     // the printer the two print dialogs share
    QPrintDialog *dlgPnt1();
    QPageSetupDialog *dlgPntSet1();

    QList<QIcon> cxILValid;

private:
    QString FIconDir;
    QPointer<QWidget> FOwner;
    // Guarded: the owner window deletes the dialogs it parents.
    QPointer<QFileDialog> FOpen;
    QPointer<QFileDialog> FSave;
    QPrinter *FPrinter = nullptr;
    QPointer<QPrintDialog> FPrint;
    QPointer<QPageSetupDialog> FPageSetup;
};

// The one data module; empty while it does not exist.
extern TDMFrm *DMFrm;

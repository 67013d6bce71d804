// KV615ABC and KV615ABC_Factory: the same program under two names.
#include "uMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return RunKV615Program(argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString());
}

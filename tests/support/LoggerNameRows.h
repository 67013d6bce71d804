// Logger names a front end must keep inside its folder and show escaped: the rows of the
// loggerName_keptInsideShownEscaped tests of download-all and the watch, which keep and show a
// logger's name by the same rules.
#pragma once

#include <QString>
#include <QTest>

// Columns name, filePart (how the kept file's name starts) and shown (on the terminal).
inline void LoggerNameRows()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filePart");
    QTest::addColumn<QString>("shown");
    QTest::newRow("two folders up") << "../../y"
                                    << "___.._y_"
                                    << "../../y";
    QTest::newRow("a clear screen and a bell") << "A\x1b[2J\a\x1b[HB"
                                               << "A_[2J__[HB_"
                                               << "A\\x1b[2J\\x07\\x1b[HB";
}

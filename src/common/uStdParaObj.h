// Reference data of the fast calibration: six groups of standard time, temperature, humidity and
// pressure, and the six acceptance limits of the computed offsets. Kept in SystemIni/lang/para.ini
// from one run to the next.
#pragma once

#include <QString>

class TIniFile;
class TPubShareInfo;

class TStdParaObj
{
public:
    static constexpr int GroupCount = 6;

    // Limits at their defaults, then the file is read if it exists. A missing file is not created.
    explicit TStdParaObj(const TPubShareInfo &info); // info.ParaFile()
    explicit TStdParaObj(const QString &fileName);

    QString FFileName;

    // Standard times (days since 1899-12-30): when the reference instrument was read for a group.
    double FstdTimeG1 = 0, FstdTimeG2 = 0, FstdTimeG3 = 0, FstdTimeG4 = 0, FstdTimeG5 = 0, FstdTimeG6 = 0;
    // Standard values of each group: °C, %RH, hPa.
    double FStdTG1 = 0, FStdRhG1 = 0, FStdhpaG1 = 0;
    double FStdTG2 = 0, FStdRhG2 = 0, FStdhpaG2 = 0;
    double FStdTG3 = 0, FStdRhG3 = 0, FStdhpaG3 = 0;
    double FStdTG4 = 0, FStdRhG4 = 0, FStdhpaG4 = 0;
    double FStdTG5 = 0, FStdRhG5 = 0, FStdhpaG5 = 0;
    double FStdTG6 = 0, FStdRhG6 = 0, FStdhpaG6 = 0;
    // Acceptance limits of the offsets. Nothing checks that a minimum lies below its maximum.
    double mint = -0.4, maxt = 0.4;
    double minrh = -2.4, maxRH = 2.4;
    double minhpc = -2.4, maxHpc = 2.4;

    // The same fields by group number g = 1 … 6 (other numbers read 0 and are not stored).
    double StdTime(int g) const;
    double StdT(int g) const;
    double StdRh(int g) const;
    double StdHpa(int g) const;
    void SetStdTime(int g, double value);
    void SetStdT(int g, double value);
    void SetStdRh(int g, double value);
    void SetStdHpa(int g, double value);

    // Reads the file into the fields; false (nothing changed) when it cannot be read.
    bool LoadFromFile();
    // Every field from section "para". A missing key, or text that is not of its kind, gives the
    // field's default: the current date-time for a standard time, 0 for a standard value, the
    // default limit for a limit. Does nothing without an INI object.
    void ReadFromIni(const TIniFile *ini);
    // Every field into section "para", in file order. Does nothing without an INI object.
    void WriteToIni(TIniFile *ini) const;
    // Writes every field into the file (created when missing; other content kept). Returns false
    // when it cannot be written; LastSaveError then holds "Unable to write to <file>" and the
    // fields keep their values.
    bool SaveToFile();
    QString LastSaveError;
    QString LastSaveReason; // the system's reason of the last failed write

private:
    void Init();
};

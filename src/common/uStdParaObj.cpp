// Standard parameters of the fast calibration, kept in para.ini.
#include "uStdParaObj.h"

#include "uIniFile.h"
#include "uKV615Types.h"
#include "uPubShareInfo.h"

#include <QFileInfo>

namespace {

// Every key below is read from and written to this one section; values stored under another
// section are neither read nor replaced.
constexpr const char *ParaSection = "para";

using TField = double TStdParaObj::*;

// Ties an INI key to the field it stores, so one loop can read or write all groups and the group
// accessors can reach a field by number.
struct TParaKey
{
    const char *Key;
    TField Field;
};

// Entry i belongs to group i + 1; the accessors index these tables with g - 1, so the order must
// follow the group numbers.
constexpr TParaKey TimeKeys[TStdParaObj::GroupCount] = {
    {"FstdTimeG1", &TStdParaObj::FstdTimeG1}, {"FstdTimeG2", &TStdParaObj::FstdTimeG2},
    {"FstdTimeG3", &TStdParaObj::FstdTimeG3}, {"FstdTimeG4", &TStdParaObj::FstdTimeG4},
    {"FstdTimeG5", &TStdParaObj::FstdTimeG5}, {"FstdTimeG6", &TStdParaObj::FstdTimeG6},
};
constexpr TParaKey TKeys[TStdParaObj::GroupCount] = {
    {"FStdTG1", &TStdParaObj::FStdTG1}, {"FStdTG2", &TStdParaObj::FStdTG2}, {"FStdTG3", &TStdParaObj::FStdTG3},
    {"FStdTG4", &TStdParaObj::FStdTG4}, {"FStdTG5", &TStdParaObj::FStdTG5}, {"FStdTG6", &TStdParaObj::FStdTG6},
};
constexpr TParaKey RhKeys[TStdParaObj::GroupCount] = {
    {"FStdRhG1", &TStdParaObj::FStdRhG1}, {"FStdRhG2", &TStdParaObj::FStdRhG2}, {"FStdRhG3", &TStdParaObj::FStdRhG3},
    {"FStdRhG4", &TStdParaObj::FStdRhG4}, {"FStdRhG5", &TStdParaObj::FStdRhG5}, {"FStdRhG6", &TStdParaObj::FStdRhG6},
};
// The key texts are what the file holds; renaming one makes ReadFromIni miss the stored value and
// fall back to its default.
constexpr TParaKey HpaKeys[TStdParaObj::GroupCount] = {
    {"FStdhpaG1", &TStdParaObj::FStdhpaG1}, {"FStdhpaG2", &TStdParaObj::FStdhpaG2},
    {"FStdhpaG3", &TStdParaObj::FStdhpaG3}, {"FStdhpaG4", &TStdParaObj::FStdhpaG4},
    {"FStdhpaG5", &TStdParaObj::FStdhpaG5}, {"FStdhpaG6", &TStdParaObj::FStdhpaG6},
};

struct TLimitKey
{
    const char *Key;
    TField Field;
    double Default;
};

// These defaults apply when a key is missing on read, while a new object starts from the in-class
// initializers; the two sets must agree or a missing key and a missing file give different limits.
constexpr TLimitKey LimitKeys[] = {
    {"mint", &TStdParaObj::mint, -0.4},  {"maxt", &TStdParaObj::maxt, 0.4},      {"minrh", &TStdParaObj::minrh, -2.4},
    {"maxRH", &TStdParaObj::maxRH, 2.4}, {"minhpc", &TStdParaObj::minhpc, -2.4}, {"maxHpc", &TStdParaObj::maxHpc, 2.4},
};

// Groups are numbered from 1: g = 0 or g = 7 is refused.
bool ValidGroup(int g)
{
    return g >= 1 && g <= TStdParaObj::GroupCount;
}

} // namespace

TStdParaObj::TStdParaObj(const TPubShareInfo &info) : FFileName(info.ParaFile())
{
    Init();
}

TStdParaObj::TStdParaObj(const QString &fileName) : FFileName(fileName)
{
    Init();
}

// The result of LoadFromFile is not checked: an unreadable file leaves every field at its in-class
// value.
void TStdParaObj::Init()
{
    // The operator's values only exist once saved; a first start shows the defaults and leaves
    // the disk alone.
    if (QFileInfo(FFileName).isFile())
        LoadFromFile();
}

// StdTime(3) reads TimeKeys[2], that is FstdTimeG3; an invalid group reads 0, the same as a stored
// 0.
double TStdParaObj::StdTime(int g) const
{
    return ValidGroup(g) ? this->*TimeKeys[g - 1].Field : 0;
}

double TStdParaObj::StdT(int g) const
{
    return ValidGroup(g) ? this->*TKeys[g - 1].Field : 0;
}

double TStdParaObj::StdRh(int g) const
{
    return ValidGroup(g) ? this->*RhKeys[g - 1].Field : 0;
}

double TStdParaObj::StdHpa(int g) const
{
    return ValidGroup(g) ? this->*HpaKeys[g - 1].Field : 0;
}

// An invalid group is ignored without any sign to the caller.
void TStdParaObj::SetStdTime(int g, double value)
{
    if (ValidGroup(g))
        this->*TimeKeys[g - 1].Field = value;
}

void TStdParaObj::SetStdT(int g, double value)
{
    if (ValidGroup(g))
        this->*TKeys[g - 1].Field = value;
}

void TStdParaObj::SetStdRh(int g, double value)
{
    if (ValidGroup(g))
        this->*RhKeys[g - 1].Field = value;
}

void TStdParaObj::SetStdHpa(int g, double value)
{
    if (ValidGroup(g))
        this->*HpaKeys[g - 1].Field = value;
}

bool TStdParaObj::LoadFromFile()
{
    TIniFile ini;
    // Returning before ReadFromIni leaves every field as it was when the file cannot be read.
    if (!ini.LoadFromFile(FFileName))
        return false;
    ReadFromIni(&ini);
    return true;
}

void TStdParaObj::ReadFromIni(const TIniFile *ini)
{
    if (!ini)
        return;
    // One moment for every missing time, so the groups agree with each other.
    const double now = NowDateTime();
    for (int i = 0; i < GroupCount; ++i) {
        // Every field is assigned even when its key is missing, so a sparse file replaces values
        // set earlier with the defaults.
        this->*TimeKeys[i].Field = ini->ReadDateTime(ParaSection, TimeKeys[i].Key, now);
        this->*TKeys[i].Field = ini->ReadFloat(ParaSection, TKeys[i].Key, 0);
        this->*RhKeys[i].Field = ini->ReadFloat(ParaSection, RhKeys[i].Key, 0);
        this->*HpaKeys[i].Field = ini->ReadFloat(ParaSection, HpaKeys[i].Key, 0);
    }
    for (const TLimitKey &l : LimitKeys)
        this->*l.Field = ini->ReadFloat(ParaSection, l.Key, l.Default);
}

void TStdParaObj::WriteToIni(TIniFile *ini) const
{
    if (!ini)
        return;
    // All six times go first, then each group's temperature, humidity and pressure, then the
    // limits.
    for (const TParaKey &k : TimeKeys)
        ini->WriteDateTime(ParaSection, k.Key, this->*k.Field);
    for (int i = 0; i < GroupCount; ++i) {
        ini->WriteFloat(ParaSection, TKeys[i].Key, this->*TKeys[i].Field);
        ini->WriteFloat(ParaSection, RhKeys[i].Key, this->*RhKeys[i].Field);
        ini->WriteFloat(ParaSection, HpaKeys[i].Key, this->*HpaKeys[i].Field);
    }
    for (const TLimitKey &l : LimitKeys)
        ini->WriteFloat(ParaSection, l.Key, this->*l.Field);
}

bool TStdParaObj::SaveToFile()
{
    TIniFile ini;
    // Its result is not checked: when the file is missing the object starts empty and the save
    // below creates the file.
    ini.LoadFromFile(FFileName); // keep what else the file holds
    WriteToIni(&ini);
    // Cleared first so text from an earlier failed save does not remain; only this call's save can
    // fill them again.
    LastSaveError.clear();
    LastSaveReason.clear();
    return ini.SaveToFile(FFileName, &LastSaveError, &LastSaveReason);
}

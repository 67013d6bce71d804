// The INI readers on arbitrary text: the INI layer itself, the settings keys, the language table
// and the calibration parameters. Writing what was read and reading it again must be stable.
#include "FuzzCheck.h"
#include "uIniFile.h"
#include "uLangIniObj.h"
#include "uStdParaObj.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    TIniFile ini;
    ini.LoadFromText(text);
    ini.ReadInteger("sys", "LangCode", 2052);
    ini.ReadInteger("sys", "InterFaceCode", 2);
    ini.ReadDateTime("para", "StdTimeG1", 0);
    ini.ReadFloat("para", "mint", -0.4);

    static TLangIniObj lang(QStringLiteral("/nonexistent/kv615-fuzz.ini"));
    lang.ReadFromIniText(text);
    static TStdParaObj para(QStringLiteral("/nonexistent/kv615-fuzz-para.ini"));
    para.ReadFromIni(&ini);

    // What a save writes reads back to the same text (after one pass, which drops what the
    // reader never keeps: comments of odd form, blanks around values).
    ini.WriteString("sys", "LangCode", QString::fromUtf8(text.left(64)));
    TIniFile again;
    again.LoadFromText(ini.ToText());
    const QByteArray once = again.ToText();
    TIniFile third;
    third.LoadFromText(once);
    FUZZ_CHECK(third.ToText() == once);
    return 0;
}

// The INI readers on arbitrary text: the INI layer itself, the settings keys, the language table
// and the calibration parameters. Saving what was read, again and again, must settle.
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

    // The settings are saved each time the program ends, so saving what was read must settle:
    // a pass may drop what the reader never keeps (comments of odd form, blanks around values,
    // sections no reader can name), and what that uncovers may move once more (a comment that
    // becomes the first line), but the text must not change at every save.
    ini.WriteString("sys", "LangCode", QString::fromUtf8(text.left(64)));
    QByteArray saved = ini.ToText();
    bool settled = false;
    for (int pass = 0; pass < 4 && !settled; ++pass) {
        TIniFile next;
        next.LoadFromText(saved);
        const QByteArray again = next.ToText();
        settled = again == saved;
        saved = again;
    }
    FUZZ_CHECK(settled);
    return 0;
}

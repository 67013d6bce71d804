// Accessible names of fields, taken from their labels.
#include "uAccessible.h"

#include <QLabel>
#include <QWidget>

namespace {

// Makes a field's accessible name from its label's text: accelerator marks removed, spaces
// trimmed, and trailing colons chopped one by one, so "&Interval: " becomes "Interval".
QString NameOf(const QLabel *label)
{
    QString text = label->text();
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A)))
        text.chop(1);
    return text.trimmed();
}

} // namespace

void NameAfter(QLabel *label, QWidget *field)
{
    label->setBuddy(field);
    field->setAccessibleName(NameOf(label));
}

void NameFieldsAfterLabels(QWidget *root)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        // Labels with no buddy are skipped, so only fields with a label beside them get a name.
        if (QWidget *field = label->buddy())
            field->setAccessibleName(NameOf(label));
    }
}

// The calibration certificate as a one-page A4 PDF, in the language of its texts.
#pragma once

#include "uCalibCertificate.h"

#include <QByteArray>
#include <QString>

QByteArray CertificatePdfBytes(const TCertificatePage &page, int langCode);

// Writes the certificate as a new file (a temporary file beside it, then a rename that never
// replaces a file), so a crash leaves either the whole PDF or none. Gives the SHA-256 of the bytes
// written (64 lower-case hex digits).
bool WriteCertificatePdf(const QString &path, const TCertificatePage &page, int langCode, QString *error = nullptr,
                         QString *sha256 = nullptr);

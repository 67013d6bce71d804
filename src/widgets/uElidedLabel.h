// A one-line label that never widens its window: a text longer than the room it is given ends in
// "…" and is read whole in the tool tip, with a detail below it (an error's own words from the
// database, say). Copy puts the whole text and its detail on the clipboard, so that what the
// status line could not show can still be sent to whoever looks after the archive.
#pragma once

#include <QLabel>
#include <QString>

class QAction;

class TElidedLabel : public QLabel
{
public:
    explicit TElidedLabel(QWidget *parent = nullptr);

    // The whole text (text() keeps it), its detail and the tool tip made of the two.
    void SetText(const QString &text, const QString &detail = QString());
    QString Detail() const { return FDetail; }
    // The text and the detail as Copy puts them on the clipboard.
    QString CopyText() const;
    // The caption of the context menu's Copy, in the window's language.
    void SetCopyCaption(const QString &caption);
    // True when the whole text fits; false while it ends in "…".
    bool Fits() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString FDetail;
    QAction *FCopy = nullptr;
};

// "Copy" in the language: 复制, 複製, Copy.
QString CopyCaptionText(int langCode);

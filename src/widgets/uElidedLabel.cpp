/*
 * A label that keeps its whole text but paints it cut off with "…" on the right to fit the room it
 * has. The tool tip and the Copy menu action both use CopyText, which joins the text and its
 * optional detail. The size hints are capped so that a long text does not make the layout widen
 * the window.
 */
#include "uElidedLabel.h"

#include "uTextTable.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QStyle>

namespace {

// As wide as a status line may ask to be before it is given more room.
constexpr int MostHintWidth = 420;

} // namespace

TElidedLabel::TElidedLabel(QWidget *parent) : QLabel(parent)
{
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    // The caption starts as the one for code 1033 until SetCopyCaption replaces it.
    FCopy = new QAction(CopyCaptionText(1033), this);
    connect(FCopy, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(CopyText()); });
    addAction(FCopy);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void TElidedLabel::SetText(const QString &text, const QString &detail)
{
    FDetail = detail;
    setText(text);
    setToolTip(CopyText());
}

QString TElidedLabel::CopyText() const
{
    // An empty detail, or one equal to the text, is left out so the text is not copied twice.
    if (FDetail.isEmpty() || FDetail == text())
        return text();
    return text() + QStringLiteral("\n\n") + FDetail;
}

void TElidedLabel::SetCopyCaption(const QString &caption)
{
    FCopy->setText(caption);
}

bool TElidedLabel::Fits() const
{
    return fontMetrics().horizontalAdvance(text()) <= contentsRect().width();
}

QSize TElidedLabel::minimumSizeHint() const
{
    // Room for a few characters and the "…"; the rest of the text waits for room it is given.
    const QSize full = QLabel::minimumSizeHint();
    // With an 'M' 10 pixels wide, the minimum width is 40, or less when the whole text is
    // narrower.
    return QSize(std::min(full.width(), fontMetrics().horizontalAdvance(QLatin1Char('M')) * 4), full.height());
}

QSize TElidedLabel::sizeHint() const
{
    const QSize full = QLabel::sizeHint();
    // A longer text asks for no more than 420 pixels and is elided beyond that.
    return QSize(std::min(full.width(), MostHintWidth), full.height());
}

void TElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The label's margin is taken off every side, so the text is elided to the width that is left.
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

QString CopyCaptionText(int langCode)
{
    enum class TId
    {
        Copy
    };
    static const TTextRow<TId> rows[] = {{TId::Copy, "复制", "複製", "Copy"}};
    return PickText(rows, TId::Copy, langCode);
}

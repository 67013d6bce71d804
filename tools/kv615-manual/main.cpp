// kv615-manual: turns the manual's Markdown (or HTML) source into the PDF that F1 opens.
//
// The build runs it offscreen once per language. Pictures are found by file name in the picture
// folders given (the screenshots the tests produce), so a refreshed screenshot is in the next
// build. A missing picture becomes a labelled grey box and a warning: a manual with a gap is more
// use than a failed build. The output is A4: a cover with the table of contents, then one chapter
// per top-level heading, each starting on a new page, with a running header and page numbers.
#include <QAbstractTextDocumentLayout>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cmath>
#include <cstdio>

namespace {

// Layout units: pixels at 96 dpi, the unit QTextDocument lays text out in; the painter scales them
// to the PDF's resolution, so text and lines stay vectors.
constexpr double LayoutDpi = 96.0;
constexpr double MmPerInch = 25.4;
constexpr double PageWidthMm = 210.0;
constexpr double PageHeightMm = 297.0;
constexpr double SideMarginMm = 20.0;
constexpr double TopMarginMm = 24.0;
constexpr double BottomMarginMm = 22.0;

double MmToLayout(double mm)
{
    return mm / MmPerInch * LayoutDpi;
}

struct TLabels
{
    QString Contents;
    QString Version;
    QStringList Families;
};

// The Chinese comes from WenQuanYi Micro Hei, not Noto Sans CJK: Qt's PDF writer names each
// embedded glyph by the lowest character the font maps to it, and Noto maps the Kangxi radicals
// (U+2F00...) to the glyphs of 一, 用 and some 270 other ideographs, so the text layer (search,
// copy) would hold radicals where those are shown. Micro Hei gives every character a glyph of its
// own; Noto stays behind it for anything it lacks.
TLabels LabelsFor(const QString &lang)
{
    if (lang == QLatin1String("zh_CN"))
        return {
            QStringLiteral("目录"),
            QStringLiteral("版本"),
            {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")}};
    if (lang == QLatin1String("zh_TW"))
        return {
            QStringLiteral("目錄"),
            QStringLiteral("版本"),
            {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK TC")}};
    return {QStringLiteral("Contents"),
            QStringLiteral("Version"),
            {QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")}};
}

void Warn(const QString &text)
{
    std::fprintf(stderr, "kv615-manual: %s\n", qPrintable(text));
}

QImage PlaceholderFor(const QString &name)
{
    QImage image(600, 120, QImage::Format_RGB32);
    image.fill(QColor(0xEE, 0xEE, 0xEE));
    QPainter p(&image);
    p.setPen(QColor(0x88, 0x88, 0x88));
    p.drawRect(image.rect().adjusted(0, 0, -1, -1));
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("[ %1 ]").arg(name));
    return image;
}

class TManualBuilder
{
public:
    TManualBuilder(const QString &lang, const QStringList &imageDirs, const QString &version)
        : m_labels(LabelsFor(lang)), m_imageDirs(imageDirs), m_version(version)
    {
        m_contentWidth = MmToLayout(PageWidthMm - 2 * SideMarginMm);
        m_contentHeight = MmToLayout(PageHeightMm - TopMarginMm - BottomMarginMm);
        QFont font;
        font.setFamilies(m_labels.Families);
        font.setPointSizeF(10);
        // No ligatures: an "fi" drawn as one glyph reaches the text layer as U+FB01, and a search
        // for "files" would miss it.
        font.setStyleStrategy(QFont::PreferNoShaping);
        m_font = font;
    }

    bool Load(const QStringList &sources, QString *error)
    {
        QString text;
        bool html = false;
        for (const QString &path : sources) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
                return false;
            }
            html = path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) ||
                   path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive);
            text += QString::fromUtf8(f.readAll()) + QStringLiteral("\n\n");
            m_inputs << QFileInfo(path).absoluteFilePath();
        }
        // The first top-level heading is the manual's title: it goes on the cover, not in a chapter.
        if (!html && text.startsWith(QLatin1String("# "))) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'));
            m_title = text.mid(2, end - 2).trimmed();
            text = text.mid(end + 1);
        }
        m_body.setDefaultFont(m_font);
        m_body.setDocumentMargin(0);
        if (html)
            m_body.setHtml(text);
        else
            m_body.setMarkdown(text, QTextDocument::MarkdownDialectGitHub);
        if (m_title.isEmpty())
            m_title = m_body.metaInformation(QTextDocument::DocumentTitle);
        Style();
        m_body.setPageSize(QSizeF(m_contentWidth, m_contentHeight));
        KeepChapterEndsTogether();
        return true;
    }

    bool Write(const QString &outPath, QString *error)
    {
        BuildCover();
        const int coverPages = m_cover.pageCount();
        const QString tmpPath = outPath + QStringLiteral(".part");
        QFile::remove(tmpPath);
        {
            QPdfWriter writer(tmpPath);
            writer.setTitle(m_title);
            writer.setCreator(QStringLiteral("kv615-manual"));
            writer.setResolution(1200);
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                             QPageLayout::Millimeter));
            QPainter painter;
            if (!painter.begin(&writer)) {
                *error = QStringLiteral("cannot write %1").arg(tmpPath);
                return false;
            }
            const double scale = writer.resolution() / LayoutDpi;
            painter.scale(scale, scale);
            int pageNo = 0;
            for (int i = 0; i < coverPages; ++i) {
                if (pageNo++ > 0)
                    writer.newPage();
                DrawPage(painter, m_cover, i, QString(), 0);
            }
            for (int i = 0; i < m_body.pageCount(); ++i) {
                writer.newPage();
                ++pageNo;
                DrawPage(painter, m_body, i, m_title, pageNo);
            }
            painter.end();
        }
        QFile::remove(outPath);
        if (!QFile::rename(tmpPath, outPath)) {
            *error = QStringLiteral("cannot move %1 to %2").arg(tmpPath, outPath);
            return false;
        }
        return true;
    }

    // A make-style dependency file, so the build redoes the PDF when a source or a picture changes.
    bool WriteDepFile(const QString &depPath, const QString &target) const
    {
        QFile f(depPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        auto escaped = [](QString s) { return s.replace(QLatin1Char(' '), QLatin1String("\\ ")); };
        QString line = escaped(target) + QLatin1Char(':');
        for (const QString &dep : m_inputs)
            line += QStringLiteral(" \\\n  ") + escaped(dep);
        f.write(line.toUtf8() + '\n');
        return true;
    }

private:
    // A chapter whose last page would hold one or two lines of text, the tail of a paragraph or a
    // lone short one, takes more of its end over to that page: a page break goes before the block
    // the tail belongs to, or before the block ahead of a short block, until the page holds at
    // least three lines, a picture or a table. The heading always keeps its first block, and only
    // whole blocks move, so a chapter never gains a page.
    void KeepChapterEndsTogether()
    {
        constexpr int MinLines = 3;
        QList<QTextBlock> chapters;
        for (QTextBlock block = m_body.begin(); block.isValid(); block = block.next())
            if (block.blockFormat().headingLevel() == 1)
                chapters.append(block);
        auto pageOf = [this](double y) { return int(std::floor(y / m_contentHeight)); };
        // A block pushed to a new page may start a hair above it, and a line may cross the page's
        // edge: a block counts from a few pixels below its top, a line by its middle.
        auto blockTop = [](const QTextBlock &b) { return b.layout()->position().y() + 3; };
        auto lineTop = [](const QTextBlock &b, int i) {
            const QTextLine line = b.layout()->lineAt(i);
            return b.layout()->position().y() + line.y() + line.height() / 2;
        };
        for (qsizetype c = 0; c < chapters.size(); ++c) {
            const QTextBlock heading = chapters[c];
            const QTextBlock end = c + 1 < chapters.size() ? chapters[c + 1] : QTextBlock();
            for (int attempt = 0; attempt < 8; ++attempt) {
                m_body.documentLayout()->documentSize(); // lays the document out
                // The chapter's top-level blocks: a table's cells are in frames of their own.
                QList<QTextBlock> blocks;
                for (QTextBlock b = heading.next(); b.isValid() && b != end; b = b.next())
                    if (!QTextCursor(b).currentTable() && b.layout() && b.layout()->lineCount() > 0)
                        blocks.append(b);
                if (blocks.size() < 2)
                    break;
                const QTextBlock last = blocks.last();
                const int lastPage = pageOf(lineTop(last, last.layout()->lineCount() - 1));
                if (lastPage == pageOf(blockTop(heading)))
                    break; // a chapter of one page
                int lines = 0;
                bool solid = false; // a picture or a table on the page
                qsizetype first = blocks.size();
                for (qsizetype i = blocks.size() - 1; i >= 0; --i) {
                    const QTextBlock b = blocks[i];
                    int onPage = 0;
                    for (int l = 0; l < b.layout()->lineCount(); ++l)
                        onPage += pageOf(lineTop(b, l)) == lastPage;
                    if (onPage == 0)
                        break;
                    first = i;
                    lines += onPage;
                    solid = solid || HasPicture(b);
                }
                for (QTextBlock b = heading.next(); b.isValid() && b != end && !solid; b = b.next())
                    solid = QTextCursor(b).currentTable() && pageOf(blockTop(b)) == lastPage;
                if (solid || lines >= MinLines || first >= blocks.size())
                    break;
                // The tail of a paragraph begun a page earlier moves with its paragraph; a block
                // that starts the page takes the block before it along.
                qsizetype move = pageOf(blockTop(blocks[first])) < lastPage ? first : first - 1;
                if (move < 1) // never part a heading from its first block
                    break;
                QTextBlockFormat bf = blocks[move].blockFormat();
                bf.setPageBreakPolicy(bf.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
                QTextCursor(blocks[move]).setBlockFormat(bf);
            }
        }
    }

    static bool HasPicture(const QTextBlock &block)
    {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                return true;
        return false;
    }

    static bool IsCode(const QTextBlock &block)
    {
        // Qt's Markdown reader marks every line of a code block with a (possibly empty) language.
        const QTextBlockFormat f = block.blockFormat();
        return block.isValid() && (f.hasProperty(QTextFormat::BlockCodeLanguage) ||
                                   f.hasProperty(QTextFormat::BlockCodeFence) || f.nonBreakableLines());
    }

    void Style()
    {
        QList<QTextTable *> tables;
        bool previousWasPicture = false;
        for (QTextBlock block = m_body.begin(); block.isValid(); block = block.next()) {
            QTextCursor cursor(block);
            QTextBlockFormat bf = block.blockFormat();
            const int level = bf.headingLevel();
            if (level > 0) {
                // Replaced, not merged: the importer's relative size would override a point size.
                QTextCharFormat cf;
                cf.setFontWeight(QFont::Bold);
                cf.setForeground(QColor(0x1F, 0x3A, 0x68));
                cf.setFontPointSize(level == 1 ? 17 : level == 2 ? 13 : 11);
                cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
                cursor.setCharFormat(cf);
                bf.setTopMargin(level == 1 ? 0 : 12);
                bf.setBottomMargin(level == 1 ? 14 : 6);
                if (level == 1 && block != m_body.begin())
                    bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                QTextCursor(block).setBlockFormat(bf);
                m_headings.append({level, block.text(), block.position()});
            } else if (IsCode(block)) {
                // The lines of a code block stay together as one grey box.
                const bool first = !IsCode(block.previous());
                const bool last = !IsCode(block.next());
                bf.setBackground(QColor(0xF0, 0xF0, 0xF0));
                bf.setLeftMargin(6);
                bf.setTopMargin(first ? 2 : 0);
                bf.setBottomMargin(last ? 8 : 0);
                QTextCursor(block).setBlockFormat(bf);
            } else {
                if (bf.bottomMargin() < 6)
                    bf.setBottomMargin(6);
                bf.setLineHeight(115, QTextBlockFormat::ProportionalHeight);
                QTextCursor(block).setBlockFormat(bf);
            }
            // An italic line right under a picture is its caption: centred like the picture.
            if (previousWasPicture && level == 0 && !block.text().isEmpty() && block.begin() != block.end() &&
                block.begin().fragment().charFormat().fontItalic()) {
                QTextBlockFormat caption = block.blockFormat();
                caption.setAlignment(Qt::AlignHCenter);
                caption.setBottomMargin(10);
                QTextCursor(block).setBlockFormat(caption);
            }
            previousWasPicture = StyleImages(block);
            if (QTextTable *table = cursor.currentTable(); table && !tables.contains(table))
                tables.append(table);
        }
        for (QTextTable *table : tables) {
            QTextTableFormat tf = table->format();
            tf.setBorder(0.6);
            tf.setBorderBrush(QColor(0x99, 0x99, 0x99));
            tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            tf.setBorderCollapse(true);
            tf.setCellPadding(4);
            tf.setCellSpacing(0);
            tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            tf.setBottomMargin(8);
            table->setFormat(tf);
            for (int c = 0; c < table->columns(); ++c) {
                QTextTableCell cell = table->cellAt(0, c);
                QTextCharFormat head = cell.format();
                head.setBackground(QColor(0xE4, 0xEA, 0xF4));
                cell.setFormat(head);
            }
        }
    }

    // Pictures come from the picture folders by file name and are shrunk to the text width and to
    // at most 60% of the page height; a block holding only a picture is centred.
    // Returns whether the block holds nothing but pictures.
    bool StyleImages(const QTextBlock &block)
    {
        struct TPicture
        {
            int Position;
            int Length;
            QTextImageFormat Format;
        };
        QList<TPicture> pictures;
        bool onlyImages = true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat())
                pictures.append({fragment.position(), fragment.length(), fragment.charFormat().toImageFormat()});
            else if (!fragment.text().trimmed().isEmpty())
                onlyImages = false;
        }
        // Backwards, so removing a picture leaves the positions of the earlier ones as they are.
        bool removedAll = !pictures.isEmpty();
        for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
            TPicture &picture = *it;
            const QString name = picture.Format.name();
            // The title holds words for the builder: "45%" gives the picture's width as a share of
            // the text width (two pictures side by side); "optional" leaves a missing picture out
            // instead of showing a placeholder (a picture another change brings later).
            const QStringList words =
                picture.Format.property(QTextFormat::ImageTitle).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QTextCursor cursor(&m_body);
            cursor.setPosition(picture.Position);
            cursor.setPosition(picture.Position + picture.Length, QTextCursor::KeepAnchor);
            const bool optional = words.contains(QStringLiteral("optional"));
            if (optional && FindImagePath(name).isEmpty()) {
                cursor.removeSelectedText();
                continue;
            }
            removedAll = false;
            const QImage image = FindImage(name);
            m_body.addResource(QTextDocument::ImageResource, QUrl(name), image);
            const double w = image.width();
            const double h = image.height();
            double maxW = m_contentWidth;
            bool shared = false;
            for (const QString &word : words) {
                if (word.endsWith(QLatin1Char('%')) && word.chopped(1).toInt() > 0) {
                    maxW = m_contentWidth * std::clamp(word.chopped(1).toInt(), 5, 100) / 100.0;
                    shared = true;
                }
            }
            const double shrink = std::min({maxW / w, m_contentHeight * 0.6 / h, shared ? 100.0 : 1.0});
            picture.Format.setWidth(std::floor(w * shrink));
            picture.Format.setHeight(std::floor(h * shrink));
            cursor.setCharFormat(picture.Format);
        }
        if (removedAll) {
            // Nothing left of the paragraph: no empty line where the picture would stand.
            if (block.text().trimmed().isEmpty()) {
                QTextBlockFormat bf = block.blockFormat();
                bf.setTopMargin(0);
                bf.setBottomMargin(0);
                bf.setLineHeight(0, QTextBlockFormat::FixedHeight);
                QTextCursor(block).setBlockFormat(bf);
            }
            return false;
        }
        if (!pictures.isEmpty() && onlyImages) {
            QTextBlockFormat bf = block.blockFormat();
            bf.setAlignment(Qt::AlignHCenter);
            bf.setTopMargin(4);
            QTextCursor(block).setBlockFormat(bf);
            return true;
        }
        return false;
    }

    QString FindImagePath(const QString &name) const
    {
        const QString fileName = QFileInfo(name).fileName();
        for (const QString &dir : m_imageDirs) {
            const QString path = QDir(dir).filePath(fileName);
            if (QFileInfo(path).isFile())
                return QFileInfo(path).absoluteFilePath();
        }
        return QString();
    }

    QImage FindImage(const QString &name)
    {
        const QString fileName = QFileInfo(name).fileName();
        const QString path = FindImagePath(name);
        const QImage image(path);
        if (!image.isNull()) {
            if (!m_inputs.contains(path))
                m_inputs << path;
            return image;
        }
        if (!m_missing.contains(fileName)) {
            m_missing.insert(fileName);
            Warn(QStringLiteral("warning: picture %1 not found or unreadable; a placeholder takes its place")
                     .arg(fileName));
        }
        return PlaceholderFor(fileName);
    }

    // The cover: the title, the version and the table of contents with the page of each chapter
    // and section (the cover's own pages counted in).
    void BuildCover()
    {
        m_cover.setDefaultFont(m_font);
        m_cover.setDocumentMargin(0);
        m_cover.setPageSize(QSizeF(m_contentWidth, m_contentHeight));
        m_body.documentLayout()->documentSize(); // the whole body laid out before any page is read
        // The page numbers do not change the cover's length, so one trial layout gives its pages.
        for (int pass = 0; pass < 2; ++pass) {
            const int coverPages = pass == 0 ? 1 : m_cover.pageCount();
            m_cover.clear();
            QTextCursor c(&m_cover);
            QTextBlockFormat centre;
            centre.setAlignment(Qt::AlignHCenter);
            centre.setTopMargin(MmToLayout(30));
            QTextCharFormat titleFormat;
            titleFormat.setFontPointSize(26);
            titleFormat.setFontWeight(QFont::Bold);
            titleFormat.setForeground(QColor(0x1F, 0x3A, 0x68));
            c.setBlockFormat(centre);
            c.insertText(m_title, titleFormat);
            QTextBlockFormat sub = centre;
            sub.setTopMargin(8);
            sub.setBottomMargin(MmToLayout(18));
            QTextCharFormat subFormat;
            subFormat.setFontPointSize(12);
            c.insertBlock(sub);
            c.insertText(QStringLiteral("%1 %2").arg(m_labels.Version, m_version), subFormat);

            QTextBlockFormat headFormat;
            headFormat.setBottomMargin(8);
            QTextCharFormat head;
            head.setFontPointSize(14);
            head.setFontWeight(QFont::Bold);
            head.setForeground(QColor(0x1F, 0x3A, 0x68));
            c.insertBlock(headFormat);
            c.insertText(m_labels.Contents, head);

            QTextTableFormat tf;
            tf.setBorder(0);
            tf.setCellPadding(1.5);
            tf.setCellSpacing(0);
            tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            tf.setColumnWidthConstraints(
                {QTextLength(QTextLength::PercentageLength, 90), QTextLength(QTextLength::PercentageLength, 10)});
            QTextTable *table = c.insertTable(int(m_headings.size()), 2, tf);
            for (int row = 0; row < m_headings.size(); ++row) {
                const THeading &h = m_headings[row];
                const QTextBlock block = m_body.findBlock(h.Position);
                const QRectF rect = m_body.documentLayout()->blockBoundingRect(block);
                // A chapter pushed to a new page starts at the page's top, which the layout may
                // place a hair above it: a few pixels more keep it on its own page.
                const int page = coverPages + int((rect.top() + 3) / m_contentHeight) + 1;
                QTextCharFormat entry;
                entry.setFontWeight(h.Level == 1 ? QFont::Bold : QFont::Normal);
                QTextCursor cell = table->cellAt(row, 0).firstCursorPosition();
                QTextBlockFormat indent;
                indent.setLeftMargin(h.Level == 1 ? 0 : 16);
                cell.setBlockFormat(indent);
                cell.insertText(h.Text, entry);
                QTextCursor num = table->cellAt(row, 1).firstCursorPosition();
                QTextBlockFormat right;
                right.setAlignment(Qt::AlignRight);
                num.setBlockFormat(right);
                num.insertText(QString::number(page), entry);
            }
        }
    }

    void DrawPage(QPainter &painter, QTextDocument &doc, int index, const QString &header, int pageNo)
    {
        const double left = MmToLayout(SideMarginMm);
        const double top = MmToLayout(TopMarginMm);
        painter.save();
        if (!header.isEmpty()) {
            // Pixels of the layout: a point size would be taken at the PDF's resolution.
            QFont small = m_font;
            small.setPixelSize(11);
            painter.setFont(small);
            painter.setPen(QColor(0x66, 0x66, 0x66));
            const double headerY = MmToLayout(14);
            painter.drawText(QRectF(left, headerY - 14, m_contentWidth, 14), Qt::AlignLeft | Qt::AlignBottom, header);
            painter.drawLine(QPointF(left, headerY + 2), QPointF(left + m_contentWidth, headerY + 2));
            const double footerY = MmToLayout(PageHeightMm - 12);
            painter.drawText(QRectF(left, footerY - 14, m_contentWidth, 16), Qt::AlignHCenter | Qt::AlignBottom,
                             QString::number(pageNo));
        }
        painter.restore();
        painter.save();
        painter.translate(left, top - index * m_contentHeight);
        const QRectF clip(0, index * m_contentHeight, m_contentWidth, m_contentHeight);
        painter.setClipRect(clip);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = clip;
        ctx.palette.setColor(QPalette::Text, Qt::black);
        doc.documentLayout()->draw(&painter, ctx);
        painter.restore();
    }

    struct THeading
    {
        int Level;
        QString Text;
        int Position;
    };

    TLabels m_labels;
    QStringList m_imageDirs;
    QString m_version;
    QFont m_font;
    double m_contentWidth = 0;
    double m_contentHeight = 0;
    QTextDocument m_body;
    QTextDocument m_cover;
    QString m_title;
    QList<THeading> m_headings;
    QStringList m_inputs;
    QSet<QString> m_missing;
};

} // namespace

int main(int argc, char *argv[])
{
    // Fonts and the PDF writer need a GUI application but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds the manual PDF from its Markdown or HTML source."));
    parser.addHelpOption();
    const QCommandLineOption outOpt(QStringLiteral("out"), QStringLiteral("PDF file to write."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption imagesOpt(QStringLiteral("images"), QStringLiteral("Folder to find pictures in."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption langOpt(QStringLiteral("lang"), QStringLiteral("en, zh_CN or zh_TW."),
                                     QStringLiteral("LANG"), QStringLiteral("en"));
    const QCommandLineOption versionOpt(QStringLiteral("doc-version"), QStringLiteral("Version shown on the cover."),
                                        QStringLiteral("TEXT"));
    const QCommandLineOption depOpt(QStringLiteral("depfile"), QStringLiteral("Dependency file to write."),
                                    QStringLiteral("FILE"));
    parser.addOptions({outOpt, imagesOpt, langOpt, versionOpt, depOpt});
    parser.addPositionalArgument(QStringLiteral("source"), QStringLiteral("Markdown or HTML files, in order."));
    parser.process(app);
    const QStringList sources = parser.positionalArguments();
    if (!parser.isSet(outOpt) || sources.isEmpty()) {
        Warn(QStringLiteral("usage: kv615-manual --out FILE.PDF [--images DIR]... [--lang LANG] SOURCE..."));
        return 2;
    }

    TManualBuilder builder(parser.value(langOpt), parser.values(imagesOpt), parser.value(versionOpt));
    QString error;
    const QString out = parser.value(outOpt);
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!builder.Load(sources, &error) || !builder.Write(out, &error)) {
        Warn(error);
        return 1;
    }
    if (parser.isSet(depOpt) && !builder.WriteDepFile(parser.value(depOpt), out))
        Warn(QStringLiteral("cannot write %1").arg(parser.value(depOpt)));
    return 0;
}

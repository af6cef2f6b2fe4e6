#pragma once

// What a PDF file holds, read back with poppler's tools (Debian's poppler-utils, installed by
// ./test): the number of pages, their size, and the text of each page.

#include <QImage>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QSizeF>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace moxel::test {

struct PdfText {
    bool read = false;  // false: the file is no PDF or the tools are missing
    int pages = 0;
    QSizeF pageSize;  // in points, of the first page
    QStringList pageTexts;

    // The text of all pages in order, each page's lines joined by one space.
    QString all() const { return pageTexts.join(u' '); }

    static bool toolsInstalled() {
        return !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
    }

    static PdfText of(const QString& path) {
        PdfText pdf;
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {path});
        if (!info.waitForFinished(30000) || info.exitCode() != 0)
            return pdf;
        const QString facts = QString::fromUtf8(info.readAllStandardOutput());
        const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(facts);
        const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)"))
                              .match(facts);
        pdf.pages = pages.captured(1).toInt();
        pdf.pageSize = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
        for (int page = 1; page <= pdf.pages; ++page) {
            QProcess text;
            text.start(QStringLiteral("pdftotext"),
                       {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                        QString::number(page), path, QStringLiteral("-")});
            if (!text.waitForFinished(30000) || text.exitCode() != 0)
                return pdf;
            pdf.pageTexts << QString::fromUtf8(text.readAllStandardOutput())
                                 .simplified();
        }
        pdf.read = true;
        return pdf;
    }

    // The height of the first word in points: the size text was printed at.
    static double wordHeight(const QString& path, const QString& word) {
        const QRectF box = wordBox(path, word);
        return box.isNull() ? 0 : box.height();
    }

    // Where the first word was printed on its page, in points; null where it was not found.
    static QRectF wordBox(const QString& path, const QString& word) {
        QProcess boxes;
        boxes.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
        if (!boxes.waitForFinished(30000))
            return {};
        const QString html = QString::fromUtf8(boxes.readAllStandardOutput());
        const auto found =
            QRegularExpression(QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">") +
                               QRegularExpression::escape(word) + u'<')
                .match(html);
        if (!found.hasMatch())
            return {};
        return QRectF(QPointF(found.captured(1).toDouble(), found.captured(2).toDouble()),
                      QPointF(found.captured(3).toDouble(), found.captured(4).toDouble()));
    }

    // The first page drawn at 72 dpi (a pixel a point); null where it cannot be drawn.
    static QImage firstPage(const QString& path) {
        QProcess draw;
        draw.start(
            QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), QStringLiteral("1"),
             QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"), path});
        if (!draw.waitForFinished(30000))
            return {};
        return QImage::fromData(draw.readAllStandardOutput(), "PNG");
    }
};

}  // namespace moxel::test

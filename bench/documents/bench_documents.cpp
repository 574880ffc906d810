// bench_documents: text extraction, ours against the usual command-line tools, on the same
// generated files in the same run.
//
// PDF: a 300-page text document written with QPdfWriter (forty lines of prose a page);
// ours is extractPdfText, the reference `pdftotext -enc UTF-8 file -`.
// DOCX: word/document.xml of 20,000 paragraphs (properties, two runs each, some entities),
// zipped with bsdtar; ours is extractDocxText, the reference
// `bsdtar -xOf file word/document.xml | sed -e 's/<[^>]*>//g'` run through sh.
//
// Every measurement is a whole process writing the text to a file, so both sides pay their
// start-up and their output and the peak resident set of each is known: ours runs as this
// program with --extract. The in-process time of our call alone is shown beside it.

#include "bench/benchstats.h"
#include "bench/engine/childprocess.h"
#include "documents/documentextract.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace pelorin;
using namespace pelorin::bench;

namespace {

constexpr int kPdfPages = 300;
constexpr int kLinesPerPage = 40;
constexpr int kDocxParagraphs = 20000;
constexpr int kRuns = 7;

const char *const kWords[] = {
    "translation", "model", "offline", "document", "paragraph", "reader", "context", "glossary",
    "the", "of", "and", "a", "to", "in", "is", "that", "for", "it", "with", "as", "was", "on",
    "dictionary", "review", "history", "engine", "prompt", "answer", "page", "scanned", "text",
};

// Reproducible prose: the same seed gives the same files on every run.
QString proseLine(std::mt19937 &random, int words)
{
    std::uniform_int_distribution<int> pick(0, int(std::size(kWords)) - 1);
    QStringList line;
    for (int i = 0; i < words; ++i)
        line.append(QString::fromLatin1(kWords[pick(random)]));
    return line.join(u' ');
}

bool writeTextPdf(const QString &path)
{
    std::mt19937 random(7);
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPointSize(10);
    painter.setFont(font);
    for (int page = 0; page < kPdfPages; ++page) {
        if (page > 0)
            writer.newPage();
        for (int line = 0; line < kLinesPerPage; ++line)
            painter.drawText(50, 60 + line * 18, proseLine(random, 12));
    }
    return painter.end();
}

bool writeDocx(const QString &path, const QString &stage)
{
    std::mt19937 random(11);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                     "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    for (int i = 0; i < kDocxParagraphs; ++i) {
        xml += "<w:p w:rsidR=\"00A1B2C3\"><w:pPr><w:pStyle w:val=\"Normal\"/><w:spacing w:after=\"120\"/></w:pPr>"
               "<w:r><w:rPr><w:rFonts w:ascii=\"Calibri\"/><w:sz w:val=\"22\"/></w:rPr><w:t xml:space=\"preserve\">";
        xml += proseLine(random, 8).toUtf8();
        xml += (i % 10 == 0) ? " AT&amp;T &#x4E2D;文 " : " ";
        xml += "</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>";
        xml += proseLine(random, 4).toUtf8();
        xml += "</w:t></w:r></w:p>";
    }
    xml += "<w:sectPr/></w:body></w:document>";
    QDir().mkpath(stage + QStringLiteral("/word"));
    QFile file(stage + QStringLiteral("/word/document.xml"));
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size())
        return false;
    file.close();
    return QProcess::execute(QStringLiteral("bsdtar"),
                             {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf"), path,
                              QStringLiteral("-C"), stage, QStringLiteral("word/document.xml")})
           == 0;
}

// The child side: extract one file and write its text to standard output.
int extractToStdout(const QString &kind, const QString &path)
{
    QString text, error;
    const bool ok = kind == u"pdf" ? extractPdfText(path, &text, &error, PdfExtractOptions())
                                   : extractDocxText(path, &text, &error);
    if (!ok) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return 0;
}

struct Measured
{
    Stats seconds;
    long peakRssKb = 0;
    qsizetype outputBytes = 0;
    bool ok = true;
};

// The figure peakrss appended to the child's standard error.
long reportedPeakKb(const QByteArray &errorOutput)
{
    const qsizetype at = errorOutput.lastIndexOf("peak_rss_kb=");
    return at < 0 ? 0 : errorOutput.mid(at + 12).trimmed().toLong();
}

// One warm-up, then kRuns timed whole-process runs, each started through peakrss.
Measured measureChild(const QString &program, const QStringList &arguments)
{
    Measured m;
    std::vector<double> times;
    for (int i = 0; i <= kRuns; ++i) {
        const auto start = Clock::now();
        const ChildRun run = runChild(QStringLiteral(PELORIN_PEAKRSS), QStringList{program} + arguments);
        const double s = secondsSince(start);
        if (!run.succeeded()) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), run.errorOutput.constData());
            m.ok = false;
            return m;
        }
        m.peakRssKb = std::max(m.peakRssKb, reportedPeakKb(run.errorOutput));
        m.outputBytes = run.output.size();
        if (i > 0)
            times.push_back(s);
    }
    m.seconds = statsOf(times);
    return m;
}

Stats measureInProcess(const std::function<bool()> &extract)
{
    std::vector<double> times;
    for (int i = 0; i <= kRuns; ++i) {
        const auto start = Clock::now();
        if (!extract())
            return {};
        if (i > 0)
            times.push_back(secondsSince(start));
    }
    return statsOf(times);
}

void printRow(const char *name, const Stats &s, long peakKb, qsizetype bytes)
{
    std::printf("%-34s %9.3f %9.3f %9.3f %10.1f %10lld\n", name, s.median, s.min, s.max, peakKb / 1024.0,
                static_cast<long long>(bytes));
}

void printRow(const char *name, const Measured &m)
{
    printRow(name, m.seconds, m.peakRssKb, m.outputBytes);
}

} // namespace

int main(int argc, char **argv)
{
    // The measured child needs no more than the batch translation does of its application.
    if (argc == 4 && std::strcmp(argv[1], "--extract") == 0) {
        QCoreApplication app(argc, argv);
        return extractToStdout(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    // QPdfWriter needs fonts, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty()) {
        std::fprintf(stderr, "bench_documents needs pdftotext (poppler-utils) and bsdtar (libarchive-tools)\n");
        return 1;
    }
    // --keep DIR writes the inputs there and leaves them, to look at them with other tools.
    QTemporaryDir scratch;
    const bool keep = argc == 3 && std::strcmp(argv[1], "--keep") == 0;
    const QDir dir(keep ? QString::fromLocal8Bit(argv[2]) : scratch.path());
    dir.mkpath(QStringLiteral("."));
    const QString pdf = dir.filePath(QStringLiteral("book.pdf"));
    const QString docx = dir.filePath(QStringLiteral("report.docx"));
    if (!writeTextPdf(pdf) || !writeDocx(docx, dir.filePath(QStringLiteral("stage")))) {
        std::fprintf(stderr, "could not write the fixtures\n");
        return 1;
    }
    if (keep)
        return 0;
    std::printf("inputs: %d-page PDF (%lld bytes), DOCX of %d paragraphs (%lld bytes); %d runs after a warm-up\n\n",
                kPdfPages, static_cast<long long>(QFileInfo(pdf).size()), kDocxParagraphs,
                static_cast<long long>(QFileInfo(docx).size()), kRuns);

    const QString self = QCoreApplication::applicationFilePath();
    const Measured oursPdf = measureChild(self, {QStringLiteral("--extract"), QStringLiteral("pdf"), pdf});
    const Measured refPdf = measureChild(pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    const Measured oursDocx = measureChild(self, {QStringLiteral("--extract"), QStringLiteral("docx"), docx});
    const Measured refDocx = measureChild(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("bsdtar -xOf \"$1\" word/document.xml | sed -e 's/<[^>]*>//g'"),
         QStringLiteral("sh"), docx});
    if (!oursPdf.ok || !refPdf.ok || !oursDocx.ok || !refDocx.ok)
        return 1;

    QString text, error;
    const Stats callPdf = measureInProcess([&] { return extractPdfText(pdf, &text, &error, PdfExtractOptions()); });
    const qsizetype pdfChars = text.size();
    const Stats callDocx = measureInProcess([&] { return extractDocxText(docx, &text, &error); });
    const qsizetype docxChars = text.size();

    std::printf("%-34s %9s %9s %9s %10s %10s\n", "case (whole process unless noted)", "median s", "min s", "max s",
                "peak MB", "out bytes");
    printRow("pdf  ours (extractPdfText)", oursPdf);
    printRow("pdf  ours, the call alone", callPdf, 0, pdfChars);
    printRow("pdf  pdftotext", refPdf);
    printRow("docx ours (extractDocxText)", oursDocx);
    printRow("docx ours, the call alone", callDocx, 0, docxChars);
    printRow("docx bsdtar | sed", refDocx);
    std::printf("(the call-alone rows give characters, not bytes, and no peak of their own)\n\n");

    const double pdfRatio = oursPdf.seconds.median / refPdf.seconds.median;
    const double docxRatio = oursDocx.seconds.median / refDocx.seconds.median;
    std::printf("RESULT documents pdf_extract_s=%.3f ratio=%.3f goal=<=1.5\n", oursPdf.seconds.median, pdfRatio);
    std::printf("RESULT documents docx_extract_s=%.3f ratio=%.3f goal=<=1.5\n", oursDocx.seconds.median, docxRatio);
    return 0;
}

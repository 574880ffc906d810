#include "documents/archivetool.h"
#include "documents/documentextract.h"
#include "documents/docxtext.h"
#include "tests/documents/documentfixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelorin;
using namespace pelorin::test;

class TestDocxExtract : public QObject
{
    Q_OBJECT

private slots:
    void textOfBody_data();
    void textOfBody();
    void references_data();
    void references();
    void failures_data();
    void failures();
    void missingBsdtar();
    void pathsThatLookLikeOptions_data();
    void pathsThatLookLikeOptions();
    void oversizedBodies_data();
    void oversizedBodies();

private:
    QTemporaryDir dir;
};

void TestDocxExtract::textOfBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::newRow("two paragraphs with properties")
        << paragraph("Hello") + paragraph("World") << QStringLiteral("Hello\n\nWorld");
    QTest::newRow("an empty paragraph between adds no blank lines")
        << paragraph("Hello") + QByteArray("<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr></w:p>") + paragraph("World")
        << QStringLiteral("Hello\n\nWorld");
    QTest::newRow("runs of one paragraph join, other elements dropped")
        << QByteArray("<w:p><w:r><w:t xml:space=\"preserve\">Hel</w:t></w:r><w:r>"
                      "<w:instrText>PAGE</w:instrText><w:t>lo</w:t></w:r>"
                      "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del></w:p>")
        << QStringLiteral("Hello");
    // Words on either side of a tab or a break were written apart and must reach the model so.
    QTest::newRow("a tab between runs")
        << QByteArray("<w:p><w:r><w:t>Name:</w:t><w:tab/><w:t>Alice</w:t></w:r></w:p>")
        << QStringLiteral("Name:\tAlice");
    QTest::newRow("line breaks inside a paragraph")
        << QByteArray("<w:p><w:r><w:t>line one</w:t><w:br/><w:t>line two</w:t><w:cr/><w:t>line three</w:t>"
                      "<w:br w:type=\"page\"/><w:t>next page</w:t></w:r></w:p>")
        << QStringLiteral("line one\nline two\nline three\nnext page");
    QTest::newRow("tab stops of the paragraph are no tabs")
        << QByteArray("<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/><w:tab w:val=\"right\" w:pos=\"9000\"/>"
                      "</w:tabs></w:pPr><w:r><w:t>Total</w:t><w:tab/><w:t>42</w:t></w:r></w:p>")
        << QStringLiteral("Total\t42");
    QTest::newRow("paragraphs end alike with or without properties")
        << QByteArray("<w:p><w:r><w:t>One</w:t></w:r></w:p>") + paragraph("Two")
               + QByteArray("<w:p><w:r><w:t>Three</w:t></w:r></w:p><w:p><w:r><w:t>Four</w:t></w:r></w:p>")
        << QStringLiteral("One\n\nTwo\n\nThree\n\nFour");
    QTest::newRow("other elements whose names begin with p end no paragraph")
        << QByteArray("<w:p><w:pPr><w:pBdr><w:top w:val=\"single\"/></w:pBdr></w:pPr><w:r><w:t>Hel</w:t></w:r>"
                      "<w:r><w:pict><v:shape/></w:pict></w:r><w:r><w:t>lo</w:t></w:r></w:p>")
        << QStringLiteral("Hello");
    QTest::newRow("entities in runs are decoded")
        << paragraph("AT&amp;T") + paragraph("&#x4E2D;&#25991; &lt;b&gt;") << QStringLiteral("AT&T\n\n中文 <b>");
    QTest::newRow("Chinese text and carriage returns")
        << paragraph("你好\r，世界") << QStringLiteral("你好，世界");
}

// Through bsdtar, as a picked file is read.
void TestDocxExtract::textOfBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    const QString path = dir.filePath(QStringLiteral("%1.docx").arg(QTest::currentDataTag()));
    QVERIFY(makeDocx(path, documentXml(body)));
    QString got, error;
    QVERIFY2(extractDocxText(path, &got, &error), qPrintable(error));
    QCOMPARE(got, text);
    QVERIFY(error.isEmpty());
}

void TestDocxExtract::references_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("predefined") << QStringLiteral("&amp;&lt;&gt;&quot;&apos;") << QStringLiteral("&<>\"'");
    QTest::newRow("hex") << QStringLiteral("&#x4E2D;&#x4e2d;") << QStringLiteral("中中");
    QTest::newRow("decimal") << QStringLiteral("&#20013;&#65;&#0000000066;") << QStringLiteral("中AB");
    QTest::newRow("beyond the BMP") << QStringLiteral("&#x1F600;") << QString::fromUcs4(U"\U0001F600", 1);
    QTest::newRow("bare ampersand") << QStringLiteral("a & b; c") << QStringLiteral("a & b; c");
    QTest::newRow("unknown entity") << QStringLiteral("&nbsp;&AMP;") << QStringLiteral("&nbsp;&AMP;");
    QTest::newRow("out of range") << QStringLiteral("&#x110000;&#99999999999;") << QStringLiteral("&#x110000;&#99999999999;");
    QTest::newRow("surrogate and zero") << QStringLiteral("&#xD800;&#0;") << QStringLiteral("&#xD800;&#0;");
    QTest::newRow("malformed") << QStringLiteral("&#;&#x;&#12a;&#xG1;&amp") << QStringLiteral("&#;&#x;&#12a;&#xG1;&amp");
    QTest::newRow("decoded ampersand is not decoded again") << QStringLiteral("&amp;lt;") << QStringLiteral("&lt;");
}

void TestDocxExtract::references()
{
    QFETCH(QString, raw);
    QFETCH(QString, decoded);
    QCOMPARE(decodeXmlReferences(raw), decoded);
}

void TestDocxExtract::failures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << QStringLiteral("missing.docx") << QStringLiteral("文件不存在");
    QTest::newRow("not a ZIP") << QStringLiteral("a.docx") << QStringLiteral("不是有效的 docx，或缺少 word/document.xml");
    QTest::newRow("ZIP without the body") << QStringLiteral("nobody.docx") << QStringLiteral("不是有效的 docx，或缺少 word/document.xml");
    QTest::newRow("empty body") << QStringLiteral("empty.docx") << QStringLiteral("document.xml 为空");
    QTest::newRow("body without text") << QStringLiteral("notext.docx") << QStringLiteral("未能从 docx 抽出文本");
}

void TestDocxExtract::failures()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    const QString path = dir.filePath(name);
    if (name == u"a.docx")
        QVERIFY(writeFile(path, "Hello, I am plain text and no archive.\n"));
    if (name == u"nobody.docx") {
        QVERIFY(writeFile(dir.filePath(QStringLiteral("nobody/word/styles.xml")), "<w:styles/>"));
        QVERIFY(zipMembers(path, dir.filePath(QStringLiteral("nobody")), {QStringLiteral("word/styles.xml")}));
    }
    if (name == u"empty.docx")
        QVERIFY(makeDocx(path, QByteArray()));
    if (name == u"notext.docx")
        QVERIFY(makeDocx(path, documentXml("<w:p><w:pPr/></w:p><w:p/>")));

    QString text = QStringLiteral("stale"), error;
    QVERIFY(!extractDocxText(path, &text, &error));
    QCOMPARE(error, message);
    QVERIFY(text.isEmpty());
    // The error pointer may be null.
    QVERIFY(!extractDocxText(path, &text, nullptr));
}

// QProcess looks the program up along PATH; an empty one stands for a system without bsdtar.
void TestDocxExtract::missingBsdtar()
{
    if (QDir::isAbsolutePath(archiveProgram()))
        QSKIP("the archive program is named with its full path here (System32's tar.exe)");
    const QString path = dir.filePath(QStringLiteral("nobsdtar.docx"));
    QVERIFY(makeDocx(path, documentXml(paragraph("Hello"))));
    QTemporaryDir emptyBin;
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", emptyBin.path().toUtf8());
    QString text, error;
    const bool ok = extractDocxText(path, &text, &error);
    qputenv("PATH", savedPath);
    QVERIFY(!ok);
    QCOMPARE(error, QStringLiteral("无法启动 bsdtar（libarchive-tools）以读取 docx"));
}

void TestDocxExtract::pathsThatLookLikeOptions_data()
{
    QTest::addColumn<QString>("name");
    // "-" alone is bsdtar's name for standard input.
    QTest::newRow("dash") << QStringLiteral("-");
    QTest::newRow("leading dash") << QStringLiteral("-x.docx");
    QTest::newRow("option-like") << QStringLiteral("--version");
}

// Relative names, as a file picked in the current folder may arrive.
void TestDocxExtract::pathsThatLookLikeOptions()
{
    QFETCH(QString, name);
    QTemporaryDir here;
    QVERIFY(makeDocx(here.filePath(name), documentXml(paragraph("Hello"))));
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(here.path()));
    QString text, error;
    const bool ok = extractDocxText(name, &text, &error);
    QDir::setCurrent(saved);
    QVERIFY2(ok, qPrintable(error));
    QCOMPARE(text, QStringLiteral("Hello"));
}

void TestDocxExtract::oversizedBodies_data()
{
    QTest::addColumn<qint64>("bodyBytes");
    QTest::addColumn<bool>("sparseZeros");
    QTest::addColumn<QString>("message");
    // A small archive whose body inflates to 200 MB: stopped while being read.
    QTest::newRow("ZIP bomb") << qint64(200) * 1024 * 1024 << true << QStringLiteral("文件过大：document.xml 超过 160 MB");
    // A body under the markup bound whose text is over the text bound.
    QTest::newRow("text over the cap") << kMaxDocumentTextBytes + 16 << false << QStringLiteral("文件过大：文本超过 20 MB");
}

void TestDocxExtract::oversizedBodies()
{
    QFETCH(qint64, bodyBytes);
    QFETCH(bool, sparseZeros);
    QFETCH(QString, message);
    const QString stage = dir.filePath(QStringLiteral("big-%1").arg(QTest::currentDataTag()));
    const QString xmlPath = stage + QStringLiteral("/word/document.xml");
    if (sparseZeros) {
        QVERIFY(writeFile(xmlPath, QByteArray()));
        QFile xml(xmlPath);
        QVERIFY(xml.resize(bodyBytes));
    } else {
        QVERIFY(writeFile(xmlPath, documentXml("<w:p><w:r><w:t>" + QByteArray(bodyBytes, 'a') + "</w:t></w:r></w:p>")));
    }
    const QString path = stage + QStringLiteral(".docx");
    QVERIFY(zipMembers(path, stage, {QStringLiteral("word/document.xml")}));
    QDir(stage).removeRecursively();
    QVERIFY(QFileInfo(path).size() < bodyBytes / 100);

    QString text, error;
    QVERIFY(!extractDocxText(path, &text, &error));
    QCOMPARE(error, message);
    QVERIFY(text.isEmpty());
}

PELORIN_TEST_MAIN(TestDocxExtract)
#include "tst_docxextract.moc"

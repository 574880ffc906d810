/*
 * Builds the rendered benchmark images and loads the captured screen set as Sample lists.
 * makeSamples goes through the categories in the order sampleCategories names them and makes each
 * image with makeSample, which names it from category, one-based index and pixel size and draws
 * its lines with renderLines. addLines takes sizes by position from the six-entry kSizes table;
 * addSized and the paragraph and wide loops read a size table of their own by the same index as
 * the texts. loadScreenSamples pairs each PNG in a folder with a same-named .txt holding its true
 * text and reads category, theme and size from the file name.
 */
#include "samples.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QTransform>

#include <algorithm>

namespace {

const Palette kPlain{QColor(0x20, 0x20, 0x20), QColor(Qt::white)};
// A dark theme's editor: light grey on near-black.
const Palette kDark{QColor(0xdc, 0xdc, 0xdc), QColor(0x1e, 0x1f, 0x22)};
// Grey on lighter grey, a contrast ratio of about 1.8, as in faded captions and disabled labels.
const Palette kLowContrast{QColor(0x80, 0x80, 0x80), QColor(0xb4, 0xb4, 0xb4)};

// Six sizes over the asked range, one per line of a category.
const int kSizes[] = {14, 18, 22, 28, 34, 40};

// Six lines each, so addLines gives each line one of the six kSizes in turn, from 14 px for the
// first to 40 px for the sixth.
const QStringList kChinese = {
    QStringLiteral("今天天气很好，我们去公园散步。"),
    QStringLiteral("机器翻译可以帮助读者理解外文资料。"),
    QStringLiteral("请在设置中选择默认的翻译风格。"),
    QStringLiteral("这本书讲述了一个关于友谊的故事。"),
    QStringLiteral("离线词典收录了七十多万个词条。"),
    QStringLiteral("截图识别的文字会自动翻译。"),
};

const QStringList kEnglish = {
    QStringLiteral("The quick brown fox jumps over the lazy dog."),
    QStringLiteral("Offline translation keeps your documents private."),
    QStringLiteral("Please select the text you want to translate."),
    QStringLiteral("Reading English papers is easier with a dictionary."),
    QStringLiteral("Spaced repetition helps you remember new words."),
    QStringLiteral("All models run locally on your computer."),
};

const QStringList kMixed = {
    QStringLiteral("使用 Qt 6 和 C++20 构建桌面应用"),
    QStringLiteral("按 Ctrl+Shift+T 翻译选中的文字"),
    QStringLiteral("PaddleOCR 模型支持中英文混合识别"),
    QStringLiteral("请打开 Settings 修改 hotkey 设置"),
    QStringLiteral("共有 128 个 PDF 文件需要翻译"),
    QStringLiteral("我们的 API 每秒处理 42 个请求"),
};

// Each entry becomes one multi-line image; kParagraphSizes is indexed alongside, so the two must
// keep the same length.
const QList<QStringList> kParagraphs = {
    {QStringLiteral("青笺是一个离线的桌面助手，"), QStringLiteral("它可以翻译句子和段落，"),
     QStringLiteral("也可以查询本地词典。")},
    {QStringLiteral("The word book keeps the words you save,"),
     QStringLiteral("and schedules each one for review"), QStringLiteral("on the day you are about to forget it.")},
    {QStringLiteral("历史记录保存在本机，"), QStringLiteral("可以导出为 JSON 文件，"),
     QStringLiteral("也可以加密后再导出。"), QStringLiteral("术语库会用于每一次翻译。")},
    {QStringLiteral("Batch translation reads TXT, Markdown,"), QStringLiteral("Word and PDF files and writes"),
     QStringLiteral("the Chinese text beside each of them.")},
    {QStringLiteral("选中一段 English text 后按下热键，"), QStringLiteral("译文会显示在鼠标旁边的"),
     QStringLiteral("floating window 里。")},
};
const int kParagraphSizes[] = {16, 20, 24, 30, 36};

// Whole sentences of 40 to 80 characters on one line.
const QStringList kLong = {
    QStringLiteral("Offline translation keeps every document you open on this computer private."),
    QStringLiteral("机器翻译可以帮助读者快速理解外文资料，但重要的内容仍然需要仔细核对原文。"),
    QStringLiteral("Are you sure you want to delete this item? This action cannot be undone."),
    QStringLiteral("支持 PDF、DOCX 与 TXT 文件，也可以直接拖入 Markdown 文档进行批量翻译。"),
    QStringLiteral("The quick brown fox jumps over the lazy dog."),
    QStringLiteral("Press Ctrl+Shift+T anywhere to translate the selected text into Chinese."),
};
// Sizes need not rise with the index; addSized reads sizes[i] for the i-th text, so a table needs
// at least as many entries as its text list.
const int kLongSizes[] = {14, 18, 16, 20, 24, 28};

// Paragraphs of about fifty characters a line.
const QList<QStringList> kWide = {
    {QStringLiteral("青笺会在本机保存你的翻译历史、单词本和术语库，所有数据都不会离开这台电脑。"),
     QStringLiteral("The dictionary holds more than seven hundred thousand entries for quick lookup.")},
    {QStringLiteral("Batch translation reads TXT, Markdown, Word and PDF files one by one,"),
     QStringLiteral("and writes the Chinese text into a new file beside each of them.")},
    {QStringLiteral("截图识别会先找到每一行文字，再把它们按阅读顺序拼接起来，"),
     QStringLiteral("最后交给翻译模型生成译文，并显示在鼠标旁边的小窗口里。")},
    {QStringLiteral("Select a sentence in any window and press the shortcut: the answer"),
     QStringLiteral("appears next to the mouse pointer, and the history keeps it for later.")},
};
// One size per entry of kWide, read by index in makeSamples.
const int kWideSizes[] = {26, 20, 18, 15};

// Figures in a monospaced face: dates, identifiers, amounts.
const QStringList kDigits = {
    QStringLiteral("2024-03-18 14:25:07  ID 804217536  #00172"),
    QStringLiteral("Order 000418277  Total 1,284.50  Tax 96.34"),
    QStringLiteral("3.14159265358979  2.71828182845904  1.41421356"),
    QStringLiteral("+86 138 0013 8000  0571-8502 2088"),
};
// The digits, web and punctuation tables each have four entries, one per text of their list.
const int kDigitSizes[] = {14, 16, 20, 24};

const QStringList kWeb = {
    QStringLiteral("https://www.example.com/docs/user-guide/install.html"),
    QStringLiteral("Contact li.ming@example.org or support@pelorin.org for help."),
    QStringLiteral("详见 https://example.org/faq?id=42&lang=zh 或发邮件至 help@example.cn"),
    QStringLiteral("ftp://mirror.example.net/pub/releases/pelorin-2.4.1.tar.gz"),
};
const int kWebSizes[] = {14, 16, 18, 22};

const QStringList kPunctuation = {
    QStringLiteral("Wait... what? (Really!) \"Yes\" - it's 100% true; see [3], {4} & <5>."),
    QStringLiteral("“你好！”他说：“今天——星期五——我们去哪儿？”（请回答）"),
    QStringLiteral("Path: C:\\Users\\li\\Documents\\notes.txt (read-only, 2 KB)"),
    QStringLiteral("《青笺》用户手册，第 3 版；更新于 2024 年 5 月。"),
};
const int kPunctuationSizes[] = {16, 18, 20, 24};

const QString kSans = QStringLiteral("Noto Sans CJK SC");
// Passed only for the digits category; every other category uses makeSample's default face.
const QString kMono = QStringLiteral("Noto Sans Mono CJK SC");

// Mixed sources for the categories that vary the look rather than the text.
QStringList lookLines()
{
    // Alternates Chinese, English and mixed sources, so dark and lowcontrast carry the same six
    // texts and differ only in palette.
    return {kChinese.at(0), kEnglish.at(1), kMixed.at(2), kChinese.at(3), kEnglish.at(4), kMixed.at(5)};
}

// Drawn from the same pools as lookLines but with a different selection of lines.
const QStringList kUpsideDown = {
    kChinese.at(1), kEnglish.at(0), kMixed.at(0), kChinese.at(4), kEnglish.at(3), kMixed.at(3),
};

// Sets category, name, size and true lines; theme is left at its default.
Sample makeSample(const QString &category, int index, int pixelSize, const QStringList &lines,
                  Palette palette, bool upsideDown = false, const QString &family = kSans)
{
    Sample sample;
    sample.category = category;
    // The index is zero-based and the name one-based: index 0 at 14 px gives "chinese-1-14px.png".
    // bench_ocr uses the name as a file name in a shared folder, so it must differ between
    // samples.
    sample.name = QStringLiteral("%1-%2-%3px.png").arg(category).arg(index + 1).arg(pixelSize);
    sample.pixelSize = pixelSize;
    sample.lines = lines;
    sample.image = renderLines(lines, pixelSize, palette, upsideDown, family);
    return sample;
}

void addLines(QList<Sample> *samples, const QString &category, const QStringList &texts, Palette palette,
              bool upsideDown = false)
{
    // i % 6 wraps back to 14 px for any line past the sixth.
    for (int i = 0; i < texts.size(); ++i)
        samples->append(makeSample(category, i, kSizes[i % 6], {texts.at(i)}, palette, upsideDown));
}

// One image per line of texts, at the size of the same index.
void addSized(QList<Sample> *samples, const QString &category, const QStringList &texts, const int *sizes,
              const QString &family = kSans)
{
    for (int i = 0; i < texts.size(); ++i)
        samples->append(makeSample(category, i, sizes[i], {texts.at(i)}, kPlain, false, family));
}

} // namespace

QImage renderLines(const QStringList &lines, int pixelSize, Palette palette, bool upsideDown,
                   const QString &family)
{
    // An empty family falls back to the sans CJK face.
    QFont font(family.isEmpty() ? kSans : family);
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    // Starting at 1 rather than 0 keeps the text width positive when every line is empty.
    int textWidth = 1;
    for (const QString &line : lines)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const int margin = pixelSize;
    // Lines are 1.6 times the pixel size apart in integer arithmetic; two lines at 20 px give 32
    // per line and an image 2 × 32 + 2 × 20 = 104 pixels high.
    const int lineHeight = pixelSize * 8 / 5;
    QImage image(textWidth + 2 * margin, lineHeight * int(lines.size()) + 2 * margin, QImage::Format_RGB32);
    image.fill(palette.background);
    {
        // The painter lives in its own block so it has finished drawing before the image is
        // rotated.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(palette.text);
        // drawText takes the baseline, so the ascent is added to each line's top.
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(margin, margin + lineHeight * i + metrics.ascent(), lines.at(i));
    }
    // A 180-degree turn keeps the image's width and height.
    if (upsideDown)
        image = image.transformed(QTransform().rotate(180));
    return image;
}

// Same order as makeSamples builds them; bench_ocr prints table rows in this order.
QStringList sampleCategories()
{
    return {QStringLiteral("chinese"), QStringLiteral("english"), QStringLiteral("mixed"),
            QStringLiteral("paragraph"), QStringLiteral("dark"), QStringLiteral("lowcontrast"),
            QStringLiteral("upsidedown"), QStringLiteral("long"), QStringLiteral("wide"),
            QStringLiteral("digits"), QStringLiteral("web"), QStringLiteral("punctuation")};
}

QList<Sample> makeSamples()
{
    QList<Sample> samples;
    addLines(&samples, QStringLiteral("chinese"), kChinese, kPlain);
    addLines(&samples, QStringLiteral("english"), kEnglish, kPlain);
    addLines(&samples, QStringLiteral("mixed"), kMixed, kPlain);
    // Each paragraph image holds all its lines at one size from kParagraphSizes.
    for (int i = 0; i < kParagraphs.size(); ++i)
        samples.append(makeSample(QStringLiteral("paragraph"), i, kParagraphSizes[i], kParagraphs.at(i), kPlain));
    addLines(&samples, QStringLiteral("dark"), lookLines(), kDark);
    addLines(&samples, QStringLiteral("lowcontrast"), lookLines(), kLowContrast);
    // true turns every image of this category by 180 degrees.
    addLines(&samples, QStringLiteral("upsidedown"), kUpsideDown, kPlain, true);
    addSized(&samples, QStringLiteral("long"), kLong, kLongSizes);
    for (int i = 0; i < kWide.size(); ++i)
        samples.append(makeSample(QStringLiteral("wide"), i, kWideSizes[i], kWide.at(i), kPlain));
    addSized(&samples, QStringLiteral("digits"), kDigits, kDigitSizes, kMono);
    addSized(&samples, QStringLiteral("web"), kWeb, kWebSizes);
    addSized(&samples, QStringLiteral("punctuation"), kPunctuation, kPunctuationSizes);
    return samples;
}

// Files are taken in name order, so the set's order is the same on every run. A PNG without a
// readable .txt beside it, or one that does not load as an image, is skipped.
QList<Sample> loadScreenSamples(const QDir &dir)
{
    QList<Sample> samples;
    const QStringList images = dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    for (const QString &name : images) {
        QFile truth(dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".txt")));
        if (!truth.open(QIODevice::ReadOnly))
            continue;
        Sample sample;
        // Names are <toolkit>-<index>-<theme>-<size>px.png.
        const QStringList parts = name.chopped(4).split(QLatin1Char('-'));
        // "qt-3-dark-18px.png" becomes "qt-3-dark-18px", giving category qt and theme dark, and
        // "18px" without its last two characters gives 18. Missing parts read as empty, so a name
        // with fewer dashes gets an empty theme and size 0.
        sample.category = parts.value(0);
        sample.theme = parts.value(2);
        sample.pixelSize = parts.value(3).chopped(2).toInt();
        // The prefix keeps these names apart from the rendered ones in bench_ocr's shared folder,
        // and --only can pick them out by it.
        sample.name = QStringLiteral("screen-") + name;
        // Trimming drops the trailing newline, so there is no empty last line.
        sample.lines = QString::fromUtf8(truth.readAll()).trimmed().split(QLatin1Char('\n'));
        sample.image = QImage(dir.filePath(name));
        if (!sample.image.isNull())
            samples.append(sample);
    }
    return samples;
}

// The toolkit prefixes of the screen file names, which loadScreenSamples stores as the category.
QStringList screenCategories()
{
    return {QStringLiteral("qt"), QStringLiteral("xterm"), QStringLiteral("tk")};
}

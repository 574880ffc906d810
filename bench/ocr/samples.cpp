#include "samples.h"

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

// Mixed sources for the categories that vary the look rather than the text.
QStringList lookLines()
{
    return {kChinese.at(0), kEnglish.at(1), kMixed.at(2), kChinese.at(3), kEnglish.at(4), kMixed.at(5)};
}

const QStringList kUpsideDown = {
    kChinese.at(1), kEnglish.at(0), kMixed.at(0), kChinese.at(4), kEnglish.at(3), kMixed.at(3),
};

Sample makeSample(const QString &category, int index, int pixelSize, const QStringList &lines,
                  Palette palette, bool upsideDown = false)
{
    Sample sample;
    sample.category = category;
    sample.name = QStringLiteral("%1-%2-%3px.png").arg(category).arg(index + 1).arg(pixelSize);
    sample.pixelSize = pixelSize;
    sample.lines = lines;
    sample.image = renderLines(lines, pixelSize, palette, upsideDown);
    return sample;
}

void addLines(QList<Sample> *samples, const QString &category, const QStringList &texts, Palette palette,
              bool upsideDown = false)
{
    for (int i = 0; i < texts.size(); ++i)
        samples->append(makeSample(category, i, kSizes[i % 6], {texts.at(i)}, palette, upsideDown));
}

} // namespace

QImage renderLines(const QStringList &lines, int pixelSize, Palette palette, bool upsideDown)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    int textWidth = 1;
    for (const QString &line : lines)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const int margin = pixelSize;
    const int lineHeight = pixelSize * 8 / 5;
    QImage image(textWidth + 2 * margin, lineHeight * int(lines.size()) + 2 * margin, QImage::Format_RGB32);
    image.fill(palette.background);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(palette.text);
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(margin, margin + lineHeight * i + metrics.ascent(), lines.at(i));
    }
    if (upsideDown)
        image = image.transformed(QTransform().rotate(180));
    return image;
}

QStringList sampleCategories()
{
    return {QStringLiteral("chinese"), QStringLiteral("english"), QStringLiteral("mixed"),
            QStringLiteral("paragraph"), QStringLiteral("dark"), QStringLiteral("lowcontrast"),
            QStringLiteral("upsidedown")};
}

QList<Sample> makeSamples()
{
    QList<Sample> samples;
    addLines(&samples, QStringLiteral("chinese"), kChinese, kPlain);
    addLines(&samples, QStringLiteral("english"), kEnglish, kPlain);
    addLines(&samples, QStringLiteral("mixed"), kMixed, kPlain);
    for (int i = 0; i < kParagraphs.size(); ++i)
        samples.append(makeSample(QStringLiteral("paragraph"), i, kParagraphSizes[i], kParagraphs.at(i), kPlain));
    addLines(&samples, QStringLiteral("dark"), lookLines(), kDark);
    addLines(&samples, QStringLiteral("lowcontrast"), lookLines(), kLowContrast);
    addLines(&samples, QStringLiteral("upsidedown"), kUpsideDown, kPlain, true);
    return samples;
}

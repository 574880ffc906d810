#include "capture/platform/portal.h"
#include "capture/platform/screengrab.h"

#include <QDBusConnection>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QScreen>
#include <QUrl>

namespace pelorin::platform {

namespace {

// A desktop asking the user for permission waits for the answer; one that cannot ask (a
// background program on some desktops) never answers at all.
constexpr int screenshotTimeoutMs = 30000;

const QString backendHint = QStringLiteral("请安装 xdg-desktop-portal 及本桌面的后端"
                                           "（GNOME：xdg-desktop-portal-gnome；KDE：xdg-desktop-portal-kde；"
                                           "sway 等 wlroots 桌面：xdg-desktop-portal-wlr）。");

QString failureText(const PortalAnswer &answer)
{
    const QString name = answer.errorName;
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NoServer"))
        return QStringLiteral("截图需要桌面门户 xdg-desktop-portal，本会话没有运行它。") + backendHint;
    if (name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
        || name == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs"))
        return QStringLiteral("桌面门户没有截图接口（org.freedesktop.portal.Screenshot）。") + backendHint;
    if (name.isEmpty())
        return QStringLiteral("桌面的截图门户没有回应（%1）。").arg(answer.error);
    return QStringLiteral("截图门户出错：%1").arg(answer.error);
}

QList<ScreenArea> currentScreens()
{
    QList<ScreenArea> areas;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens)
        areas.append({screen->geometry(), screen->devicePixelRatio()});
    return areas;
}

// The desktop takes the picture: org.freedesktop.portal.Screenshot, full and without a dialog
// of its own (the desktop may still ask once whether Pelorin may take screenshots).
class PortalScreenGrab : public ScreenGrab
{
public:
    void grab() override
    {
        const QVariantMap options{{QStringLiteral("modal"), false}, {QStringLiteral("interactive"), false}};
        PortalRequest *request =
            PortalRequest::call(QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"),
                                {QString()}, options, screenshotTimeoutMs, this);
        connect(request, &PortalRequest::answered, this, &PortalScreenGrab::onAnswer);
    }

private:
    void onAnswer(const PortalAnswer &answer)
    {
        ScreenImages images;
        switch (answer.outcome) {
        case PortalAnswer::Outcome::Cancelled:
            images.outcome = ScreenImages::Outcome::Cancelled;
            break;
        case PortalAnswer::Outcome::Failed:
            images.error = failureText(answer);
            break;
        case PortalAnswer::Outcome::Success:
            images = read(QUrl(answer.results.value(QStringLiteral("uri")).toString()));
            break;
        }
        Q_EMIT finished(images);
    }

    static ScreenImages read(const QUrl &uri)
    {
        ScreenImages images;
        if (!uri.isLocalFile()) {
            images.error = QStringLiteral("截图门户没有给出截图文件（%1）").arg(uri.toString());
            return images;
        }
        const QString file = uri.toLocalFile();
        QImageReader reader(file);
        const QImage desktop = reader.read();
        // The file is ours to dispose of; a picture of the user's screen is not left lying around.
        QFile::remove(file);
        if (desktop.isNull()) {
            images.error = QStringLiteral("无法读取门户保存的截图 %1：%2").arg(file, reader.errorString());
            return images;
        }
        images.outcome = ScreenImages::Outcome::Taken;
        images.screens = splitDesktopImage(desktop, currentScreens());
        return images;
    }
};

} // namespace

std::unique_ptr<ScreenGrab> createPortalScreenGrab()
{
    if (!QDBusConnection::sessionBus().isConnected())
        return nullptr;
    return std::make_unique<PortalScreenGrab>();
}

QList<QPixmap> splitDesktopImage(const QImage &desktop, const QList<ScreenArea> &screens)
{
    QList<QPixmap> pieces;
    QRect bounds;
    for (const ScreenArea &screen : screens)
        bounds = bounds.united(screen.geometry);
    if (desktop.isNull() || bounds.isEmpty())
        return QList<QPixmap>(screens.size());

    // The desktop image may come at any scale (the largest one of the screens, usually).
    const qreal sx = qreal(desktop.width()) / bounds.width();
    const qreal sy = qreal(desktop.height()) / bounds.height();
    for (const ScreenArea &screen : screens) {
        const QRect logical = screen.geometry.translated(-bounds.topLeft());
        const QRect source = QRectF(logical.x() * sx, logical.y() * sy, logical.width() * sx, logical.height() * sy)
                                 .toAlignedRect()
                             & desktop.rect();
        const qreal ratio = screen.devicePixelRatio > 0 ? screen.devicePixelRatio : 1.0;
        const QSize device = (QSizeF(screen.geometry.size()) * ratio).toSize();
        QImage piece = desktop.copy(source);
        if (piece.size() != device)
            piece = piece.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPixmap pixmap = QPixmap::fromImage(piece);
        pixmap.setDevicePixelRatio(ratio);
        pieces << pixmap;
    }
    return pieces;
}

} // namespace pelorin::platform
